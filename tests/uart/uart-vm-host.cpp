// The host side of the UART rig: starts QEMU with the guest's serial back ends, plays the far
// side of each port on the guest's request, and passes the guest's console through.
//
//   uart-vm-host --kernel FILE --initrd FILE --shim FILE [--qemu PROGRAM]
//
// Guest ports: ttyS0 the console (this program's standard output), ttyS1 a telnet socket
// (data, and a break as IAC BRK), ttyS2 a pseudo-terminal seen through the shim, whose
// modem lines this program sets and whose DTR/RTS it reads back, ttyS3 the control line,
// ttyS4 a hot-pluggable PCI card; and port 3, a USB serial adapter (QEMU's FTDI model on an
// xHCI controller, the guest's ftdi_sio) on a second pseudo-terminal, whose modem lines the
// shim answers from the same file. The adapter is not there at boot: the guest plugs it in.
// Control commands, one a line, each answered "OK [...]" or "ERR reason": SEND port hex,
// BREAK 1, LINES names|none, PULSE ms names, CONTROL, UNPLUG, ADAPTER IN|OUT.
// Exits with the guest's test result: 0 when its suite passed.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Options {
    std::string kernel, initrd, shim, qemu = "qemu-system-x86_64";
};

void die(const std::string& what) {
    std::fprintf(stderr, "uart-vm-host: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(2);
}

bool writeAll(int fd, const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno == EAGAIN) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Connects to a socket QEMU listens on, once it is there.
int connectUnix(const std::string& path) {
    for (int attempt = 0; attempt < 300; ++attempt) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            return fd;
        }
        ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    die("cannot reach " + path);
    return -1;
}

std::string fromHex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return out;
}

int lineMask(std::istringstream& words) {
    int mask = 0;
    std::string name;
    while (words >> name) {
        if (name == "CTS") {
            mask |= TIOCM_CTS;
        } else if (name == "DSR") {
            mask |= TIOCM_DSR;
        } else if (name == "RLSD") {
            mask |= TIOCM_CAR;
        } else if (name == "RING") {
            mask |= TIOCM_RNG;
        }
    }
    return mask;
}

// A raw pseudo-terminal for one of QEMU's tty back ends: its master, and the slave's name.
int rawPty(std::string& slaveName) {
    int master = -1, slave = -1;
    char name[128] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) < 0) {
        die("openpty");
    }
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    ::close(slave);  // QEMU opens it by name
    slaveName = name;
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    return master;
}

// The adapter as QMP adds it; its serial number gives the guest's stable name
// /dev/serial/by-id/usb-QEMU_QEMU_USB_SERIAL_SELTO1-if00-port0.
constexpr const char* kAdapterAdd =
    R"({"execute":"device_add","arguments":{"driver":"usb-serial","id":"adapter",)"
    R"("chardev":"adapterline","bus":"usb.0","serial":"SELTO1"}})";
constexpr const char* kAdapterDel = R"({"execute":"device_del","arguments":{"id":"adapter"}})";

class Rig {
public:
    explicit Rig(const Options& o) : m_options(o) {
        char folder[] = "/tmp/uart-rig.XXXXXX";
        if (!::mkdtemp(folder)) {
            die("mkdtemp");
        }
        m_dir = folder;
        m_linesFile = m_dir + "/lines";
        m_controlFile = m_dir + "/control";
        writeLines(0);
        m_modemMaster = rawPty(m_modemPath);
        m_adapterMaster = rawPty(m_adapterPath);
    }
    ~Rig() {
        if (m_qemu > 0) {
            ::kill(m_qemu, SIGKILL);
            ::waitpid(m_qemu, nullptr, 0);
        }
        std::system(("rm -rf " + m_dir).c_str());
    }

