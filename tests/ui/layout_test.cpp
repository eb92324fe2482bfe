// Where the window's controls are, at the first size and after the user enlarged the window.
#include <QActionGroup>
#include <QApplication>
#include <algorithm>
#include <map>
#include <tuple>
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

struct ExpectedControl {
  const char* Name;
  ui::DialogRect Rect;
  ui::ResizeShare Share;
};

// Position and size in dialog units, and the share of the window's growth each control follows.
const ExpectedControl ExpectedControls[] = {
    {"TaskFrame", {9, 36, 336, 56}, {0, 0, 100, 0}},
    {"SourceBox", {44, 48, 240, 16}, {0, 0, 100, 0}},
    {"TargetBox", {44, 68, 240, 16}, {0, 0, 100, 0}},
    {"ProgressBar", {9, 171, 231, 12}, {0, 100, 100, 0}},
    {"StartButton", {249, 168, 45, 18}, {100, 100, 0, 0}},
    {"CancelButton", {300, 168, 45, 18}, {100, 100, 0, 0}},
    {"LogFrame", {9, 96, 232, 68}, {0, 0, 100, 100}},
    {"LogPane", {13, 104, 224, 56}, {0, 0, 100, 100}},
    {"CopiedFrame", {249, 96, 96, 32}, {100, 0, 0, 0}},
    {"CopiedText", {253, 108, 88, 16}, {100, 0, 0, 0}},
    {"SpeedFrame", {249, 132, 96, 32}, {100, 0, 0, 0}},
    {"SpeedText", {253, 144, 88, 16}, {100, 0, 0, 0}},
    {"BannerBackground", {0, 0, 352, 30}, {0, 0, 100, 0}},
    {"MoreInfoButton", {291, 9, 48, 12}, {100, 0, 0, 0}},
    {"BannerLine", {0, 30, 352, 1}, {0, 0, 100, 0}},
    {"SourceMenuButton", {288, 48, 52, 16}, {100, 0, 0, 0}},
    {"TargetMenuButton", {288, 68, 52, 16}, {100, 0, 0, 0}},
};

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
    QTest::newRow("halves round up") << 6 << 13 << QRect(1, 1, 3, 5) << QRect(2, 2, 5, 8);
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

  void controlsAtTheirPlaces_data() { GrowthRows(); }
  void controlsAtTheirPlaces() {
    QFETCH(QSize, growth);
    DialogFixture fixture;
    CVelbrookDialog& dialog = fixture.Dialog();
    dialog.show();
    const ui::DialogUnits units(dialog.font());
    QCOMPARE(dialog.size(), units.ToPixels(ui::MainDialogArea).size());

    dialog.resize(dialog.size() + growth);
    QCOMPARE(dialog.size(), dialog.MinTrackSize() + growth);
    for (const ExpectedControl& expected : ExpectedControls) {
      const QWidget* control = dialog.findChild<QWidget*>(expected.Name);
      QVERIFY2(control, expected.Name);
      const QRect first = units.ToPixels(expected.Rect);
      const QRect wanted(first.x() + growth.width() * expected.Share.MoveX / 100,
                         first.y() + growth.height() * expected.Share.MoveY / 100,
                         first.width() + growth.width() * expected.Share.SizeX / 100,
                         first.height() + growth.height() * expected.Share.SizeY / 100);
      QVERIFY2(control->geometry() == wanted, qPrintable(QStringLiteral("%1 at %2,%3 %4x%5, wanted %6,%7 %8x%9")
                                                             .arg(expected.Name)
                                                             .arg(control->x())
                                                             .arg(control->y())
                                                             .arg(control->width())
                                                             .arg(control->height())
                                                             .arg(wanted.x())
                                                             .arg(wanted.y())
                                                             .arg(wanted.width())
                                                             .arg(wanted.height())));
    }
    // The labels are at their places and wide enough for their text, and stop before the boxes.
    for (const auto& [name, rect, box] : {std::tuple{"SourceLabel", ui::DialogRect{16, 52, 22, 8}, "SourceBox"},
                                          std::tuple{"TargetLabel", ui::DialogRect{16, 72, 21, 8}, "TargetBox"}}) {
      const auto* label = dialog.findChild<QLabel*>(name);
      const QRect first = units.ToPixels(rect);
      QCOMPARE(label->pos(), first.topLeft());
      QCOMPARE(label->height(), first.height());
      QVERIFY(label->width() >= std::max(first.width(), label->sizeHint().width()));
      QVERIFY(label->geometry().right() < dialog.findChild<QWidget*>(box)->x());
    }
    // The banner picture keeps its own 320 x 32 pixels at its place.
    const QWidget* banner = dialog.findChild<QWidget*>("Banner");
    QCOMPARE(banner->geometry(), QRect(units.ToPixelsX(8), units.ToPixelsY(4), 320, 32));
    // The status bar runs along the whole bottom edge.
    const QStatusBar* status = dialog.StatusBar();
    QCOMPARE(status->geometry().bottom(), dialog.height() - 1);
    QCOMPARE(status->x(), 0);
    QCOMPARE(status->width(), dialog.width());
    // Nothing but the status bar reaches into it.
    const int statusTop = status->y();
    for (const ExpectedControl& expected : ExpectedControls) {
      QVERIFY2(dialog.findChild<QWidget*>(expected.Name)->geometry().bottom() < statusTop, expected.Name);
    }
  }

  void neverSmallerThanTheFirstSize_data() {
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
    QCOMPARE(dialog.size(), first.expandedTo(first + change));
    QCOMPARE(dialog.minimumSize(), first);
  }

  void tabOrderFollowsTheTable() {
    DialogFixture fixture;
    const ui::MainControls& controls = fixture.Controls();
    const QList<QWidget*> wanted{controls.SourceBox,    controls.TargetBox,      controls.StartButton,
                                 controls.CancelButton, controls.Log,            controls.MoreInfoButton,
                                 controls.SourceMenuButton, controls.TargetMenuButton};
    QList<QWidget*> chain;
    QWidget* widget = controls.SourceBox;
    do {
      if (widget->focusPolicy() & Qt::TabFocus) chain.append(widget);
      widget = widget->nextInFocusChain();
    } while (widget != controls.SourceBox && chain.size() < wanted.size());
    QCOMPARE(chain, wanted);
  }

  void firstFocusOnTheSourceBox() {
    DialogFixture fixture;
    QVERIFY(fixture.ShowActive());
    QCOMPARE(QApplication::focusWidget(), fixture.Controls().SourceBox);
  }

  void valueAndPathFonts() {
    DialogFixture fixture;
    const ui::MainControls& controls = fixture.Controls();
    for (const QWidget* box : {static_cast<QWidget*>(controls.SourceBox), static_cast<QWidget*>(controls.TargetBox)}) {
      QCOMPARE(box->font().pixelSize(), ui::EditFontPixels);
    }
    for (const QWidget* value : {static_cast<QWidget*>(controls.CopiedText), static_cast<QWidget*>(controls.SpeedText)}) {
      QCOMPARE(value->font().pixelSize(), ui::ValueFontPixels);
    }
  }

  void captionNamesTheVersion() {
    DialogFixture fixture;
    QCOMPARE(fixture.Dialog().windowTitle(), QStringLiteral("Velbrook Free " VELBROOK_VERSION));
    QVERIFY(!fixture.Dialog().windowIcon().isNull());
  }

  void aClickAnywhereOnAMenuButtonOpensItsMenu_data() {
    QTest::addColumn<QString>("button");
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
    QTest::mouseClick(menuButton, Qt::LeftButton, {},
                      QPoint(int(menuButton->width() * across), menuButton->height() / 2));
    QTRY_VERIFY(opened != nullptr);
    QCOMPARE(opened, menuButton->menu());
  }

  void menusHoldTheirCommands() {
    DialogFixture fixture;
    const auto texts = [](const QMenu* menu) {
      QStringList result;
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
      QVERIFY2(items.count(text) == 1, qPrintable(text));
      QCOMPARE(items[text]->data().toInt(), id);
    }
    // The compressors are one set of radio items, apart from the levels.
    const QActionGroup* types = items["Gzip"]->actionGroup();
    QVERIFY(types != nullptr && types->isExclusive());
    for (const char* text : {"Bzip2", "Zlib", "Zstd", "Xz"}) QCOMPARE(items[text]->actionGroup(), types);
    QVERIFY(items["Level 1"]->actionGroup() != types);
  }

 private:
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
VELBROOK_UI_TEST(LayoutTest);
#include "layout_test.moc"
