// Cutting a received result block: lines found by counting carriage returns from the start
// of the text, the barcode on line 3 and the eighteen parameters on their fixed lines. All
// texts are byte strings as received (code page 1254), NUL bytes included.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "result/Parameters.h"

// 1-based position of the n-th occurrence of Separator in Str (overlapping occurrences
// count); 0 when there are fewer, when n <= 0, when Separator is empty or on any failure.
int GetStrIndex(const std::string& Str, const std::string& Separator, int n);

// The characters strictly between the StartCount-th StartSeparator and the EndCount-th
// EndSeparator; empty when either is missing, when the end lies before the start, or on any
// failure.
std::string GetFindStrAstm(const std::string& Str, const std::string& StartSeparator,
                           const std::string& EndSeparator, int StartCount, int EndCount);

// Line k: the text between the (k-1)-th and the k-th carriage return.
std::string BlockLine(const std::string& Block, int k);

// Removes every character of code 32 or less from both ends.
std::string Trim(std::string_view Text);
// Trimmed, then its first 20 characters (not trimmed again).
std::string CutBarcode(const std::string& Line);
// Trimmed, its first 5 characters, trimmed again.
std::string CutValue(const std::string& Line);

inline constexpr int kBarcodeLine = 3;

// A text field with a fixed maximum length: a longer text keeps its first characters.
template <std::size_t N>
class TShortString {
public:
    TShortString() = default;
    TShortString(const std::string& text) : m_text(text.substr(0, N)) {}  // NOLINT: a text field
    TShortString& operator=(const std::string& text) {
        m_text = text.substr(0, N);
        return *this;
    }
    const std::string& str() const { return m_text; }
    operator const std::string&() const { return m_text; }  // NOLINT: reads as its text
    bool empty() const { return m_text.empty(); }
    static constexpr std::size_t MaxLength = N;

private:
    std::string m_text;
};

// The current-result record: the block being handled and the parameter being forwarded.
struct TSonucKaydi {
    TShortString<20> Barkod;
    TShortString<3> Yedek1;
    TShortString<3> Yedek2;
    TShortString<20> Yedek3;
    TShortString<20> TestKodu;
    TShortString<20> Deger;
    TShortString<10> Yedek4;
};
