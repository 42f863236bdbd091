// What the guest's tests share: a port with the system's stored settings, a record of what
// reached its handlers and links, and the main-thread waits.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/MainThread.h"
#include "serial/CPort.h"
#include "support/HeadlessLed.h"

// Serves the main thread's hand-overs until `done` holds or `limitMs` has passed.
bool serveUntil(const std::function<bool()>& done, int limitMs = 5000);

// A block of `size` bytes of text lines, as the analyser's are; `tag` tells blocks apart.
std::string aBlock(std::size_t size = 1200, const std::string& tag = "LINE");

// The CPU time this process has used, user and system.
double cpuSeconds();

// What reached the handlers and the links, in order.
class Seen {
public:
    void attach(TCustomComPort& port);
    void add(const std::string& entry) { entries.push_back(entry); }
    int count(const std::string& entry) const;
    bool has(const std::string& entry) const { return count(entry) > 0; }
    std::string all() const;

    std::vector<std::string> entries;
    TComLink link;
};

class OnAGuestPort : public ::testing::Test {
protected:
    // The system's own stored settings, on `device` when one is given (else on the stored
    // port name, COM3); the record attached.
    void useTheSystemsSettings(const std::string& device = {});
    // The same, and the port opened.
    void openWithTheSystemsSettings(const std::string& device = {});
    // OnRxChar as the program's: waits `wait` for the rest of the block, then reads once.
    void readAsTheProgramDoes(std::string& read, int& reports, std::chrono::milliseconds wait);
    // Serves the hand-overs for a moment: what is still on its way arrives.
    static void settle(int ms = 300) {
        serveUntil([] { return false; }, ms);
    }

    TComPort port{nullptr};
    Seen seen;
};
