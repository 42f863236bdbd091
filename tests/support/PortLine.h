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
};

// A rig: how to reach a line, a name that reaches no device, and a mark of what the process
// holds of the system (descriptors, handles) that a leak would move.
struct PortRig {
    std::string name;
    std::function<std::unique_ptr<PortLine>()> line;
    std::string missingPortName;
    std::function<std::uintptr_t()> resourceMark;
    int openCloseCycles;
};

inline std::ostream& operator<<(std::ostream& out, const PortRig& rig) {
    return out << rig.name;
}

// For INSTANTIATE_TEST_SUITE_P: the rig's name as the test's name.
inline std::string RigName(const testing::TestParamInfo<PortRig>& info) {
    return info.param.name;
}
