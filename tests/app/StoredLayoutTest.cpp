// The stored layout as the Win32 face reads it, against the window Qt builds from the same
// file, and the reader on its own; the background-fitting rule both faces share.
#include <gtest/gtest.h>

#include <QLabel>
#include <QSplitter>
#include <QTabWidget>
#include <QToolButton>

#include "app/BackgroundFit.h"
#include "app/StoredLayout.h"
#include "app/qt/AnaForm.h"
#include "runtime/Exception.h"
#include "serial/qt/CPortCtl.h"
#include "ui_AnaForm.h"

namespace {

// Checks the stored layout against the TAnaForm that Qt builds, widget by widget.
TEST(StoredLayout, ReadsWhatQtBuildsFromTheSameFile) {
    TAnaForm form;
    const TStoredWidget& stored = AnaFormLayout();
    EXPECT_EQ(stored.Name, form.objectName().toStdString());
    EXPECT_EQ(stored.Text("windowTitle"), form.windowTitle().toStdString());
    EXPECT_EQ(stored.Text("font.family"), form.font().family().toStdString());
    EXPECT_EQ(stored.Number("fontPixelSize"), form.font().pixelSize());

    // Every stored widget as Qt built it: where it was placed, its font, a lamp's binding.
    int placed = 0;
    // Flattens the tree breadth-first. The loop indexes rather than iterates because push_back can
    // reallocate all; the pointers stay valid since no Children vector is changed.
    std::vector<const TStoredWidget*> all = {&stored};
    for (std::size_t i = 0; i < all.size(); ++i) {
        for (const TStoredWidget& child : all[i]->Children) {
            all.push_back(&child);
        }
    }
    for (const TStoredWidget* w : all) {
        // findChild searches only descendants, so the root is matched to the form itself.
        QWidget* widget =
            w == &stored ? &form : form.findChild<QWidget*>(QString::fromStdString(w->Name));
        ASSERT_NE(widget, nullptr) << w->Name;
        // The root is left out, so placed counts only child widgets that have a stored geometry.
        if (w->Has("geometry.x") && w != &stored) {
            const TStoredRect r = w->Geometry();
            EXPECT_EQ(QRect(r.Left, r.Top, r.Width, r.Height), widget->geometry()) << w->Name;
            ++placed;
        }
        if (w->Has("fontPixelSize")) {
            EXPECT_EQ(w->Number("fontPixelSize"), widget->font().pixelSize()) << w->Name;
            EXPECT_EQ(w->Text("font.family"), widget->font().family().toStdString()) << w->Name;
        }
        // Only these properties are compared, and only on widgets whose stored entry has them.
        for (const char* property :
             {"LedSignal", "Kind", "ComPort", "upperPaneHeight", "lowerPaneHeight"}) {
            if (w->Has(property)) {
                EXPECT_EQ(w->Text(property), widget->property(property).toString().toStdString())
                    << w->Name << "." << property;
            }
        }
    }
    EXPECT_EQ(placed, 5);  // two labels, two lamps, the button
    const std::vector<const TStoredWidget*> lamps = stored.WidgetsOfClass("TComLed");
    ASSERT_EQ(lamps.size(), 2u);
    EXPECT_EQ(lamps[0]->Name, "ComLed2");
    EXPECT_EQ(StoredPictureName(lamps[0]->Text("GlyphOn")), "PLUG_ON");
    EXPECT_EQ(StoredPictureName(lamps[1]->Text("GlyphOff")), "KAPALI");

    const Ui::TAnaForm& ui = form.Controls();
    const TStoredWidget& pages = stored.Widget("RzPageControl1");
    // Stored page children are in tab order, so child i carries the title of tab i.
    ASSERT_EQ(static_cast<int>(pages.Children.size()), ui.RzPageControl1->count());
    for (int i = 0; i < ui.RzPageControl1->count(); ++i) {
        EXPECT_EQ(pages.Children[static_cast<std::size_t>(i)].Attributes.at("title"),
                  ui.RzPageControl1->tabText(i).toStdString());
    }
    EXPECT_EQ(stored.Widget("lbl1").Text("text"), ui.lbl1->text().toStdString());
    EXPECT_EQ(stored.Widget("rzspltr1").Number("handleWidth"), ui.rzspltr1->handleWidth());
    const TStoredWidget& button = stored.Widget("RzBitBtn1");
    EXPECT_EQ(StoredPictureName(button.Text("icon.normaloff")), "DOCUMENT");
    EXPECT_EQ(StoredPictureName(button.Text("icon.disabledoff")), "DOCUMENT_DISABLED");
    EXPECT_EQ(button.Number("iconSize.width"), ui.RzBitBtn1->iconSize().width());
    // The third argument is what StyleColour returns when the rule or property is absent; the
    // colours are 0xRRGGBB.
    EXPECT_EQ(button.StyleColour("QToolButton", "border", 0), 0x003C74u);
    EXPECT_EQ(button.StyleColour("QToolButton:hover", "border-color", 0), 0xF09B14u);
    EXPECT_EQ(button.StyleColour("QToolButton:pressed", "background-color", 0), 0xE3E3DBu);
    const TStoredWidget& host = stored.Widget("HostEkrani");
    // A fallback of 1 where black is expected proves the value was actually found, not defaulted.
    EXPECT_EQ(host.StyleColour("QTextEdit", "background-color", 1), 0x000000u);
    EXPECT_EQ(host.StyleColour("QTextEdit", "color", 0), 0xFFFFFFu);
    // An empty selector matches a style sheet written without one.
    EXPECT_EQ(stored.Widget("lbl2").StyleColour("", "color", 1), 0x000000u);
}

// Exercises the reader on entities, character references, a comment, DOCTYPE, single-quoted
// attributes, an iconset and a self-closed widget, then on malformed input.
TEST(StoredLayout, TheReaderTakesWhatADesignerFileHoldsAndRefusesBrokenText) {
    const TStoredWidget w = ReadStoredLayout(R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE ui>
<ui version="4.0">
 <!-- a comment -->
 <widget class="QWidget" name="Top">
  <property name="windowTitle"><string>A &amp; B &lt;&#x131;&#305;&gt;</string></property>
  <property name="geometry"><rect><x>1</x><y>2</y><width>3</width><height>4</height></rect></property>
  <property name="styleSheet"><string notr="true">color: #0a0B0c;</string></property>
  <layout class="QVBoxLayout" name="l">
   <item>
    <widget class="QLabel" name='Inner'>
     <attribute name="title"><string>T</string></attribute>
     <property name="icon"><iconset><normaloff>:/a/x.png</normaloff>:/a/x.png</iconset></property>
    </widget>
   </item>
  </layout>
  <widget class="QLabel" name="Empty"/>
 </widget>
</ui>)");
    // Hex and decimal references name the same character, each written as two UTF-8 bytes.
    EXPECT_EQ(w.Text("windowTitle"), "A & B <\xC4\xB1\xC4\xB1>");
    EXPECT_EQ(w.Geometry().Height, 4);
    // Hex digits of either case are accepted.
    EXPECT_EQ(w.StyleColour("", "color", 0), 0x0A0B0Cu);
    // The sheet has no QLabel rule, and the bare rule has no background, so both give the
    // fallback.
    EXPECT_EQ(w.StyleColour("QLabel", "color", 7), 7u);
    EXPECT_EQ(w.StyleColour("", "background", 7), 7u);
    ASSERT_EQ(w.Children.size(), 2u);
    EXPECT_EQ(w.Widget("Inner").Attributes.at("title"), "T");
    EXPECT_EQ(w.Widget("Inner").Text("icon.normaloff"), ":/a/x.png");
    // The iconset's own text is stored as icon, and its normaloff child as icon.normaloff.
    EXPECT_EQ(w.Widget("Inner").Text("icon"), ":/a/x.png");
    EXPECT_EQ(w.Widget("Empty").Class, "QLabel");
    EXPECT_EQ(w.Text("missing", "x"), "x");
    EXPECT_THROW(w.Widget("Nobody"), Exception);

    // Each must throw: empty text, an unclosed element, a mismatched close, an unquoted attribute,
    // an unknown entity, trailing text, and a property outside any widget.
    for (const char* broken :
         {"", "<ui>", "<ui><widget name=\"a\"></ui>", "<ui a=b></ui>", "<ui>&nope;</ui>",
          "<ui></ui>trailing", "<ui><property name=\"x\"><number>1</number></property></ui>"}) {
        EXPECT_THROW(ReadStoredLayout(broken), Exception) << broken;
    }
    // Number on a property that holds a string throws rather than converting.
    EXPECT_THROW(ReadStoredLayout(R"(<ui><widget name="w"><property name="n"><string>x</string>
                 </property></widget></ui>)")
                     .Number("n"),
                 Exception);
}

// A zero page dimension gives None; a page no larger than the shown copy in both dimensions uses
// ShownCopy; anything else, including any copy of 0x0, uses Picture.
TEST(BackgroundFit, APageNoLargerThanTheShownCopyIsFittedFromItAnyOtherFromThePicture) {
    struct Case {
        TPictureSize page;
        TPictureSize copy;
        TBackgroundSource source;
    } cases[] = {
        {{0, 300}, {451, 365}, TBackgroundSource::None},
        {{451, 0}, {451, 365}, TBackgroundSource::None},
        {{451, 365}, {451, 365}, TBackgroundSource::ShownCopy},
        {{200, 100}, {451, 365}, TBackgroundSource::ShownCopy},
        {{452, 365}, {451, 365}, TBackgroundSource::Picture},
        {{451, 366}, {451, 365}, TBackgroundSource::Picture},
        {{100, 100}, {0, 0}, TBackgroundSource::Picture},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BackgroundSourceFor(c.page, c.copy), c.source)
            << c.page.Width << "x" << c.page.Height << " from " << c.copy.Width << "x"
            << c.copy.Height;
    }
}

}  // namespace
