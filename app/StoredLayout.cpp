/*
 * Reads a Designer layout file into a tree of TStoredWidget and answers queries on it. XmlReader
 * walks the text once with a single offset and builds an Element tree. readWidget and readChildren
 * then turn each widget element into a TStoredWidget, folding layouts and items away and
 * flattening compound properties into dotted keys. The TStoredWidget methods find widgets by name
 * or class and read a property as text, a number or a style-sheet colour. AnaFormLayout parses the
 * window's layout text on first use and keeps the result.
 */
#include "app/StoredLayout.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "runtime/Exception.h"

extern const char* const kAnaFormLayoutText;

namespace {

// An element of the file: the small part of XML a Designer file uses (elements, attributes,
// text, the five entities and character references, comments, the declaration).
struct Element {
    // The name as written, prefix and all; an end tag must repeat it exactly.
    std::string Tag;
    // A repeated attribute keeps its last value.
    std::map<std::string, std::string> Attributes;
    std::vector<Element> Children;
    std::string Text;  // the text directly inside, entities decoded
};

// One forward pass: each method advances m_at past what it consumed, and a failure reports the
// offset it stopped at.
class XmlReader {
public:
    explicit XmlReader(const std::string& text) : m_text(text) {}

    // Exactly one root element, with declarations and comments allowed around it; any other text
    // left after it fails.
    Element Document() {
        skipMisc();
        Element root = element();
        skipMisc();
        if (m_at != m_text.size()) {
            fail("text after the document");
        }
        return root;
    }

private:
    [[noreturn]] void fail(const std::string& what) const {
        throw Exception("Stored layout: " + what + " at offset " + std::to_string(m_at));
    }
    // At the end of the text the compared part is empty, so a non-empty prefix gives false instead
    // of reading past it.
    bool startsWith(const char* s) const { return m_text.compare(m_at, std::strlen(s), s) == 0; }
    void skipPast(const char* end) {
        const std::size_t found = m_text.find(end, m_at);
        if (found == std::string::npos) {
            fail(std::string("no ") + end);
        }
        m_at = found + std::strlen(end);
    }
    void skipSpace() {
        while (m_at < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_at]))) {
            ++m_at;
        }
    }
    // Declarations, document types and comments between elements.
    void skipMisc() {
        for (;;) {
            skipSpace();
            if (startsWith("<?")) {
                skipPast("?>");
            } else if (startsWith("<!--")) {
                skipPast("-->");
            } else if (startsWith("<!")) {
                skipPast(">");
            } else {
                return;
            }
        }
    }
    std::string name() {
        const std::size_t start = m_at;
        while (m_at < m_text.size() && (std::isalnum(static_cast<unsigned char>(m_text[m_at])) ||
                                        std::strchr("_-.:", m_text[m_at]) != nullptr)) {
            ++m_at;
        }
        if (m_at == start) {
            fail("a name expected");
        }
        return m_text.substr(start, m_at - start);
    }
    std::string decoded(const std::string& raw) const {
        std::string out;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] != '&') {
                out += raw[i];
                continue;
            }
            const std::size_t end = raw.find(';', i);
            if (end == std::string::npos) {
                fail("an unfinished entity");
            }
            const std::string entity = raw.substr(i + 1, end - i - 1);
            static const std::map<std::string, char> named = {
                {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
            if (const auto found = named.find(entity); found != named.end()) {
                out += found->second;
            } else if (entity.size() > 1 && entity[0] == '#') {
                const bool hex = entity[1] == 'x';
                appendUtf8(out, std::stoul(entity.substr(hex ? 2 : 1), nullptr, hex ? 16 : 10));
            } else {
                fail("an unknown entity &" + entity + ";");
            }
            i = end;
        }
        return out;
    }
    // One byte below 0x80, two below 0x800, three below 0x10000, four above; e.g. 233 gives 0xC0|3
    // then 0x80|0x29.
    static void appendUtf8(std::string& out, unsigned long c) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    Element element() {
        if (!startsWith("<")) {
            fail("an element expected");
        }
        ++m_at;
        Element e;
        e.Tag = name();
        for (;;) {
            skipSpace();
            if (startsWith("/>")) {
                m_at += 2;
                return e;
            }
            if (startsWith(">")) {
                ++m_at;
                break;
            }
            const std::string attribute = name();
            skipSpace();
            if (!startsWith("=")) {
                fail("= expected");
            }
            ++m_at;
            skipSpace();
            const char quote = m_at < m_text.size() ? m_text[m_at] : '\0';
            if (quote != '"' && quote != '\'') {
                fail("a quoted value expected");
            }
            // The value ends at the next quote of the same kind, so the other kind may appear
            // inside it.
            const std::size_t end = m_text.find(quote, m_at + 1);
            if (end == std::string::npos) {
                fail("an unfinished value");
            }
            e.Attributes[attribute] = decoded(m_text.substr(m_at + 1, end - m_at - 1));
            m_at = end + 1;
        }
        // Text runs between children are decoded and appended to Text, so "a<b/>c" gives Text "ac"
        // and one child b.
        for (;;) {
            const std::size_t next = m_text.find('<', m_at);
            if (next == std::string::npos) {
                fail("no end of <" + e.Tag + ">");
            }
            e.Text += decoded(m_text.substr(m_at, next - m_at));
            m_at = next;
            if (startsWith("<!--")) {
                skipPast("-->");
            } else if (startsWith("</")) {
                m_at += 2;
                if (name() != e.Tag) {
                    fail("</" + e.Tag + "> expected");
                }
                skipSpace();
                if (!startsWith(">")) {
                    fail("> expected");
                }
                ++m_at;
                return e;
            } else {
                e.Children.push_back(element());
            }
        }
    }

    // Held by reference: the text must outlive the reader; ReadStoredLayout uses it within one
    // expression.
    const std::string& m_text;
    std::size_t m_at = 0;
};

