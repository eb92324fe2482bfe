// Where the window's controls are, at the first size and after the user enlarged the window.
#include <QActionGroup>
#include <QApplication>
#include <algorithm>
#include <map>
#include <utility>
#include <vector>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "compression_menu.h"
#include "control_table.h"
#include "dialog_fixture.h"
#include "dialog_units.h"
#include "dynamic_layout.h"
#include "log_pane.h"
#include "main_controls.h"
#include "test_registry.h"

namespace velbrook::test {

// The controls as a user sees them: pieces that must not cover one another, each with the
// controls that sit inside it.
struct Piece {
  // The object name, used both to find the widget and to name it in a failure message.
  const char* Name;
  // These must lie within the piece's rectangle and not cover each other. Only geometry is
  // checked, so they need not be its child widgets.
  std::vector<const char*> Inside;
};

// Only controls listed here are measured before and after the resize. A name used in the later
// comparisons must be in this table, or first.at() throws.
const Piece Pieces[] = {
    {"BannerBackground", {"Banner", "MoreInfoButton"}},
    {"BannerLine", {}},
    {"TaskFrame", {"SourceLabel", "SourceBox", "SourceMenuButton", "TargetLabel", "TargetBox", "TargetMenuButton"}},
    {"LogFrame", {"LogPane"}},
    {"CopiedFrame", {"CopiedText"}},
    {"SpeedFrame", {"SpeedText"}},
    {"ProgressBar", {}},
    {"StartButton", {}},
    {"CancelButton", {}},
};

// Where a control is, in the dialog's own coordinates, whichever widget holds it.
QRect PlaceInDialog(const QWidget& dialog, const QWidget& control) {
  // mapTo() adds up the offsets of the parents in between, so the control must be a descendant of
  // the dialog. Without it, controls held by different parents could not be compared.
  return QRect(control.mapTo(&dialog, QPoint(0, 0)), control.size());
}

// Controls that would cover part of each other, named for the failure message.
QString Overlaps(const QWidget& dialog, const std::vector<const char*>& names) {
  // Every name must belong to an existing widget, since the pointers are used unchecked; the
  // callers verify that first. Starting b after a compares each pair once and never a control with
  // itself. Neighbours that only touch pass: a 10 pixel wide control at x 0 ends at pixel 9, so
  // one starting at x 10 shares nothing with it.
  QString found;
  for (std::size_t a = 0; a < names.size(); ++a) {
    for (std::size_t b = a + 1; b < names.size(); ++b) {
      const QWidget* first = dialog.findChild<QWidget*>(names[a]);
      const QWidget* second = dialog.findChild<QWidget*>(names[b]);
      if (!first->isVisible() || !second->isVisible()) continue;
      if (PlaceInDialog(dialog, *first).intersects(PlaceInDialog(dialog, *second))) {
        found += QStringLiteral("%1 covers %2; ").arg(names[a], names[b]);
      }
    }
  }
  return found;
}

class LayoutTest : public QObject {
  Q_OBJECT

 private slots:
  void dialogUnitsFollowTheFont_data() {
    QTest::addColumn<int>("charWidth");
    QTest::addColumn<int>("charHeight");
    QTest::addColumn<QRect>("units");
    QTest::addColumn<QRect>("pixels");
    // A 6 x 13 font: the classic dialog font at 96 dots per inch.
    QTest::newRow("whole window, small font") << 6 << 13 << QRect(0, 0, 352, 206) << QRect(0, 0, 528, 335);
    // Horizontal units are quarters of the character width and vertical ones eighths of its
    // height. Here x is 1 * 6 / 4 = 1.5, giving 2, and the width is 3 * 6 / 4 = 4.5, giving 5. The
    // width is scaled by itself: taken from the rounded edges it would be 6 - 2 = 4.
    QTest::newRow("halves round up") << 6 << 13 << QRect(1, 1, 3, 5) << QRect(2, 2, 5, 8);
    // 9 * 7 / 4 = 15.75 gives 16, and 36 * 17 / 8 = 76.5 gives 77; the width and height come out
    // whole, at 588 and 119.
    QTest::newRow("larger font") << 7 << 17 << QRect(9, 36, 336, 56) << QRect(16, 77, 588, 119);
  }
  void dialogUnitsFollowTheFont() {
    QFETCH(int, charWidth);
    QFETCH(int, charHeight);
    QFETCH(QRect, units);
    QFETCH(QRect, pixels);
    const ui::DialogUnits converter(charWidth, charHeight);
    QCOMPARE(converter.ToPixels({units.x(), units.y(), units.width(), units.height()}), pixels);
  }

