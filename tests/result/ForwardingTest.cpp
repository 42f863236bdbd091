// Forwarding results to the uploader, with the stand-in started as a real child process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/fake/FakeSerialApi.h"
#include "result/Parameters.h"
#include "result/ResultInterface.h"
#include "support/Children.h"
#include "support/Printout.h"
#include "support/Pty.h"
#include "support/Uploads.h"
#include "support/WebSystemNumbers.h"

namespace {

class Window : public TResultInterface {
public:
    // Lines go into `host` in arrival order. When `failingLine` is set, a line that begins with it
    // throws instead of being kept. The rfind at position 0 is a prefix test. The empty check
    // matters: an empty prefix would match every line and make all of them throw.
    void HostEkraninaMesajYaz(const std::string& Text) override {
        if (!failingLine.empty() && Text.rfind(failingLine, 0) == 0) {
            throw std::runtime_error("the screen failed");
        }
        host.push_back(Text);
    }
    void BilgiEkraninaMesajYaz(const std::string& Text) override { info.push_back(Text); }
    // Every call returns the same `port`, so the code under test and the test's `fake` see one
    // device.
    TComPort& ResultPort() override { return port; }

    std::vector<std::string> host;
    std::vector<std::string> info;
    std::string failingLine;  // a host line starting so throws
    // `fake` is declared before `port` because members are built in declaration order. That way
    // `fake` already exists when `port` is constructed with its address.
    platform::FakeSerialApi fake;
    TComPort port{nullptr, &fake};
};

class Forwarding : public ::testing::Test {
protected:
    // Each test gets its own uploader log, named by process id and test name, so parallel runs and
    // earlier tests add no records. `UPLOADER_STUB_LOG` tells the launched program where to append
    // its arguments.
    Forwarding() {
        log = ::testing::TempDir() + "uploads-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".log";
        // The log is removed before the test starts, so the counts taken later hold only this
        // test's launches.
        std::remove(log.c_str());
        ::setenv("UPLOADER_STUB_LOG", log.c_str(), 1);
        window.UploaderPath = UPLOADER_STUB;
        window.WebBaseAddress = "https://isg.example.test/";
    }
    // Waits until at least `expected` records are logged, then reads the log again. The wait's
    // outcome is ignored, so after a timeout this returns the shorter list and the caller's size
    // check reports the shortfall.
    std::vector<Upload> uploads(std::size_t expected) {
        eventually([&] { return readUploads(log).size() >= expected; });
        return readUploads(log);
    }

