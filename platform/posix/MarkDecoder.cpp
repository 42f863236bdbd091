/*
 * Splits a PARMRK-marked input stream into plain runs, error-marked bytes and breaks for an
 * Output. A run without 0xFF goes out in one call; each 0xFF moves to AfterFF, and the state
 * outlives the call so a mark split between reads ends in the next decode.
 */
#include "platform/posix/MarkDecoder.h"

#include <cstring>

namespace platform::posix {

void MarkDecoder::decode(const unsigned char* bytes, std::size_t count, Output& out) {
    std::size_t i = 0;
    while (i < count) {
        if (m_state == State::Plain) {
            // Up to the next 0xFF nothing is marked: the run goes out as it stands.
            const void* mark = std::memchr(bytes + i, 0xFF, count - i);
            const std::size_t end =
                mark ? static_cast<std::size_t>(static_cast<const unsigned char*>(mark) - bytes)
                     : count;
            if (end > i) {
                out.plain(bytes + i, end - i);
            }
            i = end;
            if (i == count) {
                break;
            }
            m_state = State::AfterFF;
            // Skips the 0xFF itself; the byte after it, perhaps in the next call, decides what it
            // was.
            ++i;
            continue;
        }
        const unsigned char byte = bytes[i++];
        if (m_state == State::AfterFF) {
            m_state = State::Plain;
            if (byte == 0x00) {
                m_state = State::AfterFF00;
            } else if (byte == 0xFF) {
                out.plain(&byte, 1);
            } else {
                // Not a mark the tty makes: both bytes are data.
                const unsigned char both[2] = {0xFF, byte};
                out.plain(both, 2);
            }
            continue;
        }
        // Third byte of 0xFF 0x00 c: 0x00 is a break, anything else a byte received with an error.
        m_state = State::Plain;
        if (byte == 0x00) {
            out.breakReceived();
        } else {
            out.marked(byte);
        }
    }
}

}  // namespace platform::posix
