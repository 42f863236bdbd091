#include "platform/Environment.h"

#include <windows.h>

namespace platform {

namespace {

std::wstring wide(const char* utf8) {
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    std::wstring text(length > 0 ? static_cast<std::size_t>(length) : 1, L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8, -1, text.data(), length);
    text.resize(text.size() - 1);
    return text;
}

}  // namespace

// The wide block: the C runtime's copy is in the ANSI code page, which loses a Turkish
// letter on a system whose code page lacks it.
std::string environmentVariable(const char* name) {
    const std::wstring key = wide(name);
    std::wstring value;
    // Another thread may change the variable between the two calls: asked again until the
    // value fits.
    DWORD needed = ::GetEnvironmentVariableW(key.c_str(), nullptr, 0);
    while (needed > value.size()) {
        value.resize(needed);
        needed =
            ::GetEnvironmentVariableW(key.c_str(), value.data(), static_cast<DWORD>(value.size()));
    }
    if (needed == 0) {
        return {};
    }
    value.resize(needed);
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, value.data(), static_cast<int>(needed),
                                           nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, value.data(), static_cast<int>(needed), utf8.data(), size,
                          nullptr, nullptr);
    return utf8;
}

}  // namespace platform