    std::string log;
    Window window;
};

TEST_F(Forwarding, OneResultGivesItsHostLinesAndFiveArguments) {
    window.Sonuc.Barkod = std::string("12345");
    window.TestSonucuKaydet("WBC", "5.6");
    // A result shows two host lines: code, value and barcode as given, then the confirmation.
    EXPECT_EQ(window.host, (std::vector<std::string>{"WBC - 5.6 - 12345", "Update Success..."}));
    // The five uploader arguments are: base address, "LabSonuc", barcode, test number, and the
    // value with its dot turned into a comma. For example, WBC gives 37 and "5.6" is sent as
    // "5,6".
    EXPECT_EQ(
        uploads(1),
        (std::vector<Upload>{{"https://isg.example.test/", "LabSonuc", "12345", "37", "5,6"}}));
}

TEST_F(Forwarding, TestNumbersAndDecimalPoints) {
    struct Case {
        const char* code;
        const char* value;
        const char* number;
        const char* sent;
    } cases[] = {
        {"LYM#", "1.2.3", "52", "1,2,3"}, {"LYM%", "31", "49", "31"},
        {"wbc", "7.1", "wbc", "7,1"},     {"XYZ", "", "XYZ", ""},
        {"RDW", "13.0", "46", "13,0"},    {"GRA#", "4.6", "54", "4,6"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TestNumberOf(c.code), c.number);
    }
    window.Sonuc.Barkod = std::string("B7");
    for (const Case& c : cases) {
        window.TestSonucuKaydet(c.code, c.value);
    }
    // The launches run concurrently, so this waits for all six records before comparing.
    auto got = uploads(std::size(cases));
    ASSERT_EQ(got.size(), std::size(cases));
    // The uploaders run side by side: compare without their order.
    std::vector<Upload> expected;
    for (const Case& c : cases) {
        expected.push_back({"https://isg.example.test/", "LabSonuc", "B7", c.number, c.sent});
    }
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
    // The host line shows code and value as they came, before mapping and comma.
    EXPECT_EQ(window.host[0], "LYM# - 1.2.3 - B7");
    // Each case adds two host lines (result, then "Update Success..."). The third case, "wbc",
    // therefore starts at index 2 × 2 = 4.
    EXPECT_EQ(window.host[4], "wbc - 7.1 - B7");
}

// The web system's numbers as it has them, not the program's own table.
TEST(TestNumbers, EachParameterHasTheWebSystemsNumber) {
    // Checks each code-to-number pair in the list against `TestNumberOf`.
    const auto& numbers = kWebSystemNumbers;
    for (const auto& [code, number] : numbers) {
        EXPECT_EQ(TestNumberOf(code), number) << code;
    }
    // Every parameter the printout carries has one of them (the printout has its own order).
    std::vector<std::string> printed;
    for (const auto& line : kParameterLines)
        printed.emplace_back(line.Code);
    std::vector<std::string> numbered;
    for (const auto& entry : numbers)
        numbered.emplace_back(entry.first);
    // Both code lists are sorted, so the equality ignores order. A code missing from either side,
    // or listed twice, still makes them differ.
    std::sort(printed.begin(), printed.end());
    std::sort(numbered.begin(), numbered.end());
    EXPECT_EQ(printed, numbered);
}

// Each case's barcode and value must arrive as exactly one argument each: quotes, backslashes,
// option-like text and command substitution included.
TEST_F(Forwarding, FieldsReachTheUploaderExactlyWhateverTheyHold) {
    struct Case {
        std::string barcode;
        std::string value;
    } cases[] = {
        {"", ""},
        {"A\"12", "5.6"},
        {"AB12\\", "7.1\\"},
        {"\" --verb x \"", "1\" \"2"},
        {"A 1 2", "$(id)"},
        {"\xDE\xFD\xE7", "4.5"},  // code page 1254: Ş ı ç
        {std::string("N1\0N2", 5), std::string("6.\0"
                                               "7",
                                               4)},  // each cut at its NUL
    };
    for (const Case& c : cases) {
        window.Sonuc.Barkod = c.barcode;
        window.TestSonucuKaydet("HGB", c.value);
    }
    auto got = uploads(std::size(cases));
    ASSERT_EQ(got.size(), std::size(cases));
    // Five fields per record shows that no field was split into more arguments and that none was
    // dropped, including the empty ones.
    for (const Upload& upload : got) {
        EXPECT_EQ(upload.size(), 5u);
    }
    std::vector<std::pair<std::string, std::string>> seen;
    for (const Upload& upload : got) {
        // Pairs of barcode (field 2) and value (field 4), sorted below because launch order is not
        // kept.
        seen.emplace_back(upload.at(2), upload.at(4));
    }
    std::sort(seen.begin(), seen.end());
    // The dot-to-comma change still applies next to other characters ("7.1\\" is sent as "7,1\\").
    // The non-ASCII barcode arrives as the byte sequence listed here. Strings holding a NUL end
    // there, so "6." becomes "6,".
    std::vector<std::pair<std::string, std::string>> expected = {
        {"", ""},
        {"A\"12", "5,6"},
        {"AB12\\", "7,1\\"},
        {"\" --verb x \"", "1\" \"2"},
        {"A 1 2", "$(id)"},
        {"\xC5\x9E\xC4\xB1\xC3\xA7", "4,5"},
        {"N1", "6,"}};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(seen, expected);
}

// A launch that fails says why on the host screen, leaves nothing behind, and the next
// launch goes on.
TEST_F(Forwarding, AnUploaderThatCannotStartIsReportedAndTheNextGoesOn) {
    // Names carry the process id so that concurrent test runs do not share files.
    const std::string base = ::testing::TempDir() + "cannot-start-" + std::to_string(::getpid());
    const std::string notRunnable = base + ".sh";
    // This script gets no chmod after it is written, unlike `notAProgram` below, which is made
    // executable but is neither a script nor a program.
    std::ofstream(notRunnable) << "#!/bin/sh\n";
    const std::string notAProgram = base + ".bin";
    std::ofstream(notAProgram) << "neither a script nor a program\n";
    ::chmod(notAProgram.c_str(), 0755);
    const std::string folder = base + ".d";
    ::mkdir(folder.c_str(), 0755);
    // Each unusable program is paired with the text the host line must show after the launch
    // fails. The directory and the non-executable script expect the same text.
    const struct {
        std::string program;
        std::string line;
    } cases[] = {
        {"/no/such/uploader", "(hata 2: dosya bulunamad\xFD)"},
        {notRunnable, "(hata 13: eri\xFEim izni yok)"},
        {folder, "(hata 13: eri\xFEim izni yok)"},
        {notAProgram,
         "(hata 8: \xE7"
         "al\xFD\xFEt\xFDr\xFDlabilir de\xF0il)"},
    };
    window.Sonuc.Barkod = std::string("C1");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        // The host is cleared per case, so the four expected lines cover only this case.
        window.host.clear();
        window.UploaderPath = c.program;
        // A failed launch, then a good one. The failure line takes the place of "Update
        // Success...", and the next result gets its usual two lines.
        window.TestSonucuKaydet("WBC", "5.6");
        window.UploaderPath = UPLOADER_STUB;
        window.TestSonucuKaydet("RBC", "4.8");
        EXPECT_EQ(window.host,
                  (std::vector<std::string>{"WBC - 5.6 - C1",
                                            "Y\xFCkleyici ba\xFElat\xFDlamad\xFD " + c.line,
                                            "RBC - 4.8 - C1", "Update Success..."}));
        // A launch that failed leaves no child behind, running or zombie.
        EXPECT_EQ(childrenOfThisProcess().all, 0);
    }
    // Only the four good launches reach the log. A failed launch adds no record.
    EXPECT_EQ(uploads(std::size(cases)).size(), std::size(cases));
    std::remove(notRunnable.c_str());
    std::remove(notAProgram.c_str());
    ::rmdir(folder.c_str());
}