// Strips space, tab, CR and LF from both ends: " 12\n" gives "12"; an all-blank text gives an
// empty one.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// A missing attribute and an empty one both give an empty string.
std::string attribute(const Element& e, const std::string& name) {
    const auto found = e.Attributes.find(name);
    return found == e.Attributes.end() ? std::string() : found->second;
}

// A property's value: a plain one as its text; a compound one part by part.
void readProperty(const Element& property, std::map<std::string, std::string>& into) {
    const std::string name = attribute(property, "name");
    for (const Element& value : property.Children) {
        // A plain value such as <string> keeps its text untrimmed; if several values follow, the
        // last one wins.
        if (value.Children.empty()) {
            into[name] = value.Text;
            continue;
        }
        // E.g. <rect><x>10</x><width>800</width></rect> under "geometry" gives "geometry.x" = "10"
        // and "geometry.width" = "800", the keys Geometry() reads.
        for (const Element& part : value.Children) {
            into[name + "." + part.Tag] = trimmed(part.Text);
        }
        if (const std::string own = trimmed(value.Text); !own.empty()) {
            into[name] = own;
        }
    }
}

void readChildren(const Element& e, TStoredWidget& into);

TStoredWidget readWidget(const Element& e) {
    TStoredWidget widget;
    widget.Class = attribute(e, "class");
    widget.Name = attribute(e, "name");
    readChildren(e, widget);
    return widget;
}

// A widget's properties, attributes and children, those inside its layouts among them.
void readChildren(const Element& e, TStoredWidget& into) {
    for (const Element& child : e.Children) {
        if (child.Tag == "property") {
            readProperty(child, into.Properties);
        } else if (child.Tag == "attribute") {
            std::map<std::string, std::string> value;
            readProperty(child, value);
            into.Attributes.insert(value.begin(), value.end());
        } else if (child.Tag == "widget") {
            into.Children.push_back(readWidget(child));
        } else if (child.Tag == "layout" || child.Tag == "item") {
            readChildren(child, into);
        }
    }
}

// The declarations of one selector in a style sheet: "a { p: v; }" or bare "p: v;".
std::map<std::string, std::string> declarations(const std::string& sheet,
                                                const std::string& selector) {
    std::string body;
    // A sheet without braces is one bare declaration list, matched only by the empty selector.
    if (sheet.find('{') == std::string::npos) {
        if (!selector.empty()) {
            return {};
        }
        body = sheet;
    } else {
        std::size_t at = 0;
        while (at < sheet.size()) {
            const std::size_t open = sheet.find('{', at);
            // Once no '{' remains, open is npos, the search from it gives npos too, and the scan
            // ends.
            const std::size_t close = sheet.find('}', open);
            if (open == std::string::npos || close == std::string::npos) {
                break;
            }
            // The text before '{' must equal the selector exactly once trimmed; every matching
            // block is appended, so a later declaration overrides an earlier one.
            if (trimmed(sheet.substr(at, open - at)) == selector) {
                body += sheet.substr(open + 1, close - open - 1) + ";";
            }
            at = close + 1;
        }
    }
    std::map<std::string, std::string> out;
    std::size_t at = 0;
    while (at < body.size()) {
        std::size_t end = body.find(';', at);
        end = end == std::string::npos ? body.size() : end;
        const std::string declaration = body.substr(at, end - at);
        // Split at the first colon, so a value may hold colons; "QLabel { color: #445566 }" for
        // "QLabel" gives color = "#445566".
        if (const std::size_t colon = declaration.find(':'); colon != std::string::npos) {
            out[trimmed(declaration.substr(0, colon))] = trimmed(declaration.substr(colon + 1));
        }
        at = end + 1;
    }
    return out;
}

}  // namespace

