// The eighteen blood-count parameters of a result block: the code the analyser prints, the
// block line it is printed on, and the web system's test number for it. Decoding reads the
// lines, forwarding the numbers, both in this order (the forwarding order).
#pragma once

#include <array>
#include <cstddef>

struct TParameterLine {
    const char* Code;
    int Line;
    const char* TestNumber;
};

inline constexpr auto kParameterLines = std::to_array<TParameterLine>({
    {"WBC", 5, "37"},
    {"RBC", 26, "38"},
    {"HGB", 27, "39"},
    {"HCT", 28, "40"},
    {"MCV", 29, "41"},
    {"MCH", 30, "42"},
    {"MCHC", 31, "43"},
    {"RDW", 32, "46"},
    {"PLT", 34, "44"},
    {"MPV", 35, "45"},
    {"PCT", 36, "47"},
    {"PDW", 37, "48"},
    {"LYM%", 7, "49"},
    {"MON%", 9, "50"},
    {"GRA%", 11, "51"},
    {"LYM#", 6, "52"},
    {"MON#", 8, "53"},
    {"GRA#", 10, "54"},
});

// Uploads a block makes: one a parameter.
inline constexpr std::size_t kParameterCount = kParameterLines.size();
