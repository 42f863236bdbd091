// The seam between the Windows device model (PosixDevice) and what carries the bytes: a tty
// today, a serial server on the network tomorrow. A line reads what its driver holds,
// decodes its own in-band marks, reports its modem lines and takes line settings; the model
// keeps the queue, the timeouts, the events and the pending operations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/SerialApi.h"

namespace platform::posix {

// What a line hands over as it decodes what it read.
class LineInput {
public:
    // Bytes that came as they are.
    virtual void received(const unsigned char* bytes, std::size_t count) = 0;
    // A byte that came with a line error (ce::Frame or ce::RxParity).
    virtual void receivedWithError(unsigned char byte, std::uint32_t error) = 0;
    virtual void breakReceived() = 0;
    // Errors the driver counted that no byte shows (ce::Overrun, ce::RxOver).
    virtual void errorsCounted(std::uint32_t errors) = 0;

protected:
    ~LineInput() = default;
};

class SerialLine {
public:
    virtual ~SerialLine() = default;

    // Readable when read() has bytes to give or the line has gone.
    virtual int pollFd() const = 0;
    // What the driver holds now, without waiting and as it came (marks and all): 0 with
    // `got` bytes, none meaning nothing yet; otherwise the error that ended the line.
    virtual int read(void* buffer, std::size_t size, std::size_t& got) = 0;
    // Whether read()'s bytes carry marks that decode() has to take out.
    virtual bool marked() const = 0;
    // Hands bytes from read() over to `input`, marks taken out; a mark may span two reads.
    virtual void decode(const unsigned char* bytes, std::size_t count, LineInput& input) = 0;
    // Errors the driver counted since the last look (after each read).
    virtual void countErrors(LineInput& input) = 0;

    // errno-style error, 0 on success.
    virtual int applySettings(const Dcb& dcb) = 0;
    virtual int modemStatus(std::uint32_t& status) = 0;
    virtual void flush(bool input, bool output) = 0;

    // Calls `changed` with the ev:: bits of the modem lines that changed, from a thread of
    // the line's own, until stopWatching(); a line without modem lines never calls it.
    virtual void watchLines(std::function<void(std::uint32_t events)> changed) = 0;
    virtual void stopWatching() = 0;
};

}  // namespace platform::posix
