// The program's skins as data: what each face's skin controller paints with. "Black" is the
// dark skin the data module turns on; a face maps these colours onto its toolkit's roles.
#pragma once

#include <cstdint>
#include <string>

// Colours as 0xRRGGBB.
struct TSkin {
    std::uint32_t Window;      // pages, panes, the tab strip, the active tab
    std::uint32_t Face;        // buttons, inactive tabs, the splitter bar, a disabled text control
    std::uint32_t FaceHot;     // the splitter bar under the mouse
    std::uint32_t Text;        // text on window, face and an enabled text control
    std::uint32_t DimText;     // disabled text, placeholders
    std::uint32_t Base;        // an enabled text control
    std::uint32_t Frame;       // the page and tab borders
    std::uint32_t Accent;      // the bar over the active tab, the selection, links
    std::uint32_t AccentText;  // text on the accent
    // The bevels a style draws with, lightest first.
    std::uint32_t Light, Midlight, Mid, Dark, Shadow;
    int TabHeight;        // pixels
    int ActiveTabBar;     // the accent bar's height over the active tab
    int InactiveTabDrop;  // how much lower an inactive tab starts
};

// The skin of that name; null for a name no skin has (the system's own look stays).
const TSkin* FindSkin(const std::string& name);