    int run() {
        startQemu();
        m_data = connectUnix(m_dir + "/data.sock");
        m_control = connectUnix(m_dir + "/control.sock");
        m_qmp = connectUnix(m_dir + "/qmp.sock");
        qmp(R"({"execute":"qmp_capabilities"})");
        std::string controlIn;
        for (;;) {
            pollfd fds[5] = {{m_console, POLLIN, 0},
                             {m_control, POLLIN, 0},
                             {m_data, POLLIN, 0},
                             {m_modemMaster, POLLIN, 0},
                             {m_adapterMaster, POLLIN, 0}};
            if (::poll(fds, 5, 200) < 0 && errno != EINTR) {
                die("poll");
            }
            if (fds[0].revents & (POLLIN | POLLHUP)) {
                if (!passConsole()) {
                    break;  // the guest powered off
                }
            }
            if (fds[1].revents & POLLIN) {
                char buffer[65536];
                const ssize_t n = ::read(m_control, buffer, sizeof buffer);
                if (n > 0) {
                    controlIn.append(buffer, static_cast<std::size_t>(n));
                }
                for (std::size_t end; (end = controlIn.find('\n')) != std::string::npos;) {
                    const std::string line = controlIn.substr(0, end);
                    controlIn.erase(0, end + 1);
                    writeAll(m_control, answer(line) + "\n");
                }
            }
            char sink[4096];
            if (fds[2].revents & POLLIN) {
                [[maybe_unused]] const ssize_t n = ::read(m_data, sink, sizeof sink);
            }
            if (fds[3].revents & POLLIN) {
                [[maybe_unused]] const ssize_t n = ::read(m_modemMaster, sink, sizeof sink);
            }
            if (fds[4].revents & POLLIN) {
                [[maybe_unused]] const ssize_t n = ::read(m_adapterMaster, sink, sizeof sink);
            }
        }
        int status = 0;
        ::waitpid(m_qemu, &status, 0);
        m_qemu = -1;
        return m_result;
    }

private:
    void startQemu() {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) < 0) {
            die("pipe");
        }
        const std::string sock = m_dir + "/";
        std::vector<std::string> args = {
            m_options.qemu,
            "-m",
            "256",
            "-nographic",
            "-nodefaults",
            "-no-reboot",
            "-kernel",
            m_options.kernel,
            "-initrd",
            m_options.initrd,
            "-append",
            "console=ttyS0 quiet panic=-1 8250.nr_uarts=5",
            "-serial",
            "stdio",
            "-chardev",
            "socket,id=data,path=" + sock + "data.sock,server=on,wait=off,telnet=on",
            "-serial",
            "chardev:data",
            "-chardev",
            "serial,id=modem,path=" + m_modemPath,
            "-serial",
            "chardev:modem",
            "-chardev",
            "socket,id=ctl,path=" + sock + "control.sock,server=on,wait=off",
            "-serial",
            "chardev:ctl",
            "-chardev",
            "null,id=hotline",
            "-device",
            "pci-serial,id=hot,chardev=hotline",
            "-device",
            "qemu-xhci,id=usb",
            "-chardev",
            "serial,id=adapterline,path=" + m_adapterPath,
            "-qmp",
            "unix:" + sock + "qmp.sock,server=on,wait=off",
        };
        m_qemu = ::fork();
        if (m_qemu < 0) {
            die("fork");
        }
        if (m_qemu == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            const int none = ::open("/dev/null", O_RDONLY);
            ::dup2(none, STDIN_FILENO);
            ::setenv("LD_PRELOAD", m_options.shim.c_str(), 1);
            ::setenv("PTY_SHIM_LINES", m_linesFile.c_str(), 1);
            ::setenv("PTY_SHIM_CONTROL", m_controlFile.c_str(), 1);
            std::vector<char*> argv;
            for (std::string& a : args) {
                argv.push_back(a.data());
            }
            argv.push_back(nullptr);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        m_console = out[0];
    }

    // Passes the console through line by line and takes the suite's result from it.
    bool passConsole() {
        char buffer[4096];
        const ssize_t n = ::read(m_console, buffer, sizeof buffer);
        if (n <= 0) {
            return false;
        }
        std::fwrite(buffer, 1, static_cast<std::size_t>(n), stdout);
        std::fflush(stdout);
        m_consoleText.append(buffer, static_cast<std::size_t>(n));
        const auto at = m_consoleText.find("UART-TESTS-EXIT ");
        if (at != std::string::npos && m_consoleText.find('\n', at) != std::string::npos) {
            m_result = std::atoi(m_consoleText.c_str() + at + 16);
        }
        return true;
    }

    std::string answer(const std::string& line) {
        std::istringstream words(line);
        std::string verb;
        words >> verb;
        if (verb == "SEND") {
            int port = 0;
            std::string hex;
            words >> port >> hex;
            std::string bytes = fromHex(hex);
            if (port == 1) {
                // Telnet: a data byte 0xFF goes doubled.
                std::string escaped;
                for (char c : bytes) {
                    escaped += c;
                    if (c == '\xFF') {
                        escaped += c;
                    }
                }
                return writeAll(m_data, escaped) ? "OK" : "ERR send";
            }
            if (port == 2) {
                return writeAll(m_modemMaster, bytes) ? "OK" : "ERR send";
            }
            if (port == 3) {
                return writeAll(m_adapterMaster, bytes) ? "OK" : "ERR send";
            }
            return "ERR no such port";
        }
        if (verb == "BREAK") {
            return writeAll(m_data, std::string("\xFF\xF3", 2)) ? "OK" : "ERR break";
        }
        if (verb == "LINES") {
            writeLines(lineMask(words));
            return "OK";
        }
        if (verb == "PULSE") {
            int ms = 0;
            words >> ms;
            writeLines(lineMask(words));
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            writeLines(0);
            return "OK";
        }
        if (verb == "CONTROL") {
            int mask = 0;
            std::ifstream(m_controlFile) >> mask;
            std::string names;
            if (mask & TIOCM_DTR) {
                names += "DTR";
            }
            if (mask & TIOCM_RTS) {
                names += names.empty() ? "RTS" : " RTS";
            }
            return names.empty() ? "OK" : "OK " + names;
        }
        if (verb == "UNPLUG") {
            qmp(R"({"execute":"device_del","arguments":{"id":"hot"}})");
            return "OK";
        }
        if (verb == "ADAPTER") {
            std::string state;
            words >> state;
            const bool in = state == "IN";
            if (in == m_adapterIn) {
                return "OK";
            }
            std::string reply = qmp(in ? kAdapterAdd : kAdapterDel);
            // A removed adapter's back end is free again only once QEMU has finalised the
            // device; an add that comes before is refused as "in use".
            for (int i = 0; in && i < 200 && reply.find("is in use") != std::string::npos; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                reply = qmp(kAdapterAdd);
            }
            if (reply.find("\"return\"") == std::string::npos) {
                return "ERR " + reply.substr(0, 200);
            }
            if (!in && !awaitEvent("DEVICE_DELETED", "/machine/peripheral/adapter", 20000)) {
                return "ERR the adapter was not removed";
            }
            m_adapterIn = in;
            return "OK";
        }
        return "ERR unknown command " + verb;
    }

    void writeLines(int mask) {
        const std::string tmp = m_linesFile + ".tmp";
        std::ofstream(tmp) << mask << "\n";
        std::rename(tmp.c_str(), m_linesFile.c_str());
    }

    // One line from QMP, without its line end; false when none came within `ms`.
    bool qmpLine(std::string& line, int ms) {
        line.clear();
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (char c = 0;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            pollfd in{m_qmp, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&in, 1, static_cast<int>(left.count())) <= 0 ||
                ::read(m_qmp, &c, 1) != 1) {
                return false;
            }
            if (c == '\n') {
                return true;
            }
            if (c != '\r') {
                line += c;
            }
        }
    }

    // One QMP command and its answer; the events that come first are kept.
    std::string qmp(const std::string& command) {
        writeAll(m_qmp, command + "\n");
        std::string line;
        while (qmpLine(line, 20000)) {
            if (line.find("\"return\"") != std::string::npos ||
                line.find("\"error\"") != std::string::npos) {
                return line;
            }
            m_qmpEvents.push_back(line);
        }
        return "no answer";
    }

    // Waits for QMP's event `name` about the device at `path`, kept or still to come.
    bool awaitEvent(const std::string& name, const std::string& path, int ms) {
        const auto matches = [&](const std::string& event) {
            return event.find("\"" + name + "\"") != std::string::npos &&
                   event.find("\"" + path + "\"") != std::string::npos;
        };
        for (auto it = m_qmpEvents.begin(); it != m_qmpEvents.end(); ++it) {
            if (matches(*it)) {
                m_qmpEvents.erase(it);
                return true;
            }
        }
        std::string line;
        while (qmpLine(line, ms)) {
            if (matches(line)) {
                return true;
            }
            m_qmpEvents.push_back(line);
        }
        return false;
    }

    Options m_options;
    std::string m_dir, m_linesFile, m_controlFile, m_modemPath, m_adapterPath, m_consoleText;
    int m_modemMaster = -1, m_adapterMaster = -1, m_console = -1, m_data = -1, m_control = -1,
        m_qmp = -1;
    bool m_adapterIn = false;
    std::vector<std::string> m_qmpEvents;
    pid_t m_qemu = -1;
    int m_result = 1;
};

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--kernel") {
            o.kernel = argv[i + 1];
        } else if (a == "--initrd") {
            o.initrd = argv[i + 1];
        } else if (a == "--shim") {
            o.shim = argv[i + 1];
        } else if (a == "--qemu") {
            o.qemu = argv[i + 1];
        }
    }
    if (o.kernel.empty() || o.initrd.empty() || o.shim.empty()) {
        std::fprintf(stderr, "usage: uart-vm-host --kernel F --initrd F --shim F [--qemu P]\n");
        return 2;
    }
    ::signal(SIGPIPE, SIG_IGN);
    Rig rig(o);
    return rig.run();
}