  void controlsInsideTheWindowWithoutCoveringEachOther_data() { GrowthRows(); }
  void controlsInsideTheWindowWithoutCoveringEachOther() {
    QFETCH(QSize, growth);
    DialogFixture fixture;
    CVelbrookDialog& dialog = fixture.Dialog();
    dialog.show();
    const ui::DialogUnits units(dialog.font());
    // The first size comes from the font the dialog really has, so the test holds on a machine
    // with other fonts.
    QCOMPARE(dialog.size(), units.ToPixels(ui::MainDialogArea).size());
    // A missing control gives an empty rectangle instead of a crash; the existence checks further
    // down then report it by name.
    const auto placeOf = [&dialog](const char* name) {
      const QWidget* control = dialog.findChild<QWidget*>(name);
      return control ? PlaceInDialog(dialog, *control) : QRect();
    };
    // Taken before the resize, as the base for every comparison of growth below.
    const std::map<QString, QRect> first = [&] {
      std::map<QString, QRect> places;
      for (const Piece& piece : Pieces) {
        places[piece.Name] = placeOf(piece.Name);
        for (const char* name : piece.Inside) places[name] = placeOf(name);
      }
      return places;
    }();

    dialog.resize(dialog.size() + growth);
    // Growth is counted from the smallest allowed size, so this also requires the window to have
    // opened at exactly that size.
    QCOMPARE(dialog.size(), dialog.MinTrackSize() + growth);
    const QStatusBar* status = dialog.StatusBar();
    // Every control is inside the window and above the status bar, and every control that
    // belongs to a frame or the banner is inside it.
    std::vector<const char*> pieceNames;
    for (const Piece& piece : Pieces) {
      // Collected for the check after the loop, by which time each piece is known to exist, as
      // Overlaps() needs.
      pieceNames.push_back(piece.Name);
      QVERIFY2(dialog.findChild<QWidget*>(piece.Name), piece.Name);
      const QRect outer = placeOf(piece.Name);
      QVERIFY2(dialog.rect().contains(outer), piece.Name);
      // bottom() is the last pixel row of the piece, so a piece may end on the row just above the
      // status bar.
      QVERIFY2(outer.bottom() < status->y(), piece.Name);
      for (const char* name : piece.Inside) {
        QVERIFY2(dialog.findChild<QWidget*>(name), name);
        QVERIFY2(outer.contains(placeOf(name)), qPrintable(QStringLiteral("%1 outside %2").arg(name, piece.Name)));
      }
      const QString covered = Overlaps(dialog, piece.Inside);
      QVERIFY2(covered.isEmpty(), qPrintable(covered));
    }
    const QString covered = Overlaps(dialog, pieceNames);
    QVERIFY2(covered.isEmpty(), qPrintable(covered));

    // The log and the path boxes take the room the user gave; the buttons stay in the
    // bottom-right corner and the value boxes at the right edge.
    QCOMPARE(placeOf("LogPane").size(), first.at("LogPane").size() + growth);
    // Only the width is compared, and each takes the whole extra width, not a share of it.
    for (const char* box : {"SourceBox", "TargetBox", "ProgressBar"}) {
      QCOMPARE(placeOf(box).width(), first.at(box).width() + growth.width());
    }
    for (const char* button : {"StartButton", "CancelButton"}) {
      // translated() keeps the size, so the buttons must move without stretching. A growth of 33 x
      // 17 moves them exactly 33 right and 17 down.
      QCOMPARE(placeOf(button), first.at(button).translated(growth.width(), growth.height()));
    }
    for (const char* value : {"CopiedText", "SpeedText", "SourceMenuButton", "TargetMenuButton", "MoreInfoButton"}) {
      // These follow the right edge only; extra height must not move them.
      QCOMPARE(placeOf(value), first.at(value).translated(growth.width(), 0));
    }
    // The labels are wide enough for their text, beside their boxes and stop before them.
    for (const auto& [name, box] : {std::pair{"SourceLabel", "SourceBox"}, std::pair{"TargetLabel", "TargetBox"}}) {
      const auto* label = dialog.findChild<QLabel*>(name);
      QVERIFY(label->width() >= label->sizeHint().width());
      // geometry() and x() are relative to the parent, so this relies on the label and its box
      // having the same one. The next check uses dialog coordinates instead.
      QVERIFY(label->geometry().right() < dialog.findChild<QWidget*>(box)->x());
      QVERIFY(placeOf(name).top() >= placeOf(box).top() && placeOf(name).bottom() <= placeOf(box).bottom());
    }
    // The banner picture keeps its own 320 x 32 pixels.
    QCOMPARE(dialog.findChild<QWidget*>("Banner")->size(), QSize(320, 32));
    // The status bar runs along the whole bottom edge.
    QCOMPARE(status->geometry().bottom(), dialog.height() - 1);
    QCOMPARE(status->x(), 0);
    QCOMPARE(status->width(), dialog.width());
  }

