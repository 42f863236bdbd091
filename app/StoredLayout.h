// The main window's stored layout, read from the Qt Designer file both faces are built from:
// each widget's class, name, properties and children, for a face that builds its controls
// itself. Values are the stored texts; a compound value (a rect, a font, an icon set) is
// kept part by part as "property.part" ("geometry.x", "font.family", "icon.disabledoff").
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct TStoredRect {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
};

class TStoredWidget {
public:
    std::string Class;
    std::string Name;
    std::map<std::string, std::string> Properties;
    std::map<std::string, std::string> Attributes;  // a page's "title"
    std::vector<TStoredWidget> Children;            // in stored order, through any layouts

    // The widget of that name here or below; throws Exception when there is none.
    const TStoredWidget& Widget(const std::string& name) const;
    // Every widget of that class below, in stored order.
    std::vector<const TStoredWidget*> WidgetsOfClass(const std::string& cls) const;

    bool Has(const std::string& property) const { return Properties.count(property) != 0; }
    // A stored text; `otherwise` when it is not stored.
    std::string Text(const std::string& property, const std::string& otherwise = {}) const;
    int Number(const std::string& property, int otherwise = 0) const;
    TStoredRect Geometry() const;
    // A colour a style sheet gives as #RRGGBB, as 0xRRGGBB, for `selector` ("" for the
    // widget's own declarations, "QToolButton:hover"); `otherwise` when none is given.
    std::uint32_t StyleColour(const std::string& selector, const std::string& property,
                              std::uint32_t otherwise) const;

private:
    const TStoredWidget* find(const std::string& name) const;
};

// Reads a Designer file's text; throws Exception for text it cannot read.
TStoredWidget ReadStoredLayout(const std::string& designerText);

// The main window's stored layout, compiled into the program.
const TStoredWidget& AnaFormLayout();

// A stored picture (":/pictures/plug_on.bmp") as the name a face keeps it under: its file
// name without the extension, in capitals ("PLUG_ON").
std::string StoredPictureName(const std::string& storedPath);
