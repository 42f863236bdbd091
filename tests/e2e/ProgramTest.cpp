// The built program end to end: a pseudo-terminal as COM3 fed by the analyser simulator,
// the uploader stand-in, and a real X display (Xvfb) where a user's view matters.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <QImage>
#include <QRect>

#include "result/Parameters.h"
#include "result/ResultInterface.h"
#include "support/Children.h"
#include "support/Printout.h"
#include "support/Pty.h"
#include "support/Uploads.h"

namespace {

const std::string kBin = BIN_DIR;

// A child process with its own environment additions.
class Process {
public:
    Process(std::vector<std::string> argv, std::vector<std::string> env) {
        m_pid = ::fork();
        if (m_pid == 0) {
            // Dies with the test, however the test ends (a time-out kills it outright).
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            for (const std::string& e : env) {
                ::putenv(const_cast<char*>(e.c_str()));
            }
            std::vector<char*> args;
            for (std::string& a : argv) {
                args.push_back(a.data());
            }
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
    }
    ~Process() { kill(); }
    bool running() {
        if (m_pid <= 0) {
            return false;
        }
        int status = 0;
        const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid) {
            m_status = status;
            m_pid = -1;
            return false;
        }
        return true;
    }
    // Exit code once it has ended by itself within the limit, or -1.
    int waitExit(int limitMs) {
        eventually([&] { return !running(); }, limitMs);
        return m_pid < 0 && WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
    }
    void signal(int number) const {
        if (m_pid > 0) {
            ::kill(m_pid, number);
        }
    }
    pid_t pid() const { return m_pid; }
    // How it ended: its exit code, or 128 + the signal that ended it; -1 while it runs.
    int endStatus(int limitMs) {
        eventually([&] { return !running(); }, limitMs);
        if (m_pid >= 0) {
            return -1;
        }
        return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : 128 + WTERMSIG(m_status);
    }
    void kill() {
        if (running()) {
            ::kill(m_pid, SIGTERM);
            if (waitExit(3000) < 0 && running()) {
                ::kill(m_pid, SIGKILL);
                waitExit(3000);
            }
        }
    }

private:
    pid_t m_pid = -1;
    int m_status = 0;
};

std::string output(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, p)) {
            out += buffer;
        }
        ::pclose(p);
    }
    return out;
}

