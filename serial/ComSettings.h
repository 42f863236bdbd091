// The port's four settings objects. Each holds values, knows the port that owns it, copies
// into another of its class, and asks the port to re-apply its part of the device
// configuration when a value changes.
#pragma once

#include <cstdint>

#include "serial/ComTypes.h"

class TCustomComPort;

class TPersistent : public TObject {
public:
    // Copies Source's values in; refused (Exception) for an object of another class.
    virtual void Assign(const TPersistent& Source);
    // Each of the four settings classes returns its own name as a string literal, so the pointer
    // stays valid for the program's life.
    virtual const char* ClassName() const = 0;

protected:
    // Marked noreturn: a call to it never comes back to the Assign that made it.
    [[noreturn]] void AssignError(const TPersistent& Source) const;
};

// Base of the four settings; it carries only the owning port pointer, which copying never
// transfers.
class TComPortSettings : public TPersistent {
public:
    // Null for an object no port has taken, copies included; only TCustomComPort, as a friend,
    // sets it.
    TCustomComPort* ComPort() const { return m_comPort; }

protected:
    // Construction and copying are protected, so only the settings classes create the base part,
    // and assigning one object to another leaves the target's port as it was.
    TComPortSettings() = default;
    // A copy is a free-standing object: it never re-applies on the original's port.
    TComPortSettings(const TComPortSettings& /*other*/) : TPersistent() {}
    // NOLINTNEXTLINE(bugprone-unhandled-self-assignment): it copies nothing
    TComPortSettings& operator=(const TComPortSettings& /*other*/) { return *this; }

private:
    friend class TCustomComPort;
    TCustomComPort* m_comPort = nullptr;
};

class TComTimeouts final : public TComPortSettings {
public:
    void Assign(const TPersistent& Source) override;
    const char* ClassName() const override { return "TComTimeouts"; }

    std::int32_t ReadInterval() const { return m_readInterval; }
    std::int32_t ReadTotalMultiplier() const { return m_readTotalMultiplier; }
    std::int32_t ReadTotalConstant() const { return m_readTotalConstant; }
    std::int32_t WriteTotalMultiplier() const { return m_writeTotalMultiplier; }
    std::int32_t WriteTotalConstant() const { return m_writeTotalConstant; }
    void SetReadInterval(std::int32_t Value);
    void SetReadTotalMultiplier(std::int32_t Value);
    void SetReadTotalConstant(std::int32_t Value);
    void SetWriteTotalMultiplier(std::int32_t Value);
    void SetWriteTotalConstant(std::int32_t Value);

private:
    void set(std::int32_t& field, std::int32_t value);

    std::int32_t m_readInterval = -1;
    std::int32_t m_readTotalMultiplier = 0;
    std::int32_t m_readTotalConstant = 0;
    std::int32_t m_writeTotalMultiplier = 100;
    std::int32_t m_writeTotalConstant = 1000;
};

// Changing ControlRTS, OutCTSFlow or either XonXoff flag can change what FlowControl reports,
// since that value is computed from them on each call.
class TComFlowControl final : public TComPortSettings {
public:
    void Assign(const TPersistent& Source) override;
    const char* ClassName() const override { return "TComFlowControl"; }

    bool OutCTSFlow() const { return m_outCTSFlow; }
    bool OutDSRFlow() const { return m_outDSRFlow; }
    TDTRFlowControl ControlDTR() const { return m_controlDTR; }
    TRTSFlowControl ControlRTS() const { return m_controlRTS; }
    bool XonXoffOut() const { return m_xonXoffOut; }
    bool XonXoffIn() const { return m_xonXoffIn; }
    bool DSRSensitivity() const { return m_dsrSensitivity; }
    bool TxContinueOnXoff() const { return m_txContinueOnXoff; }
    char XonChar() const { return m_xonChar; }
    char XoffChar() const { return m_xoffChar; }
    // Derived from ControlRTS, OutCTSFlow and the two XonXoff flags; never stored.
    TFlowControl FlowControl() const;

    void SetOutCTSFlow(bool Value);
    void SetOutDSRFlow(bool Value);
    void SetControlDTR(TDTRFlowControl Value);
    void SetControlRTS(TRTSFlowControl Value);
    void SetXonXoffOut(bool Value);
    void SetXonXoffIn(bool Value);
    void SetDSRSensitivity(bool Value);
    void SetTxContinueOnXoff(bool Value);
    void SetXonChar(char Value);
    void SetXoffChar(char Value);
    void SetFlowControl(TFlowControl Value);

private:
    // A template, so the bool, char and enum fields share one store helper, where the classes with
    // only std::int32_t fields have a plain one.
    template <typename T>
    void set(T& field, T value);

    // Every handshake is off by default: no CTS or DSR output flow, DTR and RTS disabled, and no
    // XonXoff in either direction.
    bool m_outCTSFlow = false;
    bool m_outDSRFlow = false;
    TDTRFlowControl m_controlDTR = dtrDisable;
    TRTSFlowControl m_controlRTS = rtsDisable;
    bool m_xonXoffOut = false;
    bool m_xonXoffIn = false;
    bool m_dsrSensitivity = false;
    bool m_txContinueOnXoff = false;
    char m_xonChar = 17;
    char m_xoffChar = 19;
};

class TComParity final : public TComPortSettings {
public:
    void Assign(const TPersistent& Source) override;
    const char* ClassName() const override { return "TComParity"; }

    TParityBits Bits() const { return m_bits; }
    // Read by TCustomComPort::ReadLineErrors: while it is false, a parity error the driver reports
    // is left out of the returned set.
    bool Check() const { return m_check; }
    bool Replace() const { return m_replace; }
    char ReplaceChar() const { return m_replaceChar; }
    void SetBits(TParityBits Value);
    void SetCheck(bool Value);
    void SetReplace(bool Value);
    void SetReplaceChar(char Value);

private:
    template <typename T>
    void set(T& field, T value);

    TParityBits m_bits = prNone;
    // Off by default, so ReadLineErrors reports no parity errors until SetCheck(true).
    bool m_check = false;
    bool m_replace = false;
    char m_replaceChar = 0;
};

class TComBuffer final : public TComPortSettings {
public:
    void Assign(const TPersistent& Source) override;
    const char* ClassName() const override { return "TComBuffer"; }

    std::int32_t InputSize() const { return m_inputSize; }
    std::int32_t OutputSize() const { return m_outputSize; }
    // An odd positive size is stored one lower.
    void SetInputSize(std::int32_t Value);
    void SetOutputSize(std::int32_t Value);

private:
    void set(std::int32_t& field, std::int32_t value);

    // Both default to 1024, an even value, so the input default already meets the rule that an odd
    // positive size is stored one lower (1025 would be kept as 1024).
    std::int32_t m_inputSize = 1024;
    std::int32_t m_outputSize = 1024;
};