// An executable shell script in the test's folder, removed at the end.
struct Script {
    // The path includes the process id. The body goes after a shell interpreter line, and the file
    // is made executable.
    Script(const std::string& name, const std::string& body)
        : path(::testing::TempDir() + name + "-" + std::to_string(::getpid())) {
        // The temporary stream closes at the end of this statement, before the chmod. The script
        // is therefore complete on disk before anything launches it.
        std::ofstream(path) << "#!/bin/sh\n" << body;
        ::chmod(path.c_str(), 0755);
    }
    // The script file is removed when the object goes out of scope.
    ~Script() { std::remove(path.c_str()); }
    const std::string path;
};

// However long the uploaders run (a stalled web system), the launcher keeps nothing of
// them: no descriptor and no child, running or zombie, to pile up with every block.
TEST_F(Forwarding, LaunchesLeaveNoDescriptorAndNoChildHoweverLongTheProgramsRun) {
    // The never-ending copies wait on a FIFO this test holds open; closing it ends them.
    const std::string fifo =
        ::testing::TempDir() + "never-ends-" + std::to_string(::getpid()) + ".fifo";
    std::remove(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening read-write does not wait for a second party. It keeps a writer on the FIFO, so each
    // script's `read` blocks until `release` is closed. Close-on-exec keeps launched programs from
    // holding this writer themselves, which would stop them from ever getting end-of-file.
    const int release = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(release, 0);
    const Script neverEnds("never-ends", "read line < " + fifo + "\n");
    // 100 launches per case, enough that any per-launch descriptor or child would show up in the
    // counts.
    constexpr int kLaunches = 100;
    const struct {
        const char* what;
        std::string program;
        bool runs;
    } cases[] = {
        {"a program that ends at once", "/bin/true", false},
        {"a program that never ends", neverEnds.path, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        window.UploaderPath = c.program;
        window.host.clear();
        // Counted before the launches; it must be the same afterwards, so no pipe or handle is
        // kept per launch.
        const int descriptors = descriptorCount(::getpid());
        for (int i = 0; i < kLaunches; ++i) {
            window.TestSonucuKaydet("WBC", "5.6");
        }
        EXPECT_EQ(std::count(window.host.begin(), window.host.end(), "Update Success..."),
                  kLaunches);
        EXPECT_EQ(descriptorCount(::getpid()), descriptors);
        // This holds for the never-ending case too, so the 100 running copies must have some
        // parent other than this process.
        const Children children = childrenOfThisProcess();
        EXPECT_EQ(children.all, 0) << children.zombies << " of them zombies";
        if (c.runs) {
            // Waits up to 20 s for all 100 copies to be running the script's path.
            EXPECT_TRUE(eventually(
                [&] { return processesRunning(c.program).size() == std::size_t{kLaunches}; },
                20000))
                << processesRunning(c.program).size() << " running";
        }
    }
    // They cannot end while the FIFO is held, so their ids are still theirs. Closing it
    // alone ends them should the test stop half-way.
    for (const ProcessEntry& process : processesRunning(neverEnds.path)) {
        ::kill(process.pid, SIGKILL);
    }
    ::close(release);
    // Waits up to 20 s for every copy to be gone, so none outlives the test.
    EXPECT_TRUE(eventually([&] { return processesRunning(neverEnds.path).empty(); }, 20000));
    std::remove(fifo.c_str());
}

// An uploader starts clean of the launcher: standard streams on /dev/null (what it prints
// reaches no log of ours), none of our descriptors, none of our ignored or blocked signals.
TEST_F(Forwarding, AnUploaderGetsNullStreamsAndNothingOfTheLaunchers) {
    const std::string tag = std::to_string(::getpid());
    const std::string captured = ::testing::TempDir() + "captured-" + tag;
    const std::string marker = ::testing::TempDir() + "inherited-" + tag;
    std::ofstream(marker) << "";
    // No close-on-exec flag is set, so an uploader that inherited descriptors would list this
    // marker under its fd directory.
    const int inherited = ::open(marker.c_str(), O_RDONLY);  // not close-on-exec
    // The script writes to stdout and stderr, then replaces itself with the uploader program. Its
    // six arguments become the logged record: the targets of fds 0, 1 and 2, the number of fds
    // naming the marker, and the SigIgn and SigBlk masks from its status file.
    const Script chatty("chatty",
                        "echo to-stdout; echo to-stderr >&2\n"
                        "status() { grep \"^$1:\" /proc/$$/status | cut -f2; }\n"
                        "exec " UPLOADER_STUB
                        " \"$(readlink /proc/$$/fd/0)\" \"$(readlink /proc/$$/fd/1)\""
                        " \"$(readlink /proc/$$/fd/2)\" \"$(ls -l /proc/$$/fd | grep -c " +
                            marker + ")\" \"$(status SigIgn)\" \"$(status SigBlk)\"\n");

    // The launcher ignores SIGHUP (started with nohup) and blocks SIGUSR1 at the launch.
    struct sigaction ignore {};
    // SIGHUP is ignored, and the previous action is kept in `hangup` for restoring.
    ignore.sa_handler = SIG_IGN;
    struct sigaction hangup {};
    ::sigaction(SIGHUP, &ignore, &hangup);
    // SIGUSR1 is blocked on this thread, and the previous mask is kept in `mask`.
    sigset_t usr1, mask;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &usr1, &mask);
    // Flushing first keeps test output that is already buffered out of the capture file.
    std::fflush(stdout);
    std::fflush(stderr);
    // The real stdout and stderr are saved at fd 3 or above, close-on-exec, so the uploader cannot
    // inherit them either.
    const int out = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
    const int err = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
    // The capture file replaces fds 1 and 2. If the uploader inherited them, its two echo lines
    // would land here.
    const int capture = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(capture, 1);
    ::dup2(capture, 2);
    window.UploaderPath = chatty.path;
    window.TestSonucuKaydet("WBC", "5.6");
    // The echoes come before the exec, so once the record exists they have already been written.
    const std::vector<Upload> got = uploads(1);  // the script has printed by then
    ::dup2(out, 1);
    ::dup2(err, 2);
    for (const int fd : {out, err, capture, inherited}) {
        ::close(fd);
    }
    ::pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    ::sigaction(SIGHUP, &hangup, nullptr);

    // The all-zero masks show that the uploader neither ignores SIGHUP nor blocks SIGUSR1,
    // although the launcher did both at the launch.
    EXPECT_EQ(got, (std::vector<Upload>{{"/dev/null", "/dev/null", "/dev/null", "0",
                                         "0000000000000000", "0000000000000000"}}));
    std::ifstream file(captured);
    std::ostringstream printed;
    printed << file.rdbuf();
    // An empty capture file means nothing the script printed went through the launcher's streams.
    EXPECT_EQ(printed.str(), "");
    std::remove(captured.c_str());
    std::remove(marker.c_str());
}

}  // namespace