class Program : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string tag = std::to_string(::getpid());
        dir = ::testing::TempDir() + "e2e-" + tag;
        ::mkdir(dir.c_str(), 0700);
        log = dir + "/uploads.log";
        std::remove(log.c_str());
        // A display of our own for the test: a number nobody holds, and a server that
        // answers before the program is started on it.
        for (int attempt = 0; attempt < 20 && display.empty(); ++attempt) {
            const std::string candidate =
                ":" + std::to_string(100 + (::getpid() * 7 + attempt * 37) % 800);
            xvfb = std::make_unique<Process>(
                std::vector<std::string>{"/usr/bin/Xvfb", candidate, "-noreset", "-nolisten", "tcp",
                                         "-screen", "0", "1024x768x24"},
                std::vector<std::string>{});
            const bool answers = eventually(
                [&] {
                    return !xvfb->running() ||
                           std::system(
                               ("xdpyinfo -display " + candidate + " >/dev/null 2>&1").c_str()) ==
                               0;
                },
                10000);
            if (answers && xvfb->running()) {
                display = candidate;
            }
        }
        ASSERT_FALSE(display.empty()) << "no Xvfb display could be started";
    }
    void TearDown() override {
        xvfb.reset();
        std::system(("rm -rf " + dir).c_str());
    }
    std::vector<std::string> programEnv(const std::string& com3) const {
        return {"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb", "CPORT_DEVICE_COM3=" + com3,
                "DORVIK_SELTO_UPLOADER=" + kBin + "/uploader-stub", "UPLOADER_STUB_LOG=" + log,
                "LANG=C.UTF-8",
                // The test's own folder holds the single-copy guard: tests run side by side.
                "XDG_RUNTIME_DIR=" + dir};
    }
    std::unique_ptr<Process> startProgram(const std::string& com3) const {
        return std::make_unique<Process>(std::vector<std::string>{kBin + "/dorvik-selto"},
                                         programEnv(com3));
    }
    // The ids of the mapped windows whose title matches, one a line.
    std::string windows(const std::string& name) const {
        return output("DISPLAY=" + display + " xdotool search --onlyvisible --name '" + name +
                      "' 2>/dev/null");
    }
    // The program's main window once it is shown, or "".
    std::string mainWindow() const {
        std::string ids;
        eventually([&] { return !(ids = windows("Dorvik Selto")).empty(); }, 10000);
        return ids.substr(0, ids.find('\n'));
    }
    // What the window shows on the display now.
    QImage grab(const std::string& id) const {
        const std::string file = dir + "/grab.png";
        std::remove(file.c_str());
        output("DISPLAY=" + display + " " + kBin + "/grab-window " + id + " " + file +
               " 2>/dev/null");
        return QImage(QString::fromStdString(file)).convertToFormat(QImage::Format_RGB32);
    }
    // The pages as the program draws them off screen with the port closed (page1.png) and
    // open (page1-open.png), and with lines on its screens (page2.png).
    QImage reference(const std::string& name) {
        const std::string folder = dir + "/reference";
        if (::access((folder + "/page1.png").c_str(), F_OK) != 0) {
            output("QT_QPA_PLATFORM=offscreen " + kBin + "/screenshot-pages " + folder +
                   " >/dev/null 2>&1");
        }
        return QImage(QString::fromStdString(folder + "/" + name))
            .convertToFormat(QImage::Format_RGB32);
    }
    void click(const std::string& id, int x, int y) const {
        output("DISPLAY=" + display + " xdotool windowfocus --sync " + id + " mousemove --window " +
               id + " " + std::to_string(x) + " " + std::to_string(y) + " click 1");
    }
    void showPage(const std::string& id, int page) const { click(id, kTabX[page - 1], 11); }
    // The host screen's text as a user takes it: a click into it, Ctrl+A, Ctrl+C.
    std::string hostText(const std::string& id) const {
        showPage(id, 2);
        click(id, 200, 150);
        output("DISPLAY=" + display + " xdotool key --window " + id + " ctrl+a ctrl+c");
        return output("DISPLAY=" + display +
                      " timeout 5 xclip -o -selection clipboard 2>/dev/null");
    }
    // What a user sees of a port that did not open: its name on the first page, both lamps
    // closed, an empty host screen, no message box.
    void expectClosedAndSilent(const std::string& id) {
        EXPECT_TRUE(windows("Brelvo Teknoloji").empty());
        showPage(id, 1);
        const QImage page1 = grab(id);
        // lbl1 with the port's name, ComLed2 and ComLed3 above lbl2.
        const QRect labelAndLamps(2, 24, 56, 62);
        EXPECT_EQ(differingPixels(page1, reference("page1.png"), labelAndLamps), 0);
        EXPECT_GT(differingPixels(page1, reference("page1-open.png"), labelAndLamps), 100);
        showPage(id, 2);
        // The host screen's text area, left of its button: black only.
        const QRect hostText(4, 26, 390, 225);
        EXPECT_EQ(nonBlackPixels(grab(id), hostText), 0);
        EXPECT_GT(nonBlackPixels(reference("page2.png"), hostText), 100);
        showPage(id, 1);
    }
    // Pixels that differ more than the background's scaling to a slightly other page size
    // makes them differ (the off-screen platform's window has a frame of its own).
    static int differingPixels(const QImage& a, const QImage& b, const QRect& area) {
        if (!a.rect().contains(area) || !b.rect().contains(area)) {
            return -1;
        }
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                count += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                             std::abs(qBlue(p) - qBlue(q)) >
                         24;
            }
        }
        return count;
    }
    static int nonBlackPixels(const QImage& image, const QRect& area) {
        if (!image.rect().contains(area)) {
            return -1;
        }
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                count += (image.pixel(x, y) & 0xFFFFFFu) != 0;
            }
        }
        return count;
    }

    // Where the three tabs are, across their row.
    static constexpr int kTabX[3] = {70, 180, 246};

    std::string dir;
    std::string log;
    std::string display;
    std::unique_ptr<Process> xvfb;
};

