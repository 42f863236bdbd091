#include "platform/posix/TtyLine.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace platform::posix {

std::unique_ptr<TtyLine> TtyLine::open(const std::string& path, int& error) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return nullptr;
    }
    if (!::isatty(fd)) {
        error = ENOTTY;
        ::close(fd);
        return nullptr;
    }
    // flock() also holds against root and against a second open in this process, where
    // TIOCEXCL alone would not.
    if (::flock(fd, LOCK_EX | LOCK_NB) < 0) {
        error = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(fd);
        return nullptr;
    }
    // Terminal programs announce a device they hold with a lock file, and root passes
    // TIOCEXCL: honour theirs, and hold one while open.
    std::unique_ptr<UucpLock> uucp = UucpLock::acquire(path, error);
    if (!uucp) {
        ::close(fd);
        return nullptr;
    }
    ::ioctl(fd, TIOCEXCL);
    // A real line marks errors and breaks in the stream, so each is known where it came
    // (a break is no data byte); a pseudo-terminal has neither.
    const bool pty = isPseudoTerminal(fd);
    if (int rawError = prepareRawMode(fd, !pty)) {
        error = rawError;
        ::ioctl(fd, TIOCNXCL);
        ::close(fd);
        return nullptr;
    }
    auto line = std::unique_ptr<TtyLine>(new TtyLine(fd, std::move(uucp), pty));
    line->m_haveCounters = readLineCounters(fd, line->m_counters);
    return line;
}

TtyLine::TtyLine(int fd, std::unique_ptr<UucpLock> uucp, bool pty)
    : m_fd(fd), m_uucp(std::move(uucp)), m_pty(pty), m_marking(!pty) {}

TtyLine::~TtyLine() {
    stopWatching();
    ::ioctl(m_fd, TIOCNXCL);
    ::close(m_fd);
}

int TtyLine::read(void* buffer, std::size_t size, std::size_t& got) {
    got = 0;
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, size);
        if (n > 0) {
            got = static_cast<std::size_t>(n);
            return 0;
        }
        if (n == 0) {
            return EIO;  // hung up: the far side or the adapter went away
        }
        if (errno == EINTR) {
            continue;
        }
        return errno == EAGAIN ? 0 : errno;
    }
}

void TtyLine::decode(const unsigned char* bytes, std::size_t count, LineInput& input) {
    if (!m_marking) {
        input.received(bytes, count);
        return;
    }
    struct Out final : MarkDecoder::Output {
        TtyLine& line;
        LineInput& input;
        Out(TtyLine& l, LineInput& i) : line(l), input(i) {}
        void plain(const unsigned char* b, std::size_t n) override { input.received(b, n); }
        void marked(unsigned char byte) override {
            input.receivedWithError(byte, line.markedErrorKind());
        }
        void breakReceived() override { input.breakReceived(); }
    } out(*this, input);
    m_decoder.decode(bytes, count, out);
}

std::uint32_t TtyLine::markedErrorKind() {
    std::uint32_t kind = 0;
    LineCounters now;
    if (m_haveCounters && readLineCounters(m_fd, now)) {
        if (now.parity != m_counters.parity) {
            kind |= ce::RxParity;
        }
        if (now.frame != m_counters.frame) {
            kind |= ce::Frame;
        }
        m_counters = now;
    }
    if (kind == 0) {
        kind = m_parity != kNoParity ? ce::RxParity : ce::Frame;
    }
    return kind;
}

void TtyLine::countErrors(LineInput& input) {
    LineCounters now;
    if (!m_haveCounters || !readLineCounters(m_fd, now)) {
        return;
    }
    // The marks cannot tell an overrun, nor a tty buffer that overflowed.
    std::uint32_t errors = 0;
    if (now.overrun != m_counters.overrun) {
        errors |= ce::Overrun;
    }
    if (now.bufOverrun != m_counters.bufOverrun) {
        errors |= ce::RxOver;
    }
    m_counters = now;
    if (errors != 0) {
        input.errorsCounted(errors);
    }
}

int TtyLine::applySettings(const Dcb& dcb) {
    // Replacing bad characters needs to know which ones they are: only marks tell that.
    const bool replace = (dcb.Flags & dcbflag::Parity) && (dcb.Flags & dcbflag::ErrorChar);
    const bool marking = !m_pty || replace;
    if (int error = applyLineSettings(m_fd, dcb, marking)) {
        return error;
    }
    if (m_watcher) {
        m_watcher->rearm();
    }
    if (marking != m_marking) {
        m_decoder.reset();
    }
    m_marking = marking;
    m_parity = dcb.Parity;
    return 0;
}

int TtyLine::modemStatus(std::uint32_t& status) {
    return readModemStatus(m_fd, status);
}

void TtyLine::flush(bool input, bool output) {
    if (input) {
        ::ioctl(m_fd, TCFLSH, 0 /* TCIFLUSH */);
        m_decoder.reset();
    }
    if (output) {
        ::ioctl(m_fd, TCFLSH, 1 /* TCOFLUSH */);
    }
}

void TtyLine::watchLines(std::function<void(std::uint32_t events)> changed) {
    m_watcher = ModemWatcher::start(m_fd, std::move(changed));
}

void TtyLine::stopWatching() {
    m_watcher.reset();
}

}  // namespace platform::posix
