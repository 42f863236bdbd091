// Result blocks as the analyser prints them, for the tests that feed COM3.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "result/Parameters.h"

// What differs between printouts: the filler of the lines the program skips, the fixed
// lines by number, what follows the barcode on line 3, and how a parameter's line reads.
struct PrintoutStyle {
    std::string filler;
    std::map<std::size_t, std::string> fixedLines;
    std::string afterBarcode;
    std::function<std::string(const TParameterLine&)> parameterLine;
};

// Lines 1 to 39 of a printout in `style`, each ending in CR LF: the barcode on line 3, each
// parameter's value on the line the program reads it from.
inline std::string printoutLines(const std::string& barcode, const PrintoutStyle& style) {
    std::vector<std::string> lines(40, style.filler);
    for (const auto& [number, text] : style.fixedLines) {
        lines.at(number) = text;
    }
    lines[3] = "  " + barcode + style.afterBarcode;
    for (const TParameterLine& p : kParameterLines) {
        lines.at(static_cast<std::size_t>(p.Line)) = style.parameterLine(p);
    }
    std::string text;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        text += lines[i] + "\r\n";
    }
    return text;
}

// The analyser's own look: a histogram filler, its header, each value "LINE.(LINE mod 7)"
// followed by a unit and the parameter's code.
inline const PrintoutStyle& analyserStyle() {
    static const PrintoutStyle style{
        "WBC HIST: 12 40 61 77 52 33 20 9",
        {{1, "DORVIK SELTO       HEMATOLOGY ANALYZER"}, {2, "10/12/2026 09:41   SEQ 1042"}},
        "    ",
        [](const TParameterLine& p) {
            return " " + std::to_string(p.Line) + "." + std::to_string(p.Line % 7) + "   unit   " +
                   p.Code;
        }};
    return style;
}

// A whole block in the analyser's look, filled up to `size` bytes and ended by ETX.
inline std::string resultBlock(const std::string& barcode, std::size_t size) {
    std::string block = printoutLines(barcode, analyserStyle());
    block.append(size - block.size() - 1, '-');
    return block + "\x03";
}