TEST_F(Program, BlocksFromTheSimulatorBecomeTheRecordedUploads) {
    const std::string link = dir + "/com3.link";
    Process sim({kBin + "/analyser-sim", "--pty", link, "--blocks", "2", "--gap", "3.5",
                 "--barcode", "E2E9"},
                {});
    ASSERT_TRUE(eventually([&] { return ::access(link.c_str(), F_OK) == 0; }));
    std::string com3;
    std::ifstream(link) >> com3;
    auto program = startProgram(com3);
    ASSERT_TRUE(eventually([&] { return readUploads(log).size() == 2 * kParameterCount; }, 30000))
        << readUploads(log).size() << " uploads";
    EXPECT_TRUE(program->running());
    for (const Upload& upload : readUploads(log)) {
        ASSERT_EQ(upload.size(), 5u);
        EXPECT_EQ(upload[0], "https://isg.brelvo.com.tr/");
        EXPECT_EQ(upload[1], "LabSonuc");
        EXPECT_EQ(upload[2], "E2E9");
        EXPECT_GE(std::stoi(upload[3]), 37);
        EXPECT_LE(std::stoi(upload[3]), 54);
        EXPECT_FALSE(upload[4].empty());
        EXPECT_EQ(upload[4].find('.'), std::string::npos);
    }
}

TEST_F(Program, WithThePortMissingItRunsClosedAndSaysNothing) {
    auto program = startProgram("/dev/no-such-com3");
    const std::string id = mainWindow();
    ASSERT_FALSE(id.empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(program->running());
    expectClosedAndSilent(id);
    EXPECT_TRUE(readUploads(log).empty());
}

// A terminal program (minicom, cu) holds COM3 and says so with its lock file: the program
// leaves the port to it, as with a missing port.
TEST_F(Program, WithThePortHeldByAnotherProgramItRunsClosedAndSaysNothing) {
    Pty line;
    const std::string name = line.path().substr(line.path().rfind('/') + 1);
    const std::string lock = "/run/lock/LCK..pts_" + name;
    if (::access("/run/lock", W_OK) != 0) {
        GTEST_SKIP() << "/run/lock cannot be written here";
    }
    Process holder(
        {"/bin/sh", "-c", "printf '%10d\\n' $$ > " + lock + " && exec sleep 120 < " + line.path()},
        {});
    ASSERT_TRUE(eventually([&] { return ::access(lock.c_str(), F_OK) == 0; }));
    auto program = startProgram(line.path());
    const std::string id = mainWindow();
    ASSERT_FALSE(id.empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(program->running());
    expectClosedAndSilent(id);
    line.send("  \r\n\r\n  HELD1\r\n");
    // Long enough for a block to have been forwarded, had the port been open.
    std::this_thread::sleep_for(TResultInterface::kBlockWait + std::chrono::seconds(1));
    EXPECT_TRUE(readUploads(log).empty());
    // The holder's lock is left as it was.
    std::ifstream file(lock);
    int pid = 0;
    file >> pid;
    EXPECT_GT(pid, 0);
    EXPECT_EQ(::kill(pid, 0), 0);
    holder.kill();
    std::remove(lock.c_str());
}

// The analyser's adapter unplugged and plugged in again: the port opens again by itself,
// the host screen says so, and the next block's eighteen uploads arrive.
TEST_F(Program, TheDeviceGoneAndBackThePortOpensAgainAndTheNextBlockGetsThrough) {
    const std::string com3 = dir + "/com3";  // the adapter's name, as udev makes it
    auto plugIn = [&](const std::string& barcode) {
        const std::string far = dir + "/far-" + barcode;
        auto sim = std::make_unique<Process>(
            std::vector<std::string>{kBin + "/analyser-sim", "--pty", far, "--blocks", "1", "--gap",
                                     "1", "--barcode", barcode},
            std::vector<std::string>{});
        eventually([&] { return ::access(far.c_str(), F_OK) == 0; });
        std::string device;
        std::ifstream(far) >> device;
        ::unlink(com3.c_str());
        EXPECT_EQ(::symlink(device.c_str(), com3.c_str()), 0);
        return sim;
    };
    auto analyser = plugIn("PLUG1");
    auto program = startProgram(com3);
    const std::string id = mainWindow();
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(eventually([&] { return readUploads(log).size() == kParameterCount; }, 20000));

    analyser.reset();  // unplugged: the device and its name go
    ::unlink(com3.c_str());
    const std::string lost = "Port kapand\xC4\xB1: cihaz ba\xC4\x9Flant\xC4\xB1s\xC4\xB1 kesildi.";
    EXPECT_TRUE(eventually([&] { return hostText(id).find(lost) != std::string::npos; }, 10000));
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));

    analyser = plugIn("PLUG2");
    ASSERT_TRUE(eventually([&] { return readUploads(log).size() == 2 * kParameterCount; }, 20000))
        << readUploads(log).size() << " uploads";
    const std::vector<Upload> uploads = readUploads(log);
    for (std::size_t i = kParameterCount; i < uploads.size(); ++i) {
        EXPECT_EQ(uploads[i].at(2), "PLUG2");
    }
    const std::string host = hostText(id);
    const auto lostAt = host.find(lost);
    const auto backAt = host.find("Port yeniden a\xC3\xA7\xC4\xB1ld\xC4\xB1.\n");
    ASSERT_NE(lostAt, std::string::npos) << host;
    ASSERT_NE(backAt, std::string::npos) << host;
    EXPECT_LT(lostAt, backAt);
    EXPECT_NE(host.find("PLUG2 Barkod Nolu Hasta Sonucu Geliyor!", backAt), std::string::npos);
    EXPECT_TRUE(program->running());
}

