/*
 * Helpers that the guest port tests share. serveUntil and settle wait on the main thread's
 * hand-overs, aBlock makes test text, and cpuSeconds measures process CPU time. A Seen fixture
 * turns every port and link event into a text entry, in arrival order. OnAGuestPort loads the
 * system's stored port description into its port, attaches that record, and can install an
 * OnRxChar handler that waits before reading, as the program does.
 */
#include "uart/GuestSupport.h"

#include <sys/resource.h>

#include <algorithm>
#include <thread>

#include "serial/ComPortStream.h"

// The system's stored port description (compiled in from the resources).
extern const char* const kAnaFormPortDescription;

bool serveUntil(const std::function<bool()>& done, int limitMs) {
    return platform::serveMainThreadUntil(done, limitMs);
}

std::string aBlock(std::size_t size, const std::string& tag) {
    std::string block;
    for (int i = 0; block.size() < size; ++i) {
        block += tag + " " + std::to_string(i) + " 12.5 H\r\n";
    }
    // The block is cut back to exactly `size`, so its last line is usually partial (the 30 bytes
    // above become 20); a size of 0 gives an empty block.
    block.resize(size);
    return block;
}

double cpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // User and system times are each split into seconds and microseconds, so the two parts are
    // summed separately and the microseconds scaled by 1e6.
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Each handler appends a fixed text to `entries`, so tests can look for it with count() or has().
// The lambdas hold `this`, so this Seen must outlive any event from the port or the link.
void Seen::attach(TCustomComPort& port) {
    port.OnCTSChange = [this](TObject*, bool on) { add(on ? "CTS on" : "CTS off"); };
    port.OnDSRChange = [this](TObject*, bool on) { add(on ? "DSR on" : "DSR off"); };
    port.OnRLSDChange = [this](TObject*, bool on) { add(on ? "RLSD on" : "RLSD off"); };
    port.OnRing = [this](TObject*) { add("Ring"); };
    port.OnBreak = [this](TObject*) { add("Break"); };
    port.OnRxFlag = [this](TObject*) { add("RxFlag"); };
    port.OnError = [this](TObject*, TComErrors errors) {
        // The flags are listed in a fixed order, so break plus overrun gives "Error break
        // overrun".
        add(std::string("Error") + (errors.Contains(ceBreak) ? " break" : "") +
            (errors.Contains(ceFrame) ? " frame" : "") +
            (errors.Contains(ceOverrun) ? " overrun" : "") +
            (errors.Contains(ceRxOver) ? " rx-over" : ""));
    };
    port.OnAfterClose = [this](TObject*) { add("AfterClose"); };
    link.CtsChanged = [this](TObject*, bool on) { add(on ? "link CTS on" : "link CTS off"); };
    link.DsrChanged = [this](TObject*, bool on) { add(on ? "link DSR on" : "link DSR off"); };
    link.RlsdChanged = [this](TObject*, bool on) { add(on ? "link RLSD on" : "link RLSD off"); };
    link.RingDetected = [this](TObject*) { add("link Ring"); };
    link.ConnectionChanged = [this](TObject*, bool on) { add(on ? "link open" : "link closed"); };
    // The link is attached only after all its handlers are set.
    port.AttachLink(&link);
}

int Seen::count(const std::string& entry) const {
    return static_cast<int>(std::count(entries.begin(), entries.end(), entry));
}

std::string Seen::all() const {
    std::string text;
    for (const std::string& e : entries) {
        text += e + "; ";
    }
    return text;
}

void OnAGuestPort::useTheSystemsSettings(const std::string& device) {
    port.BeginLoading();
    // Loading sits between BeginLoading and FinishLoading, and the name-and-value callback ignores
    // every entry. An empty `device` keeps the port named in the stored description.
    LoadComPortDescription(port, kAnaFormPortDescription,
                           [](const std::string&, const std::string&) {});
    if (!device.empty()) {
        port.SetPort(device);
    }
    port.FinishLoading();
    // The record is attached only once loading has finished.
    seen.attach(port);
}

void OnAGuestPort::openWithTheSystemsSettings(const std::string& device) {
    useTheSystemsSettings(device);
    port.SetConnected(true);
    ASSERT_TRUE(port.Connected());
}

void OnAGuestPort::readAsTheProgramDoes(std::string& read, int& reports,
                                        std::chrono::milliseconds wait) {
    // `read` and `reports` are captured by reference, so they must outlive the handler and any
    // events that are still pending.
    port.OnRxChar = [this, &read, &reports, wait](TObject*, std::int32_t) {
        ++reports;
        // The sleep runs inside the handler, before the single read, so bytes that arrive during
        // `wait` are read in the same call.
        std::this_thread::sleep_for(wait);
        // The program lets no failure out of its handler; this one tells it.
        try {
            std::string text;
            port.ReadText(text, 10000);
            read += text;
        } catch (const EComPort& e) {
            // The failure becomes an entry holding the system error number, for example "ReadText
            // failed: 2".
            seen.add("ReadText failed: " + std::to_string(e.SystemError()));
        }
    };
}
