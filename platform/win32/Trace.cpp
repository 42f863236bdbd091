#include "platform/Trace.h"

#include <windows.h>

#include <algorithm>

namespace platform {

void writeTraceLine(const std::string& line) {
    const std::string whole = line + "\n";
    // Plain ASCII goes as it is: every viewer shows the narrow form (Wine's log only that).
    if (std::all_of(whole.begin(), whole.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        ::OutputDebugStringA(whole.c_str());
        return;
    }
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, whole.c_str(), -1, nullptr, 0);
    std::wstring text(length > 0 ? static_cast<std::size_t>(length) : 1, L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, whole.c_str(), -1, text.data(), length);
    ::OutputDebugStringW(text.c_str());
}

}  // namespace platform