TEST_F(Program, ASecondCopyIsRefusedAndEndsWithZeroAfterOk) {
    Pty line;
    auto first = startProgram(line.path());
    ASSERT_TRUE(eventually([&] { return !windows("Dorvik Selto").empty(); }, 10000));
    auto second = startProgram(line.path());
    std::string box;
    ASSERT_TRUE(eventually([&] { return !(box = windows("Brelvo Teknoloji")).empty(); }, 10000));
    // Its own window never appears: only the first copy's is there.
    const std::string mains = windows("Dorvik Selto");
    EXPECT_EQ(std::count(mains.begin(), mains.end(), '\n'), 1) << mains;
    // The user presses Enter in the box (no window manager here: focus it directly).
    const std::string id = box.substr(0, box.find('\n'));
    output("DISPLAY=" + display + " xdotool windowfocus --sync " + id + " key Return");
    EXPECT_EQ(second->waitExit(10000), 0);
    // The first copy goes on: it still takes a block.
    EXPECT_TRUE(first->running());
    line.send("  \r\n\r\n  AFTER1\r\n");
    EXPECT_TRUE(eventually([&] { return readUploads(log).size() == kParameterCount; }, 15000));

    // Once the first has ended, a new copy starts normally.
    first->kill();
    auto third = startProgram(line.path());
    ASSERT_TRUE(eventually([&] { return !windows("Dorvik Selto").empty(); }, 10000));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(third->running());
    EXPECT_TRUE(windows("Brelvo Teknoloji").empty());
}

// The adapter unplugged 1 s into a block, during the block's wait: what came before is the
// block, forwarded as it stands.
TEST_F(Program, ALineHungUpMidBlockStillForwardsWhatCameBefore) {
    auto line = std::make_unique<Pty>();
    auto program = startProgram(line->path());
    ASSERT_FALSE(mainWindow().empty());
    // The first line starts the block; the rest (all but the last dashes) comes during its
    // wait, as a printout does.
    const std::string block = resultBlock("HUP1", 1200);
    const std::size_t first = block.find('\n') + 1;
    line->send(block.substr(0, first));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    line->send(block.substr(first, block.size() - 100 - first));
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    line.reset();
    ASSERT_TRUE(eventually([&] { return readUploads(log).size() == kParameterCount; }, 15000))
        << readUploads(log).size() << " uploads";
    for (const Upload& upload : readUploads(log)) {
        EXPECT_EQ(upload.at(2), "HUP1");
        EXPECT_FALSE(upload.at(4).empty()) << "test " << upload.at(3);
    }
    EXPECT_TRUE(program->running());
}