// Depth first, this widget before its children; with duplicate names the first in document order
// is returned.
const TStoredWidget* TStoredWidget::find(const std::string& name) const {
    if (Name == name) {
        return this;
    }
    for (const TStoredWidget& child : Children) {
        if (const TStoredWidget* found = child.find(name)) {
            return found;
        }
    }
    return nullptr;
}

const TStoredWidget& TStoredWidget::Widget(const std::string& name) const {
    const TStoredWidget* found = find(name);
    if (!found) {
        throw Exception("Stored layout: no widget " + name);
    }
    return *found;
}

std::vector<const TStoredWidget*> TStoredWidget::WidgetsOfClass(const std::string& cls) const {
    std::vector<const TStoredWidget*> found;
    for (const TStoredWidget& child : Children) {
        if (child.Class == cls) {
            found.push_back(&child);
        }
        const std::vector<const TStoredWidget*> below = child.WidgetsOfClass(cls);
        found.insert(found.end(), below.begin(), below.end());
    }
    return found;
}

std::string TStoredWidget::Text(const std::string& property, const std::string& otherwise) const {
    const auto found = Properties.find(property);
    return found == Properties.end() ? otherwise : found->second;
}

int TStoredWidget::Number(const std::string& property, int otherwise) const {
    const auto found = Properties.find(property);
    if (found == Properties.end()) {
        return otherwise;
    }
    try {
        // std::stoi reads a leading number and ignores the rest, so "12px" gives 12; no number, or
        // one beyond int, becomes the Exception below.
        return std::stoi(found->second);
    } catch (const std::exception&) {
        throw Exception("Stored layout: " + Name + "." + property + " is no number");
    }
}

TStoredRect TStoredWidget::Geometry() const {
    return {Number("geometry.x"), Number("geometry.y"), Number("geometry.width"),
            Number("geometry.height")};
}

std::uint32_t TStoredWidget::StyleColour(const std::string& selector, const std::string& property,
                                         std::uint32_t otherwise) const {
    const std::map<std::string, std::string> found = declarations(Text("styleSheet"), selector);
    const auto value = found.find(property);
    if (value == found.end()) {
        return otherwise;
    }
    // The six characters after the first '#' are read as hex: "#1E1E1E" gives 0x1E1E1E; no '#', or
    // fewer than six characters after it, gives otherwise.
    const std::size_t hash = value->second.find('#');
    if (hash == std::string::npos || value->second.size() < hash + 7) {
        return otherwise;
    }
    return static_cast<std::uint32_t>(std::stoul(value->second.substr(hash + 1, 6), nullptr, 16));
}

// The root's own tag is not checked; its first widget child is the window and any later ones are
// ignored.
TStoredWidget ReadStoredLayout(const std::string& designerText) {
    const Element ui = XmlReader(designerText).Document();
    for (const Element& child : ui.Children) {
        if (child.Tag == "widget") {
            return readWidget(child);
        }
    }
    throw Exception("Stored layout: no window in it");
}

const TStoredWidget& AnaFormLayout() {
    // Parsed once on the first call; if parsing throws, the static stays uninitialised and the
    // next call parses again.
    static const TStoredWidget layout = ReadStoredLayout(kAnaFormLayoutText);
    return layout;
}

std::string StoredPictureName(const std::string& storedPath) {
    // After the last '/' or ':' (npos + 1 wraps to 0 when there is none), up to the first '.', in
    // upper case: ":/img/back.png" gives "BACK".
    std::string name = storedPath.substr(storedPath.find_last_of("/:") + 1);
    name = name.substr(0, name.find('.'));
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return name;
}
