/*
 * The test side of a command channel over a serial device. One instance, made on first use, opens
 * the device raw at 115200 bit/s. command() writes one line and reads one reply line, and it fails
 * the current test unless the reply starts with "OK". The other methods build the command text and
 * ignore the reply.
 */
#include "uart/HostLink.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>

HostLink& HostLink::instance() {
    // The static is made on the first call. If the constructor throws, that call fails, and the
    // next call tries to open the device again.
    static HostLink link;
    return link;
}

HostLink::HostLink() {
    m_fd = ::open("/dev/ttyS3", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_fd < 0) {
        throw std::runtime_error("no control line on /dev/ttyS3");
    }
    termios t{};
    ::tcgetattr(m_fd, &t);
    ::cfmakeraw(&t);
    ::cfsetspeed(&t, B115200);
    // CLOCAL makes the channel ignore its own modem lines. VMIN 1 with VTIME 0 makes each read
    // block until at least one byte arrives.
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    ::tcsetattr(m_fd, TCSANOW, &t);
}

std::string HostLink::command(const std::string& line) {
    const std::string out = line + "\n";
    // A loop handles partial writes, resuming at `done` until the whole line with its newline is
    // out.
    for (std::size_t done = 0; done < out.size();) {
        const ssize_t n = ::write(m_fd, out.data() + done, out.size() - done);
        if (n <= 0) {
            ADD_FAILURE() << "control line write failed";
            return {};
        }
        done += static_cast<std::size_t>(n);
    }
    std::string reply;
    char c = 0;
    // The reply is read one byte at a time, up to the newline, which is dropped. If a read fails,
    // the reply ends with whatever has come so far.
    while (::read(m_fd, &c, 1) == 1 && c != '\n') {
        reply += c;
    }
    if (reply.rfind("OK", 0) != 0) {
        ADD_FAILURE() << "the host refused " << line.substr(0, 30) << ": " << reply;
        return {};
    }
    // Three characters, "OK" and a space, are dropped: "OK DTR RTS" gives "DTR RTS", and a bare
    // "OK" gives "".
    return reply.size() > 3 ? reply.substr(3) : std::string();
}

void HostLink::send(int port, std::string_view bytes) {
    static const char* kHex = "0123456789abcdef";
    std::string line = "SEND " + std::to_string(port) + " ";
    for (char b : bytes) {
        const auto v = static_cast<unsigned char>(b);
        // Each byte becomes two lowercase hex digits, high nibble first: port 2 with "ab" gives
        // "SEND 2 6162".
        line += kHex[v >> 4];
        line += kHex[v & 15];
    }
    command(line);
}

void HostLink::sendBreak(int port) {
    command("BREAK " + std::to_string(port));
}

void HostLink::setLines(const std::string& names) {
    // An empty set of names is sent as the word "none".
    command("LINES " + (names.empty() ? std::string("none") : names));
}

void HostLink::pulse(const std::string& names, int ms) {
    command("PULSE " + std::to_string(ms) + " " + names);
}

std::string HostLink::controlLines() {
    return command("CONTROL");
}

void HostLink::unplug() {
    command("UNPLUG");
}

void HostLink::unplugAdapter() {
    command("ADAPTER OUT");
}

void HostLink::plugAdapter() {
    command("ADAPTER IN");
}
