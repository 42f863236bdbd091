// The tty's marks in the input stream (PARMRK): 0xFF 0x00 c is c received with a framing or
// parity error, 0xFF 0x00 0x00 a break, 0xFF 0xFF a data byte 0xFF. A mark may be split
// between two reads, so the decoder keeps where it stopped.
#pragma once

#include <cstddef>

namespace platform::posix {

class MarkDecoder {
public:
    class Output {
    public:
        virtual void plain(const unsigned char* bytes, std::size_t count) = 0;
        virtual void marked(unsigned char byte) = 0;
        virtual void breakReceived() = 0;

    protected:
        ~Output() = default;
    };

    void decode(const unsigned char* bytes, std::size_t count, Output& out);
    // Forgets a half-read mark (a flushed queue, marks turned on or off).
    void reset() { m_state = State::Plain; }

private:
    enum class State { Plain, AfterFF, AfterFF00 };
    State m_state = State::Plain;
};

}  // namespace platform::posix