  void neverSmallerThanTheFirstSize_data() {
    // Each row asks for less than the first size in at least one direction.
    QTest::addColumn<QSize>("change");
    QTest::newRow("narrower and lower") << QSize(-80, -60);
    QTest::newRow("narrower only") << QSize(-80, 40);
    QTest::newRow("lower only") << QSize(90, -1);
  }
  void neverSmallerThanTheFirstSize() {
    QFETCH(QSize, change);
    DialogFixture fixture;
    CVelbrookDialog& dialog = fixture.Dialog();
    dialog.show();
    const QSize first = dialog.size();
    dialog.resize(first + change);
    // Each direction is limited separately: a change of -80 x 40 keeps the first width but still
    // adds 40 to the height.
    QCOMPARE(dialog.size(), first.expandedTo(first + change));
    QCOMPARE(dialog.minimumSize(), first);
  }

  void tabOrderRunsFromTheSourceBoxToTheMenuButtons() {
    DialogFixture fixture;
    const ui::MainControls& controls = fixture.Controls();
    const QList<QWidget*> wanted{controls.SourceBox,    controls.TargetBox,      controls.StartButton,
                                 controls.CancelButton, controls.Log,            controls.MoreInfoButton,
                                 controls.SourceMenuButton, controls.TargetMenuButton};
    QList<QWidget*> chain;
    QWidget* widget = controls.SourceBox;
    do {
      // The focus chain also holds widgets that Tab skips, such as labels, so only those that
      // accept Tab are kept.
      if (widget->focusPolicy() & Qt::TabFocus) chain.append(widget);
      // The chain is a ring. The walk ends back at the source box or once it has as many stops as
      // are wanted.
      widget = widget->nextInFocusChain();
    } while (widget != controls.SourceBox && chain.size() < wanted.size());
    QCOMPARE(chain, wanted);
  }

  void firstFocusOnTheSourceBox() {
    DialogFixture fixture;
    // A widget has the application's focus only while its window is active, so merely showing the
    // dialog would not be enough.
    QVERIFY(fixture.ShowActive());
    QCOMPARE(QApplication::focusWidget(), fixture.Controls().SourceBox);
  }

  void valueAndPathFonts() {
    DialogFixture fixture;
    const ui::MainControls& controls = fixture.Controls();
    for (const QWidget* box : {static_cast<QWidget*>(controls.SourceBox), static_cast<QWidget*>(controls.TargetBox)}) {
      // pixelSize() is -1 for a font set in points, so this also requires the size to be given in
      // pixels.
      QCOMPARE(box->font().pixelSize(), ui::EditFontPixels);
    }
    for (const QWidget* value : {static_cast<QWidget*>(controls.CopiedText), static_cast<QWidget*>(controls.SpeedText)}) {
      QCOMPARE(value->font().pixelSize(), ui::ValueFontPixels);
    }
  }

  void captionNamesTheVersion() {
    DialogFixture fixture;
    // The version macro must be a string literal, because it is joined to the text at compile
    // time.
    QCOMPARE(fixture.Dialog().windowTitle(), QStringLiteral("Velbrook Free " VELBROOK_VERSION));
    QVERIFY(!fixture.Dialog().windowIcon().isNull());
  }