// An X server with no other client resets itself when its last client leaves (Xvfb started
// bare, a kiosk session): the program's look for a display must not leave it alone just
// before Qt connects, or Qt's connection fails and the program aborts.
TEST_F(Program, StartsOnADisplayThatResetsWhenItsLastClientLeaves) {
    std::string bare;
    std::unique_ptr<Process> server;
    for (int attempt = 0; attempt < 20 && bare.empty(); ++attempt) {
        const std::string candidate =
            ":" + std::to_string(100 + (::getpid() * 7 + 400 + attempt * 37) % 800);
        server = std::make_unique<Process>(
            std::vector<std::string>{"/usr/bin/Xvfb", candidate, "-nolisten", "tcp", "-screen", "0",
                                     "1024x768x24"},
            std::vector<std::string>{});
        const bool answers = eventually(
            [&] {
                return !server->running() ||
                       std::system(
                           ("xdpyinfo -display " + candidate + " >/dev/null 2>&1").c_str()) == 0;
            },
            10000);
        if (answers && server->running()) {
            bare = candidate;
        }
    }
    ASSERT_FALSE(bare.empty());
    // Ten starts that show the window. The server also resets after each copy the test ends;
    // a start during that reset finds no display and says so (exit 1), and is tried again.
    int shown = 0;
    for (int run = 0; run < 30 && shown < 10; ++run) {
        SCOPED_TRACE("start " + std::to_string(run + 1));
        Pty line;
        std::vector<std::string> env = programEnv(line.path());
        env.push_back("DISPLAY=" + bare);
        Process program({kBin + "/dorvik-selto"}, env);
        eventually(
            [&] {
                return !program.running() ||
                       !output("DISPLAY=" + bare +
                               " xdotool search --onlyvisible --name 'Dorvik Selto' 2>/dev/null")
                            .empty();
            },
            10000);
        if (program.running()) {
            ++shown;
            program.signal(SIGTERM);
            EXPECT_EQ(program.endStatus(15000), 0);
        } else {
            EXPECT_EQ(program.endStatus(0), 1);  // never an abort
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_EQ(shown, 10);
}

// A single-copy guard that cannot be made at all (no private folder to hold it in) does
// not stop the program: it runs as the only copy.
TEST_F(Program, WithoutAPlaceForTheSingleCopyGuardItRunsAsTheOnlyCopy) {
    Pty line;
    std::vector<std::string> env = programEnv(line.path());
    env.push_back("XDG_RUNTIME_DIR=" + dir + "/missing");
    env.push_back("TMPDIR=" + dir + "/missing");
    Process program({kBin + "/dorvik-selto"}, env);
    ASSERT_FALSE(mainWindow().empty());
    EXPECT_TRUE(windows("Brelvo Teknoloji").empty());
    line.send("  \r\n\r\n  NOGUARD1\r\n");
    EXPECT_TRUE(eventually([&] { return readUploads(log).size() == kParameterCount; }, 15000));
    EXPECT_TRUE(program.running());
}

// A stalled web system: no uploader ever ends. Block after block, every launch is made and
// the program holds nothing of them, no descriptor and no child, so it runs on for weeks.
TEST_F(Program, UploadersThatNeverEndLeaveTheProgramsDescriptorsFlat) {
    // Each uploader records its start, then waits on a FIFO this test holds open.
    const std::string fifo = dir + "/stall.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int release = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(release, 0);
    const std::string uploader = dir + "/stalling-uploader";
    std::ofstream(uploader) << "#!/bin/sh\n"
                            << kBin << "/uploader-stub \"$@\"\nread line < " << fifo << "\n";
    ::chmod(uploader.c_str(), 0755);

    Pty line;
    std::vector<std::string> env = programEnv(line.path());
    env.push_back("DORVIK_SELTO_UPLOADER=" + uploader);
    Process program({kBin + "/dorvik-selto"}, env);
    ASSERT_TRUE(eventually([&] { return !windows("Dorvik Selto").empty(); }, 10000));
    pid_t pid = 0;
    for (const ProcessEntry& process : processesRunning(kBin + "/dorvik-selto")) {
        pid = process.parent == ::getpid() ? process.pid : pid;
    }
    ASSERT_GT(pid, 0);

    // Each block once the one before has been forwarded; the first sets the baseline.
    constexpr int kBlocks = 4;  // a launch that kept anything would show one a parameter
    int baseline = 0;
    for (int block = 1; block <= kBlocks; ++block) {
        line.send(resultBlock("STALL" + std::to_string(block), 1200));
        ASSERT_TRUE(
            eventually([&] { return readUploads(log).size() == kParameterCount * block; }, 20000))
            << readUploads(log).size() << " uploads after block " << block;
        if (block == 1) {
            baseline = descriptorCount(pid);
        }
    }
    EXPECT_EQ(processesRunning(uploader).size(), kParameterCount * kBlocks);
    // A launch may still close its last descriptor just after its uploader has recorded.
    EXPECT_TRUE(eventually([&] { return descriptorCount(pid) <= baseline; }, 10000))
        << descriptorCount(pid) << " descriptors, " << baseline << " after the first block";
    EXPECT_EQ(childrenOf(pid).all, 0);
    EXPECT_TRUE(program.running());

    // They cannot end while the FIFO is held, so their ids are still theirs. Closing it
    // alone ends them should the test stop half-way.
    for (const ProcessEntry& process : processesRunning(uploader)) {
        ::kill(process.pid, SIGKILL);
    }
    ::close(release);
    EXPECT_TRUE(eventually([&] { return processesRunning(uploader).empty(); }, 20000));
}

// The program takes no option: what Qt would act on (another platform plugin, a style, a
// mirrored layout) changes nothing, and the window comes up on the display as always.
TEST_F(Program, CommandLineOptionsAreNotActedOn) {
    Pty line;
    Process program({kBin + "/dorvik-selto", "-platform", "no-such-platform", "-style",
                     "no-such-style", "-reverse"},
                    programEnv(line.path()));
    EXPECT_TRUE(eventually([&] { return !windows("Dorvik Selto").empty(); }, 10000));
    EXPECT_TRUE(program.running());
}

// Under a window manager: the frame it puts around the window (left, right, top, bottom) and
// the window's client area and place on the screen.
struct Framed {
    int left = 0, right = 0, top = 0, bottom = 0, x = 0, y = 0, width = 0, height = 0;
};

class ProgramUnderAWindowManager : public Program {
protected:
    // Starts openbox and waits until it has announced what it supports.
    std::unique_ptr<Process> startManager() {
        auto manager = std::make_unique<Process>(std::vector<std::string>{"/usr/bin/openbox"},
                                                 std::vector<std::string>{"DISPLAY=" + display});
        EXPECT_TRUE(eventually(
            [&] {
                return output("DISPLAY=" + display + " xprop -root _NET_SUPPORTED")
                           .find("_NET_FRAME_EXTENTS") != std::string::npos;
            },
            20000))
            << "openbox did not take the display";
        return manager;
    }
    // The window's frame and place, once the manager has framed it (top > 0).
    bool readFramed(const std::string& id, Framed& g) const {
        const std::string extents =
            output("DISPLAY=" + display + " xprop -id " + id + " _NET_FRAME_EXTENTS");
        const std::string info = output("DISPLAY=" + display + " xwininfo -id " + id);
        auto number = [&](const std::string& text, const std::string& key) {
            const auto at = text.find(key);
            return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + key.size());
        };
        if (std::sscanf(extents.c_str(), "_NET_FRAME_EXTENTS(CARDINAL) = %d, %d, %d, %d", &g.left,
                        &g.right, &g.top, &g.bottom) != 4) {
            return false;
        }
        g.x = number(info, "Absolute upper-left X:");
        g.y = number(info, "Absolute upper-left Y:");
        g.width = number(info, "Width:");
        g.height = number(info, "Height:");
        return g.top > 0;
    }
    // The outer size is the stored 453 x 408, the frame centred on the 1024 x 768 screen to
    // the pixel.
    void expectStoredOuterSizeCentred(const std::string& id) const {
        Framed g;
        EXPECT_TRUE(eventually(
            [&] {
                return readFramed(id, g) && g.width + g.left + g.right == 453 &&
                       g.height + g.top + g.bottom == 408 &&
                       std::abs(g.x - g.left - (1024 - 453) / 2) <= 1 &&
                       std::abs(g.y - g.top - (768 - 408) / 2) <= 1;
            },
            10000))
            << "client " << g.width << "x" << g.height << " at " << g.x << "," << g.y << ", frame "
            << g.left << "," << g.right << "," << g.top << "," << g.bottom;
    }
};

// On a desktop with a window manager, whose frame becomes known only after the window was
// first shown: the outer size is still the stored one, centred on the screen.
TEST_F(ProgramUnderAWindowManager, TheOuterSizeIsStoredAndCentred) {
    auto manager = startManager();  // the desktop is there before the program, as at a log-in
    Pty line;
    auto program = startProgram(line.path());
    const std::string id = mainWindow();
    ASSERT_FALSE(id.empty()) << "no window of the program under openbox";
    expectStoredOuterSizeCentred(id);
}

// A program started with the desktop can be up before its window manager: the manager then
// frames a window that is already shown, and the program learns of the frame only from the
// window's frame property.
TEST_F(ProgramUnderAWindowManager, AManagerStartedAfterTheProgramFramesItAtTheStoredSize) {
    Pty line;
    auto program = startProgram(line.path());
    const std::string id = mainWindow();
    ASSERT_FALSE(id.empty()) << "no window of the program";
    auto manager = startManager();
    expectStoredOuterSizeCentred(id);
}

// A log-out, a shutdown or a kill while a block is on its way: the block is forwarded whole
// (all eighteen launches), then the program ends with 0 as closing its window ends it.
TEST_F(Program, AskedToEndDuringABlockItForwardsTheBlockAndEndsWithZero) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(::strsignal(signal));
        std::remove(log.c_str());
        Pty line;
        auto program = startProgram(line.path());
        ASSERT_TRUE(eventually([&] { return !windows("Dorvik Selto").empty(); }, 10000));
        line.send("  \r\n\r\n  SIG" + std::to_string(signal) + "\r\n");
        // Inside the block's wait for the rest of its lines.
        std::this_thread::sleep_for(TResultInterface::kBlockWait / 3);
        program->signal(signal);
        EXPECT_EQ(program->endStatus(15000), 0);
        eventually([&] { return readUploads(log).size() >= kParameterCount; });
        const std::vector<Upload> uploads = readUploads(log);
        EXPECT_EQ(uploads.size(), kParameterCount);
        for (const Upload& upload : uploads) {
            EXPECT_EQ(upload.at(2), "SIG" + std::to_string(signal));
        }
    }
}

}  // namespace

