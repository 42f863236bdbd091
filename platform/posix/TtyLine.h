// A serial line that is a Linux tty: opened exclusively (flock, TIOCEXCL and the UUCP lock
// file terminal programs honour), in raw mode with line errors and breaks marked in the
// stream where the line can have them, the driver's error counters, and the modem watcher.
#pragma once

#include <memory>
#include <string>

#include "platform/posix/LineSettings.h"
#include "platform/posix/MarkDecoder.h"
#include "platform/posix/ModemWatcher.h"
#include "platform/posix/SerialLine.h"
#include "platform/posix/UucpLock.h"

namespace platform::posix {

class TtyLine final : public SerialLine {
public:
    // errno-style error in `error` when the result is null.
    static std::unique_ptr<TtyLine> open(const std::string& path, int& error);
    ~TtyLine() override;

    int pollFd() const override { return m_fd; }
    int read(void* buffer, std::size_t size, std::size_t& got) override;
    bool marked() const override { return m_marking; }
    void decode(const unsigned char* bytes, std::size_t count, LineInput& input) override;
    void countErrors(LineInput& input) override;
    int applySettings(const Dcb& dcb) override;
    int modemStatus(std::uint32_t& status) override;
    void flush(bool input, bool output) override;
    void watchLines(std::function<void(std::uint32_t events)> changed) override;
    void stopWatching() override;

private:
    TtyLine(int fd, std::unique_ptr<UucpLock> uucp, bool pty);
    // ce::Frame or ce::RxParity for a marked byte: the marks look alike, the driver's
    // counters tell them apart where it keeps them.
    std::uint32_t markedErrorKind();

    int m_fd;
    std::unique_ptr<UucpLock> m_uucp;  // held while open
    // A pseudo-terminal has no line: no errors and no breaks to mark.
    bool m_pty;
    // Whether the tty marks characters received with errors and breaks.
    bool m_marking;
    unsigned char m_parity = kNoParity;
    MarkDecoder m_decoder;
    bool m_haveCounters = false;
    LineCounters m_counters;
    std::unique_ptr<ModemWatcher> m_watcher;
};

}  // namespace platform::posix