  void aClickAnywhereOnAMenuButtonOpensItsMenu_data() {
    QTest::addColumn<QString>("button");
    // The click position as a fraction of the button's width, so that it fits any font. The right
    // edge matters because a split tool button would have its arrow there and treat the rest as a
    // plain click.
    QTest::addColumn<double>("across");
    QTest::newRow("source, left") << "SourceMenuButton" << 0.15;
    QTest::newRow("source, right edge") << "SourceMenuButton" << 0.92;
    QTest::newRow("target, middle") << "TargetMenuButton" << 0.5;
    QTest::newRow("target, right edge") << "TargetMenuButton" << 0.92;
  }
  void aClickAnywhereOnAMenuButtonOpensItsMenu() {
    QFETCH(QString, button);
    QFETCH(double, across);
    DialogFixture fixture;
    QVERIFY(fixture.ShowActive());
    auto* menuButton = fixture.Dialog().findChild<QToolButton*>(button);
    QMenu* opened = nullptr;
    // The menu runs its own loop: look at it from inside, then close it.
    QTimer::singleShot(0, [&] {
      opened = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (opened) opened->close();
    });
    // The timer is set before this click because the click may not return until the menu has
    // closed.
    QTest::mouseClick(menuButton, Qt::LeftButton, {},
                      QPoint(int(menuButton->width() * across), menuButton->height() / 2));
    QTRY_VERIFY(opened != nullptr);
    // Comparing with the button's own menu catches a button that opens the other one's.
    QCOMPARE(opened, menuButton->menu());
  }

  void menusHoldTheirCommands() {
    DialogFixture fixture;
    const auto texts = [](const QMenu* menu) {
      QStringList result;
      // Separators become "-", so the comparisons below cover the grouping and order of the items
      // as well as their texts.
      for (const QAction* item : menu->actions()) result << (item->isSeparator() ? QStringLiteral("-") : item->text());
      return result;
    };
    QCOMPARE(texts(fixture.Dialog().SourceMenu()), (QStringList{"Source Disk", "Open Image"}));
    QCOMPARE(texts(fixture.Dialog().TargetMenu()), (QStringList{"Target Disk", "Save Image", "Compression", "-", "Verify", "SHA-256 Checksum"}));
    QCOMPARE(texts(fixture.Dialog().CompressionMenu()),
             (QStringList{"Enabled", "-", "Gzip", "Bzip2", "Zlib", "Zstd", "Xz", "-", "Level 1", "Level 2", "Level 3",
                          "Level 4", "Level 5", "Level 6", "Level 7", "Level 8", "Level 9"}));
  }

  void compressionItemsKeepTheirNumbersAndGroups() {
    DialogFixture fixture;
    // The numbers are what logs and bug reports name: they never change.
    const std::map<QString, int> ids = {
        {"Enabled", 32804}, {"Gzip", 32806},    {"Bzip2", 32807},   {"Zlib", 32808},    {"Zstd", 32819},
        {"Xz", 32820},      {"Level 1", 32810}, {"Level 5", 32814}, {"Level 9", 32818},
    };
    std::map<QString, const QAction*> items;
    for (const QAction* item : fixture.Dialog().CompressionMenu()->actions()) items[item->text()] = item;
    for (const auto& [text, id] : ids) {
      // Checked before the lookup, since operator[] would insert a null action for a missing text
      // and the next line would use it.
      QVERIFY2(items.count(text) == 1, qPrintable(text));
      // The levels are numbered in sequence: Level 5 is 32810 + 4 = 32814. Zstd and Xz come after
      // Level 9, so a compressor's number does not follow from its place in the menu.
      QCOMPARE(items[text]->data().toInt(), id);
    }
    // The compressors are one set of radio items, apart from the levels.
    const QActionGroup* types = items["Gzip"]->actionGroup();
    // In an exclusive group, checking one item unchecks the others. If the levels shared it,
    // choosing a level would clear the compressor.
    QVERIFY(types != nullptr && types->isExclusive());
    for (const char* text : {"Bzip2", "Zlib", "Zstd", "Xz"}) QCOMPARE(items[text]->actionGroup(), types);
    QVERIFY(items["Level 1"]->actionGroup() != types);
  }

 private:
  // Kept out of the slots, because Qt Test would run a private slot as a test of its own. It may
  // be called only from a _data function, where adding columns and rows is allowed.
  static void GrowthRows() {
    QTest::addColumn<QSize>("growth");
    QTest::newRow("first size") << QSize(0, 0);
    QTest::newRow("wider and taller") << QSize(200, 150);
    QTest::newRow("odd growth, rounded down") << QSize(33, 17);
    QTest::newRow("taller only") << QSize(0, 99);
  }
};

}  // namespace velbrook::test

using velbrook::test::LayoutTest;
// The class is declared in a source file, so its moc output is included below for Q_OBJECT to
// link.
VELBROOK_UI_TEST(LayoutTest);
#include "layout_test.moc"