namespace {

// Whether the process watches for the signal: blocked in its main thread (SigBlk in its
// status), for the thread that waits for it alone to take.
bool watchesSignal(pid_t pid, int number) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("SigBlk:", 0) == 0) {
            return (std::stoull(line.substr(7), nullptr, 16) >> (number - 1)) & 1;
        }
    }
    return false;
}

// Asked to end while it starts (a log-out as the session starts, Ctrl+C in a terminal):
// from the moment it watches for the request, the request is honoured wherever in the start-up
// it arrives, the port's open with its lamps among them.
TEST_F(Program, AskedToEndWhileItStartsItEndsWithZero) {
    for (const int delayMs : {0, 2, 5, 10, 20, 40, 80}) {
        SCOPED_TRACE("SIGTERM " + std::to_string(delayMs) + " ms after its watch");
        Pty line;
        auto program = startProgram(line.path());
        ASSERT_TRUE(eventually([&] { return watchesSignal(program->pid(), SIGTERM); }, 10000));
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        program->signal(SIGTERM);
        EXPECT_EQ(program->endStatus(15000), 0);
    }
}

// At log-in the program commonly starts before the USB adapter is there: it opens the port
// once the adapter appears, and the day's blocks get through.
TEST_F(Program, ADeviceThatAppearsAfterTheProgramIsOpenedAndItsBlocksGetThrough) {
    const std::string com3 = dir + "/com3";
    auto program = startProgram(com3);
    const std::string id = mainWindow();
    ASSERT_FALSE(id.empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    expectClosedAndSilent(id);

    const std::string far = dir + "/far";
    Process sim(
        {kBin + "/analyser-sim", "--pty", far, "--blocks", "1", "--gap", "1", "--barcode", "LATE1"},
        {});
    ASSERT_TRUE(eventually([&] { return ::access(far.c_str(), F_OK) == 0; }));
    std::string device;
    std::ifstream(far) >> device;
    ASSERT_EQ(::symlink(device.c_str(), com3.c_str()), 0);
    ASSERT_TRUE(eventually([&] { return readUploads(log).size() == kParameterCount; }, 20000))
        << readUploads(log).size() << " uploads";
    for (const Upload& upload : readUploads(log)) {
        EXPECT_EQ(upload.at(2), "LATE1");
    }
    // As a start with the device there: the port's name first, nothing about a reopening.
    const std::string host = hostText(id);
    EXPECT_EQ(host.rfind("COM3\n", 0), 0u) << host;
    EXPECT_EQ(host.find("yeniden"), std::string::npos) << host;
    EXPECT_TRUE(program->running());
}

// The X server gone mid-block (a log-out that ends the display first): the program ends as a
// close does: the block forwarded, the port closed and its lock removed, exit code 0.
TEST_F(Program, ItsDisplayGoneMidBlockItForwardsTheBlockReleasesThePortAndEndsWithZero) {
    Pty line;
    const std::string lock = "/run/lock/LCK..pts_" + line.path().substr(line.path().rfind('/') + 1);
    auto program = startProgram(line.path());
    ASSERT_FALSE(mainWindow().empty());
    const bool locks = ::access("/run/lock", W_OK) == 0;
    if (locks) {
        ASSERT_TRUE(eventually([&] { return ::access(lock.c_str(), F_OK) == 0; }));
    }
    line.send("  \r\n\r\n  NODISP1\r\n");
    // Inside the block's wait for the rest of its lines.
    std::this_thread::sleep_for(TResultInterface::kBlockWait / 3);
    xvfb.reset();
    EXPECT_EQ(program->endStatus(20000), 0);
    // The uploaders were started on their own: the last may still be at work.
    EXPECT_TRUE(eventually([&] { return readUploads(log).size() >= kParameterCount; }, 10000));
    const std::vector<Upload> uploads = readUploads(log);
    EXPECT_EQ(uploads.size(), kParameterCount);
    for (const Upload& upload : uploads) {
        EXPECT_EQ(upload.at(2), "NODISP1");
    }
    if (locks) {
        EXPECT_NE(::access(lock.c_str(), F_OK), 0) << lock << " left behind";
    }
}

// After a loss the port is looked for once a second, not more often: each attempt opens
// what the name points at, here a file that is no serial device, whose opens are counted.
TEST_F(Program, ALostDeviceIsLookedForOnceASecond) {
    const std::string com3 = dir + "/com3";
    auto line = std::make_unique<Pty>();
    ASSERT_EQ(::symlink(line->path().c_str(), com3.c_str()), 0);
    auto program = startProgram(com3);
    const std::string id = mainWindow();
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(eventually([&] { return hostText(id).rfind("COM3\n", 0) == 0; }, 10000));
    const std::string notADevice = dir + "/not-a-device";
    std::ofstream(notADevice) << "";
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, notADevice.c_str(), IN_OPEN), 0);
    ::unlink(com3.c_str());
    ASSERT_EQ(::symlink(notADevice.c_str(), com3.c_str()), 0);
    line.reset();  // unplugged
    const std::string lost = "Port kapand\xC4\xB1: cihaz ba\xC4\x9Flant\xC4\xB1s\xC4\xB1 kesildi.";
    ASSERT_TRUE(eventually([&] { return hostText(id).find(lost) != std::string::npos; }, 10000))
        << hostText(id);
    auto opens = [&] {
        int count = 0;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
            for (char* p = buffer; p < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                count += (event->mask & IN_OPEN) != 0;
                p += sizeof(inotify_event) + event->len;
            }
        }
        return count;
    };
    opens();
    // Read as they come: inotify merges an open into the one before it while that is unread.
    const auto from = std::chrono::steady_clock::now();
    int attempts = 0;
    while (std::chrono::steady_clock::now() - from < std::chrono::milliseconds(3500)) {
        attempts += opens();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    attempts += opens();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
    ::close(watch);
    // A slow machine makes fewer attempts, never more: at most one a second.
    EXPECT_GE(attempts, 1);
    EXPECT_LE(attempts, static_cast<int>(seconds) + 1);
    EXPECT_TRUE(program->running());
}

TEST_F(Program, WithoutADisplayItSaysSoInOneLineAndEndsWithOne) {
    const std::string err = dir + "/stderr";
    Process program({"/bin/sh", "-c", "exec " + kBin + "/dorvik-selto 2>" + err},
                    {"DISPLAY=:" + std::to_string(9000 + ::getpid() % 900), "QT_QPA_PLATFORM=xcb",
                     "CPORT_DEVICE_COM3=/dev/no-such-com3"});
    EXPECT_EQ(program.endStatus(15000), 1);
    std::ifstream file(err);
    std::string first;
    std::string more;
    std::getline(file, first);
    EXPECT_NE(first.find("no display"), std::string::npos) << first;
    EXPECT_FALSE(std::getline(file, more)) << more;
}

}  // namespace
