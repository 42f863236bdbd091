// The block the memory benchmarks feed the program, on Linux and on Windows alike: 39 short
// lines, a barcode of its own on the third, each value where the program reads it.
#pragma once

#include <string>

inline std::string benchPrintout(int n) {
    std::string text;
    for (int line = 1; line <= 39; ++line) {
        text +=
            line == 3 ? "  B" + std::to_string(100000 + n) : " " + std::to_string(line) + ".5   u";
        text += "\r\n";
    }
    return text;
}
