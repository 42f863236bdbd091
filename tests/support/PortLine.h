// The seam the port's shared behaviour tests run over: the far side of a serial line that a
// test writes to, and the port name that reaches it. Each rig gives its own: a
// pseudo-terminal, Wine's COM3, the 8250 UART and the USB adapter in the virtual machine.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

class PortLine {
public:
    virtual ~PortLine() = default;
    // The name the port opens to reach this line.
    virtual std::string PortName() const = 0;
    // Bytes to the port, at once, or paced at `charactersPerSecond` (returns at once; the
    // bytes follow meanwhile). A real line paces them at its own speed anyway.
    virtual void Send(std::string_view bytes, int charactersPerSecond = 0) = 0;
    // The modem lines toward the port: any of "CTS DSR RLSD", or "" for none on, in a way the
    // port can see (a rig whose driver needs it lets a pending wait arm first, or sends a byte
    // to carry the new status). False for a line without modem lines.
    virtual bool SetLines(const std::string& /*names*/) { return false; }
};

// A rig: how to reach a line, a name that reaches no device, and a mark of what the process
// holds of the system (descriptors, handles) that a leak would move.
struct PortRig {
    std::string name;
    std::function<std::unique_ptr<PortLine>()> line;
    std::string missingPortName;
    std::function<std::uintptr_t()> resourceMark;
    int openCloseCycles;
    // Whether the rig's driver reports each modem-line change exactly once (Wine may repeat
    // one).
    bool eachLineChangeOnce = true;
};

inline std::ostream& operator<<(std::ostream& out, const PortRig& rig) {
    return out << rig.name;
}

// For INSTANTIATE_TEST_SUITE_P: the rig's name as the test's name.
inline std::string RigName(const testing::TestParamInfo<PortRig>& info) {
    return info.param.name;
}
