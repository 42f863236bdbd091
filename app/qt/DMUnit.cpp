/*
 * Applies a named skin to the whole application. TDM builds one TSkinController and sets it to
 * "Black". SetSkinName looks the name up with FindSkin and, when it is found, switches to the
 * Fusion style, then installs a palette built from the skin's colours and a style sheet for tabs,
 * page border and splitter. An unknown name is still stored, but nothing on screen changes.
 */
#include "app/qt/DMUnit.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>
#include <cstdint>

#include "app/Skin.h"

namespace {

// fromRgb ignores the top byte of a QRgb, so a 0xRRGGBB value comes out as an opaque colour.
QColor colour(std::uint32_t rgb) {
    return QColor::fromRgb(static_cast<QRgb>(rgb));
}

// Each setColor without a group sets that role in every colour group; only the four Disabled lines
// below change a single group.
QPalette paletteOf(const TSkin& skin) {
    const QColor window = colour(skin.Window);
    const QColor face = colour(skin.Face);
    const QColor text = colour(skin.Text);
    const QColor dim = colour(skin.DimText);
    const QColor accent = colour(skin.Accent);
    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, colour(skin.Base));
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::ToolTipBase, face);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, dim);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, face);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, accent);
    p.setColor(QPalette::Highlight, accent);
    p.setColor(QPalette::HighlightedText, colour(skin.AccentText));
    p.setColor(QPalette::Link, accent);
    p.setColor(QPalette::Light, colour(skin.Light));
    p.setColor(QPalette::Midlight, colour(skin.Midlight));
    p.setColor(QPalette::Mid, colour(skin.Mid));
    p.setColor(QPalette::Dark, colour(skin.Dark));
    p.setColor(QPalette::Shadow, colour(skin.Shadow));
    // A disabled text control is painted in the button face colour.
    p.setColor(QPalette::Disabled, QPalette::Base, face);
    p.setColor(QPalette::Disabled, QPalette::Text, dim);
    p.setColor(QPalette::Disabled, QPalette::WindowText, dim);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, dim);
    return p;
}

// The tabs with the accent bar over the active one, the page border, the splitter bar.
QString styleSheetOf(const TSkin& skin) {
    // name() gives "#rrggbb", the form a style sheet takes.
    const auto hex = [](std::uint32_t rgb) { return colour(rgb).name(); };
    // Placeholders are filled in order: with TabHeight 22, "height: %2px" becomes "height: 22px",
    // and the colour arguments arrive as "#rrggbb".
    return QStringLiteral(R"(
QTabWidget::pane { border: 1px solid %1; top: -1px; }
QTabBar::tab { height: %2px; padding: 0 8px; background: %3; color: %4;
               border: 1px solid %1; border-bottom: none; margin-right: 1px; }
QTabBar::tab:selected { background: %5; border-top: %6px solid %7; }
QTabBar::tab:!selected { margin-top: %8px; }
QSplitter::handle { background: %3; }
QSplitter::handle:hover { background: %9; }
)")
        .arg(hex(skin.Frame), QString::number(skin.TabHeight), hex(skin.Face), hex(skin.Text),
             hex(skin.Window), QString::number(skin.ActiveTabBar), hex(skin.Accent),
             QString::number(skin.InactiveTabDrop), hex(skin.FaceHot));
}

}  // namespace

TSkinController::TSkinController(QObject* parent) : QObject(parent) {}

void TSkinController::SetSkinName(const QString& name) {
    m_skinName = name;
    if (const TSkin* skin = FindSkin(name.toStdString())) {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QApplication::setPalette(paletteOf(*skin));
        qApp->setStyleSheet(styleSheetOf(*skin));
    }
}

// The controller is a child of this object, so Qt deletes it with TDM; the skin is applied here,
// while TDM is being built.
TDM::TDM(QObject* parent) : QObject(parent), m_skin(new TSkinController(this)) {
    setObjectName(QStringLiteral("DM"));
    m_skin->SetSkinName(QStringLiteral("Black"));
}
