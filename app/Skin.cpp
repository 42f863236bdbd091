/*
 * One constant skin table, looked up by name.
 */
#include "app/Skin.h"

namespace {

// Designated initialisers must follow TSkin's declaration order, so a field added or moved there
// needs the same place here.
constexpr TSkin kBlack = {.Window = 0x2B2B2B,
                          .Face = 0x3A3A3A,
                          .FaceHot = 0x4A4A4A,
                          .Text = 0xE6E6E6,
                          .DimText = 0x808080,
                          .Base = 0x1E1E1E,
                          .Frame = 0x919B9C,
                          .Accent = 0xF09B14,
                          .AccentText = 0x000000,
                          .Light = 0x4A4A4A,
                          .Midlight = 0x404040,
                          .Mid = 0x303030,
                          .Dark = 0x181818,
                          .Shadow = 0x000000,
                          .TabHeight = 19,
                          .ActiveTabBar = 3,
                          .InactiveTabDrop = 2};

}  // namespace

// Only the exact, case-sensitive name "Black" matches; any other name gives null.
const TSkin* FindSkin(const std::string& name) {
    return name == "Black" ? &kBlack : nullptr;
}