namespace {

// The block handler on a scripted device, whose reads can be watched and refused.
class BlockOnFakeDevice : public Forwarding {
protected:
    // With a zero block wait the handler reads at once. The port is marked connected so the
    // handler acts on the fake device.
    BlockOnFakeDevice() {
        window.BlockWait = std::chrono::milliseconds(0);
        window.port.SetConnected(true);
    }
    // Keeps only the fake's recorded calls that begin with "startRead", in the order they were
    // made.
    std::vector<std::string> reads() const {
        std::vector<std::string> found;
        for (const std::string& call : window.fake.calls()) {
            if (call.rfind("startRead", 0) == 0) {
                found.push_back(call);
            }
        }
        return found;
    }
};

TEST_F(BlockOnFakeDevice, TheReadAsksForTenThousandWhateverTheEventsCount) {
    window.UploaderPath = "/bin/true";
    // The counts cover zero, counts below and above 10000, and 65536. Each must give one
    // 10000-byte read and the whole block in `GelenBilgi`.
    for (const std::int32_t count : {0, 1, 37, 9999, 10001, 65536}) {
        SCOPED_TRACE(count);
        // Calls are cleared and input is queued again for every count, so each expectation covers
        // one event only.
        window.fake.clearCalls();
        window.fake.queueInput(resultBlock("R1", 1200), false);
        window.ComPortRxChar(nullptr, count);
        EXPECT_EQ(reads(), (std::vector<std::string>{"startRead(10000)"}));
        EXPECT_EQ(GelenBilgi, resultBlock("R1", 1200));
    }
}

TEST_F(BlockOnFakeDevice, AReadThatFailsGivesTheFirstLineAndNothingMore) {
    window.fake.queueInput(resultBlock("F1", 1200), false);
    // The fake's "startRead" is made to fail with error 22.
    window.fake.failOn("startRead", 22 /* ERROR_BAD_COMMAND */, 1);
    window.ComPortRxChar(nullptr, 1200);
    // After the failed read only the first host line appears. No info line and no parameter lines
    // follow.
    EXPECT_EQ(window.host, (std::vector<std::string>{"mesaj geldi."}));
    EXPECT_TRUE(window.info.empty());
    // 300 ms without a record shows that nothing was launched late.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(readUploads(log).empty());
    // The next block is read as ever.
    window.ComPortRxChar(nullptr, 1200);
    // No new input was queued, so this second event must still find the whole block and forward
    // all of its parameters.
    EXPECT_EQ(uploads(kParameterCount).size(), kParameterCount);
}

TEST_F(BlockOnFakeDevice, AFailureInOneForwardLetsTheOtherSeventeenGoOn) {
    // RDW's host line throws, so RDW's forward fails part-way.
    window.failingLine = "RDW - ";
    window.fake.queueInput(resultBlock("X5", 1200), false);
    window.ComPortRxChar(nullptr, 1200);
    const std::vector<Upload> got = uploads(17);
    // After the wait, exactly 17 records must be present, so RDW's launch did not happen later.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(readUploads(log).size(), 17u);
    std::vector<std::string> numbers;
    for (const Upload& upload : got) {
        numbers.push_back(upload.at(3));
    }
    std::sort(numbers.begin(), numbers.end());
    // The numbers run from 37 to 54 without 46, which is RDW's number.
    EXPECT_EQ(numbers,
              (std::vector<std::string>{"37", "38", "39", "40", "41", "42", "43", "44", "45", "47",
                                        "48", "49", "50", "51", "52", "53", "54"}));
    // RDW's line is missing; the results after it are there with their confirmations.
    EXPECT_EQ(std::count(window.host.begin(), window.host.end(), "Update Success..."), 17);
    // The last line is a confirmation, and GRA#'s line is present. This shows that the forwards
    // after RDW's failure went on.
    EXPECT_EQ(window.host.back(), "Update Success...");
    EXPECT_NE(std::find(window.host.begin(), window.host.end(), "GRA# - 10.3 - X5"),
              window.host.end());
}

TEST(ResultRecord, EmptyingItEmptiesAllSevenFields) {
    Window window;
    window.Sonuc.Barkod = std::string("B");
    window.Sonuc.Yedek1 = std::string("Y1");
    window.Sonuc.Yedek2 = std::string("Y2");
    window.Sonuc.Yedek3 = std::string("Y3");
    window.Sonuc.TestKodu = std::string("WBC");
    window.Sonuc.Deger = std::string("5.6");
    window.Sonuc.Yedek4 = std::string("Y4");
    // Emptying the record must clear all seven fields, not only the barcode, code and value.
    window.CihazdanGelenBilgiyiTemizle();
    for (const std::string& field :
         {window.Sonuc.Barkod.str(), window.Sonuc.Yedek1.str(), window.Sonuc.Yedek2.str(),
          window.Sonuc.Yedek3.str(), window.Sonuc.TestKodu.str(), window.Sonuc.Deger.str(),
          window.Sonuc.Yedek4.str()}) {
        EXPECT_EQ(field, "");
    }
}

}  // namespace
