// The fixture of the port's shared behaviour tests (tests/serial/PortBehaviourTest.cpp): a
// port on the rig's line. A test program instantiates the suite for its rigs with
// INSTANTIATE_TEST_SUITE_P(Name, PortBehaviour, ::testing::Values(PortRig{...}), RigName),
// and, where its line has modem lines, the PortModemLines suite likewise.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/MainThread.h"
#include "serial/CPort.h"
#include "serial/ComPortStream.h"
#include "support/PortLine.h"

// The system's stored port description (compiled in from the resources).
extern const char* const kAnaFormPortDescription;

class PortBehaviour : public ::testing::TestWithParam<PortRig> {
protected:
    PortBehaviour() : line(GetParam().line()) { port.SetPort(line->PortName()); }

    // The system's own stored settings, on this rig's line.
    void useTheSystemsSettings() {
        port.BeginLoading();
        LoadComPortDescription(port, kAnaFormPortDescription,
                               [](const std::string&, const std::string&) {});
        port.SetPort(line->PortName());
        port.FinishLoading();
    }
    static bool serveUntil(const std::function<bool()>& done, int limitMs = 5000) {
        return platform::serveMainThreadUntil(done, limitMs);
    }

    std::unique_ptr<PortLine> line;
    TComPort port{nullptr};
};

// The same for a rig whose line has modem lines the test can set (PortLine::SetLines).
class PortModemLines : public PortBehaviour {};
