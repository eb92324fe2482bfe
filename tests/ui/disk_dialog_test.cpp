// The "Select Disk" window on its own: its rows, columns, size, the ways it ends and what it
// hands back, the disks in use it keeps from being a target, and what it shows when the disks
// cannot be listed.
#include <QDir>
#include <QHeaderView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "dialog_units.h"
#include "disk_dialog.h"
#include "disk_dialog_driver.h"
#include "disk_dialog_layout.h"
#include "disk_list_view.h"
#include "disks/disk_list.h"
#include "disk_trees.h"
#include "message_boxes.h"
#include "test_registry.h"

namespace velbrook::test {
namespace {

// One row as the list shows it: "Disk|Description|Size".
QStringList ShownRows(const ui::DiskListView& list) {
  QStringList rows;
  for (int row = 0; row < list.topLevelItemCount(); ++row) {
    const QTreeWidgetItem* item = list.topLevelItem(row);
    rows << item->text(0) + '|' + item->text(1) + '|' + item->text(2);
  }
  return rows;
}

// Turns the dialog's wide strings into the type of the test data columns, so that QCOMPARE can
// compare whole lists and show where they differ.
QStringList ToStrings(const std::vector<std::wstring>& texts) {
  QStringList strings;
  for (const std::wstring& text : texts) strings << QString::fromStdWString(text);
  return strings;
}

// Where a control should be after the window has grown. The shares are percentages of the growth:
// MoveX and MoveY shift the corner, SizeX and SizeY stretch the sides. Integer division drops the
// fraction, so a share of 50 turns a growth of 151 into 75.
QRect Grown(const QRect& first, const ui::ResizeShare& share, const QSize& growth) {
  return {first.x() + growth.width() * share.MoveX / 100, first.y() + growth.height() * share.MoveY / 100,
          first.width() + growth.width() * share.SizeX / 100, first.height() + growth.height() * share.SizeY / 100};
}

// Records the boxes the window shows, with whether the window stood behind each.
struct BoxRecorder {
  std::vector<ui::MessageBoxRequest> Boxes;
  // Runs parallel to Boxes: entry n tells whether box n was shown over the visible window under
  // test.
  std::vector<bool> OwnerWasOpenWindow;

  // Takes the address of a pointer because the presenter must exist before the dialog that is
  // built with it; the caller fills the pointer in afterwards. The returned function keeps this,
  // so the recorder must outlive the dialog.
  ui::MessageBoxPresenter Presenter(const CDiskDialog* const* window) {
    return [this, window](QWidget* owner, const ui::MessageBoxRequest& request) {
      Boxes.push_back(request);
      OwnerWasOpenWindow.push_back(owner == *window && owner->isVisible());
      return QMessageBox::Ok;
    };
  }
};

// Node, disk number, size in sectors of 512 bytes, and model. The numbers follow the order of the
// rows, so row 0 is PhysicalDrive1 and row 2 is PhysicalDrive3.
const ScratchDisks ThreeDisks = {{"sda", 1, 1000, "First"}, {"sdb", 2, 2000, "Second"}, {"sdc", 3, 3000, "Third"}};

}  // namespace

enum class Ending { OkButton, Enter, DoubleClick, CtrlDoubleClick, DoubleClickBelowRows, CancelButton, Escape, CloseBox };

}  // namespace velbrook::test

// Needed for Ending and DiskPurpose to be test data columns, and only allowed at global scope.
Q_DECLARE_METATYPE(velbrook::test::Ending)
Q_DECLARE_METATYPE(velbrook::ui::DiskPurpose)

namespace velbrook::test {

// Builds the dialog directly on a recorded or scratch disk tree, without the main window, and
// works it with real mouse and key events. Most tests are driven by the table in the function of
// the same name ending in _data.
class DiskDialogTest : public QObject {
  Q_OBJECT

 private slots:
  // Each entry gives the disks and the rows, paths and labels expected for them. The three lists
  // run in parallel, one item for each row shown.
  void rowsInDiskNumberOrder_data() {
    QTest::addColumn<QString>("recorded");  // a recorded tree, or empty for the scratch disks
    QTest::addColumn<ScratchDisks>("scratch");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QStringList>("labels");
    QTest::newRow("cards delivered as 5 then 4") << "mmc_cards" << ScratchDisks{}
                                                 << QStringList{"Disk 4|DG4032 (/dev/mmcblk1)|31268536320",
                                                                "Disk 5|SC32G (/dev/mmcblk0, removable)|31914983424"}
                                                 << QStringList{R"(\\.\PhysicalDrive4)", R"(\\.\PhysicalDrive5)"}
                                                 << QStringList{"DG4032", "SC32G"};
    // Sorted as text these would come out as 10, 100, 9. The sizes of 1, 2 and 3 sectors also show
    // the conversion to bytes: 512, 1024 and 1536.
    QTest::newRow("numbers, not their text") << "" << ScratchDisks{{"sda", 10, 1, "Ten"}, {"sdb", 9, 2, "Nine"}, {"sdc", 100, 3, "Hundred"}}
                                             << QStringList{"Disk 9|Nine (/dev/sdb)|1024", "Disk 10|Ten (/dev/sda)|512",
                                                            "Disk 100|Hundred (/dev/sdc)|1536"}
                                             << QStringList{R"(\\.\PhysicalDrive9)", R"(\\.\PhysicalDrive10)", R"(\\.\PhysicalDrive100)"}
                                             << QStringList{"Nine", "Ten", "Hundred"};
    // The disks of this tree are still numbered, from 0 up.
    QTest::newRow("kernel without disk numbers") << "kernel_without_diskseq" << ScratchDisks{}
                                                 << QStringList{"Disk 0|ST3160815AS (/dev/sda)|160041885696",
                                                                "Disk 1|Kingston DataTraveler 2.0 (/dev/sdb, removable)|4009754624"}
                                                 << QStringList{R"(\\.\PhysicalDrive0)", R"(\\.\PhysicalDrive1)"}
                                                 << QStringList{"ST3160815AS", "Kingston DataTraveler 2.0"};
    // sda and sdb both claim number 3, and a path can name only one of them. The row of sda is
    // replaced, leaving sdb with 200 * 512 = 102400 bytes.
    QTest::newRow("equal numbers: the later disk wins") << "" << ScratchDisks{{"sda", 3, 100, "Earlier"}, {"sdb", 3, 200, "Later"}, {"sdc", 4, 300, "Other"}}
                                                        << QStringList{"Disk 3|Later (/dev/sdb)|102400", "Disk 4|Other (/dev/sdc)|153600"}
                                                        << QStringList{R"(\\.\PhysicalDrive3)", R"(\\.\PhysicalDrive4)"}
                                                        << QStringList{"Later", "Other"};
    QTest::newRow("model padded by the device") << "nvme_with_partitions" << ScratchDisks{}
                                                << QStringList{"Disk 3|WDC PC SN730 SDBQNTY-512G-1001 (/dev/nvme0n1)|512110190592"}
                                                << QStringList{R"(\\.\PhysicalDrive3)"}
                                                << QStringList{"WDC PC SN730 SDBQNTY-512G-1001"};
    // The blanks and the tab at both ends go, while the three blanks between the words stay.
    QTest::newRow("blanks inside a model stay") << "" << ScratchDisks{{"sda", 1, 8, " \t Generic   SSD  "}}
                                                << QStringList{"Disk 1|Generic   SSD (/dev/sda)|4096"} << QStringList{R"(\\.\PhysicalDrive1)"}
                                                << QStringList{"Generic   SSD"};
    // A reader with no card is still listed, with size 0.
    QTest::newRow("reader without a card: NULL size") << "sd_reader_without_media" << ScratchDisks{}
                                                      << QStringList{"Disk 12|Generic- SD/MMC (/dev/sdc, removable)|0"}
                                                      << QStringList{R"(\\.\PhysicalDrive12)"} << QStringList{"Generic- SD/MMC"};
    // This is 2^55 - 1 sectors. Times 512 that is 512 below 2^64, so one sector more would
    // overflow an unsigned 64-bit byte count.
    QTest::newRow("largest size in full") << "" << ScratchDisks{{"sda", 2, 36028797018963967ull, "Huge"}}
                                          << QStringList{"Disk 2|Huge (/dev/sda)|18446744073709551104"}
                                          << QStringList{R"(\\.\PhysicalDrive2)"} << QStringList{"Huge"};
    QTest::newRow("no disks") << "" << ScratchDisks{} << QStringList{} << QStringList{} << QStringList{};
  }
  void rowsInDiskNumberOrder() {
    QFETCH(QString, recorded);
    QFETCH(ScratchDisks, scratch);
    QFETCH(QStringList, rows);
    QFETCH(QStringList, paths);
    QFETCH(QStringList, labels);
    ScratchDiskTree tree;
    QVERIFY(tree.Add(scratch));
    // The scratch tree is always built, but is used only when no recorded tree is named. For "no
    // disks" it stays empty.
    const std::string root = recorded.isEmpty() ? tree.Root() : RecordedDiskTree(recorded);
    CDiskDialog dialog(nullptr, ui::DiskPurpose::Source, NothingMounted(root));

    QCOMPARE(ShownRows(*dialog.List()), rows);
    QCOMPARE(ToStrings(dialog.DevicePaths()), paths);
    // The chosen disk is named by its model alone: the node and marks describe it only here.
    QCOMPARE(ToStrings(dialog.Labels()), labels);
    for (int row = 0; row < dialog.List()->topLevelItemCount(); ++row) {
      QCOMPARE(dialog.List()->topLevelItem(row)->textAlignment(2), int(Qt::AlignRight | Qt::AlignVCenter));
    }
  }

  void theTipGivesTheWholeDescriptionAndTheSizeInShort() {
    ScratchDiskTree mounts;
    // A partition is mounted here, not the disk itself; the row of the whole disk must still be
    // marked as in use.
    QVERIFY(mounts.Mount("/dev/sdb1", "/media/me/My Stick"));
    CDiskDialog dialog(nullptr, ui::DiskPurpose::Source, mounts.Sources(RecordedDiskTree("usb_stick")));
    QCOMPARE(ShownRows(*dialog.List()),
             QStringList{"Disk 7|SanDisk Cruzer Blade (/dev/sdb, removable, in use: /media/me/My Stick)|15376318464"});
    // The label leaves out the node and the marks, although the description carries them.
    QCOMPARE(ToStrings(dialog.Labels()), QStringList{"SanDisk Cruzer Blade"});
    const QTreeWidgetItem* item = dialog.List()->topLevelItem(0);
    for (int column = 0; column < 3; ++column) {
      // The tip counts in units of 1024: 15376318464 / 1024^3 is about 14.32, shown as 14.3 GB.
      // All three columns give the same tip.
      QCOMPARE(item->toolTip(column), item->text(1) + "\n14.3 GB");
    }
  }

  void aTargetCannotBeADiskInUse_data() {
    QTest::addColumn<ui::DiskPurpose>("purpose");
    QTest::addColumn<QList<bool>>("choosable");
    QTest::newRow("source") << ui::DiskPurpose::Source << QList<bool>{true, true, true};
    QTest::newRow("target") << ui::DiskPurpose::Target << QList<bool>{true, false, true};
  }
  // Only the middle disk is mounted, so the rows on either side show that the block is limited to
  // it. A source run ends at the double click; a target run goes on to the keyboard.
  void aTargetCannotBeADiskInUse() {
    QFETCH(ui::DiskPurpose, purpose);
    QFETCH(QList<bool>, choosable);
    ScratchDiskTree tree;
    QVERIFY(tree.Add(ThreeDisks));
    QVERIFY(tree.Mount("/dev/sdb", "/"));
    CDiskDialog dialog(nullptr, purpose, tree.Sources());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QCOMPARE(dialog.List()->topLevelItem(1)->text(1), QStringLiteral("Second (/dev/sdb, in use: /)"));
    QList<bool> shown;
    for (int row = 0; row < 3; ++row) {
      const Qt::ItemFlags flags = dialog.List()->topLevelItem(row)->flags();
      // A row counts as choosable only if it is both enabled and selectable.
      shown << (flags.testFlag(Qt::ItemIsEnabled) && flags.testFlag(Qt::ItemIsSelectable));
    }
    QCOMPARE(shown, choosable);

    // Neither a click nor a double click on the disk in use chooses it for a target.
    QTest::mouseClick(dialog.List()->viewport(), Qt::LeftButton, {}, RowCentre(dialog, 1));
    // For a target the click on the disabled row must leave nothing selected, hence -1.
    QCOMPARE(dialog.List()->SelectedRow(), choosable[1] ? 1 : -1);
    DoubleClickList(dialog, RowCentre(dialog, 1));
    QCOMPARE(dialog.isVisible(), !choosable[1]);
    // Only a source gets here with the window closed, with row 1 accepted as disk 2.
    if (!dialog.isVisible()) {
      QCOMPARE(dialog.SelectedPath(), std::wstring(LR"(\\.\PhysicalDrive2)"));
      return;
    }
    // The keys step over it.
    QTest::keyClick(dialog.List(), Qt::Key_Down);
    // Nothing was current before, so the first Down lands on row 0. The second passes the disabled
    // row 1 and lands on row 2, which Return then accepts as disk 3.
    QCOMPARE(dialog.List()->SelectedRow(), 0);
    QTest::keyClick(dialog.List(), Qt::Key_Down);
    QCOMPARE(dialog.List()->SelectedRow(), 2);
    QTest::keyClick(dialog.List(), Qt::Key_Return);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.SelectedPath(), std::wstring(LR"(\\.\PhysicalDrive3)"));
  }

  // The columns get 4, 13 and 7 units, and a unit is the list width divided by 25, rounded down.
  // For 500 the unit is 20, giving 80, 260 and 140. For 549 it is 21, since 550 would be needed
  // for 22, giving 84, 273 and 147.
  void columnsShareTheListWidth_data() {
    QTest::addColumn<int>("listWidth");
    QTest::addColumn<QList<int>>("widths");
    QTest::newRow("500 pixels: unit 20") << 500 << QList<int>{80, 260, 140};
    QTest::newRow("549 pixels: still unit 21") << 549 << QList<int>{84, 273, 147};
  }
  void columnsShareTheListWidth() {
    QFETCH(int, listWidth);
    QFETCH(QList<int>, widths);
    ui::DiskListView list;
    list.resize(listWidth, 200);
    // The rows go in before the columns are fitted, because a long disk number can change the
    // widths.
    list.ShowRows({{LR"(\\.\PhysicalDrive3)", L"Disk 3", L"Generic SSD", L"512110190592", L"/dev/sda"}},
                  ui::DiskPurpose::Source);
    list.FitColumnsToWidth();
    // The extra parentheses keep the commas inside the braces from being read as separate macro
    // arguments.
    QCOMPARE((QList<int>{list.columnWidth(0), list.columnWidth(1), list.columnWidth(2)}), widths);
    const QTreeWidgetItem* header = list.headerItem();
    QCOMPARE((QStringList{header->text(0), header->text(1), header->text(2)}),
             (QStringList{"Disk", "Description", "Size"}));
    // The mask leaves out the vertical part of the alignment, which does not matter here.
    QCOMPARE(header->textAlignment(2) & Qt::AlignHorizontal_Mask, int(Qt::AlignRight));
    QCOMPARE(header->textAlignment(1) & Qt::AlignHorizontal_Mask, 0);  // left, the default
  }

  void aLongDiskNumberIsNotCutOff() {
    // Disk numbers are the kernel's sequence numbers: a machine that has attached many loop
    // devices lists disks in the ten thousands and beyond.
    ui::DiskListView list;
    list.resize(500, 200);
    // The second row has the largest number a 32-bit int can hold, the widest text a disk number
    // of that type can need.
    list.ShowRows({{LR"(\\.\PhysicalDrive3)", L"Disk 3", L"Short", L"1", L""},
                   {LR"(\\.\PhysicalDrive2147483647)", L"Disk 2147483647", L"Long", L"2", L""}},
                  ui::DiskPurpose::Source);
    list.FitColumnsToWidth();
    // 80 is the first column's normal share of a 500 pixel list. It must be wider here, and wider
    // than the text alone, since a cell also needs room around its text.
    QVERIFY(list.columnWidth(0) > 80);
    QVERIFY(list.columnWidth(0) > list.fontMetrics().horizontalAdvance(QStringLiteral("Disk 2147483647")));
    // The description gives up what the number needs; the size keeps its share.
    QCOMPARE(list.columnWidth(0) + list.columnWidth(1), 80 + 260);
    QCOMPARE(list.columnWidth(2), 140);
  }

  // resizeBy is what the test asks for, growth what the window should really do. Width and height
  // are limited separately: asking for 60 less width and 50 more height gives a growth of 0 and
  // 50.
  void growsButNeverBelowItsFirstSize_data() {
    QTest::addColumn<QSize>("resizeBy");
    QTest::addColumn<QSize>("growth");
    QTest::newRow("first size") << QSize(0, 0) << QSize(0, 0);
    QTest::newRow("wider") << QSize(130, 0) << QSize(130, 0);
    QTest::newRow("taller") << QSize(0, 70) << QSize(0, 70);
    QTest::newRow("both") << QSize(151, 93) << QSize(151, 93);
    QTest::newRow("smaller is refused") << QSize(-60, -40) << QSize(0, 0);
    QTest::newRow("narrower but taller") << QSize(-60, 50) << QSize(0, 50);
  }
  void growsButNeverBelowItsFirstSize() {
    QFETCH(QSize, resizeBy);
    QFETCH(QSize, growth);
    CDiskDialog dialog(nullptr, ui::DiskPurpose::Source, NothingMounted(RecordedDiskTree("mmc_cards")));
    dialog.show();
    // The layout is given in dialog units that depend on the font, so the expected pixels are
    // worked out from the dialog's own font instead of being written down as fixed numbers.
    const ui::DialogUnits units(dialog.font());
    const QSize first = units.ToPixels(ui::DiskDialogArea).size();
    // The first size is also the smallest, which is why the shrinking cases end with no growth.
    QCOMPARE(QSize(dialog.MinTrackWidth(), dialog.MinTrackHeight()), first);
    QCOMPARE(dialog.size(), first);
    const QList<int> firstColumns = {dialog.List()->columnWidth(0), dialog.List()->columnWidth(1),
                                     dialog.List()->columnWidth(2)};
    const DiskColumnWidths expectedColumns = DiskColumnWidthsFor(units.ToPixels(ui::DiskListPlace.Rect).width());
    QCOMPARE(firstColumns, (QList<int>{expectedColumns.Disk, expectedColumns.Description, expectedColumns.Size}));

    dialog.resize(first + resizeBy);
    QCOMPARE(dialog.size(), first + growth);
    // Each control is compared with its first place plus its own shares of the growth, not of the
    // size that was asked for.
    QCOMPARE(dialog.List()->geometry(), Grown(units.ToPixels(ui::DiskListPlace.Rect), ui::DiskListPlace.Resize, growth));
    QCOMPARE(dialog.OkButton()->geometry(), Grown(units.ToPixels(ui::DiskOkPlace.Rect), ui::DiskOkPlace.Resize, growth));
    QCOMPARE(dialog.CancelButton()->geometry(),
             Grown(units.ToPixels(ui::DiskCancelPlace.Rect), ui::DiskCancelPlace.Resize, growth));
    // The columns keep the widths they were given when the window opened.
    QCOMPARE((QList<int>{dialog.List()->columnWidth(0), dialog.List()->columnWidth(1), dialog.List()->columnWidth(2)}),
             firstColumns);
  }

  void opensWithTheFocusOnTheListAndNoRowSelected_data() {
    QTest::addColumn<ui::DiskPurpose>("purpose");
    QTest::newRow("source") << ui::DiskPurpose::Source;
    QTest::newRow("target") << ui::DiskPurpose::Target;
  }
  void opensWithTheFocusOnTheListAndNoRowSelected() {
    QFETCH(ui::DiskPurpose, purpose);
    CDiskDialog dialog(nullptr, purpose, NothingMounted(RecordedDiskTree("mmc_cards")));
    dialog.show();
    // Focus and key checks mean something only once the window is active.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Select Disk"));
    QCOMPARE(dialog.focusWidget(), static_cast<QWidget*>(dialog.List()));
    QVERIFY(dialog.List()->selectedItems().isEmpty());
    // Nor is a target's first row current, where a press of the space bar would select it.
    if (purpose == ui::DiskPurpose::Target) {
      QCOMPARE(dialog.List()->currentItem(), nullptr);
      QTest::keyClick(dialog.List(), Qt::Key_Space);
      QVERIFY(dialog.List()->selectedItems().isEmpty());
    }
    // The default button is the one Enter presses while the focus is on a control that does not
    // use the key itself.
    QVERIFY(dialog.OkButton()->isDefault());
    // Tab order: the list, OK, Cancel.
    QTest::keyClick(dialog.List(), Qt::Key_Tab);
    QCOMPARE(dialog.focusWidget(), static_cast<QWidget*>(dialog.OkButton()));
    QTest::keyClick(dialog.OkButton(), Qt::Key_Tab);
    QCOMPARE(dialog.focusWidget(), static_cast<QWidget*>(dialog.CancelButton()));
  }

  // The first column sets up a selection, the next two say how the window is ended, and the last
  // two give the outcome. The value -1 stands for no row, or in the result column for a window
  // that stays open.
  void waysTheWindowEnds_data() {
    QTest::addColumn<int>("selectedFirst");  // the row clicked before the ending, -1 for none
    QTest::addColumn<Ending>("ending");
    QTest::addColumn<int>("endingRow");  // the row a double click hits
    QTest::addColumn<int>("result");     // -1: the window stays open
    QTest::addColumn<int>("chosenRow");  // the row handed back after OK, -1 for none
    QTest::newRow("third row, OK") << 2 << Ending::OkButton << -1 << int(QDialog::Accepted) << 2;
    QTest::newRow("third row, Enter") << 2 << Ending::Enter << -1 << int(QDialog::Accepted) << 2;
    QTest::newRow("double click on a row") << -1 << Ending::DoubleClick << 1 << int(QDialog::Accepted) << 1;
    // Row 0 is selected beforehand, so the path handed back shows that the row under the double
    // click counts, not the earlier selection.
    QTest::newRow("double click on another row") << 0 << Ending::DoubleClick << 2 << int(QDialog::Accepted) << 2;
    // In Qt's item views a Ctrl click can take the selection off a selected row. The double click
    // must hand back row 1 all the same.
    QTest::newRow("Ctrl double click on the selected row") << 1 << Ending::CtrlDoubleClick << 1 << int(QDialog::Accepted) << 1;
    // The selected row 0 must not be accepted by a double click that hits no row.
    QTest::newRow("double click below the rows") << 0 << Ending::DoubleClickBelowRows << -1 << -1 << -1;
    // OK without a row is accepted too, but with an empty path and label, so a caller cannot go by
    // the result alone.
    QTest::newRow("OK with no row selected") << -1 << Ending::OkButton << -1 << int(QDialog::Accepted) << -1;
    QTest::newRow("first row, Cancel") << 0 << Ending::CancelButton << -1 << int(QDialog::Rejected) << -1;
    QTest::newRow("first row, Escape") << 0 << Ending::Escape << -1 << int(QDialog::Rejected) << -1;
    QTest::newRow("first row, close box") << 0 << Ending::CloseBox << -1 << int(QDialog::Rejected) << -1;
  }
  void waysTheWindowEnds() {
    QFETCH(int, selectedFirst);
    QFETCH(Ending, ending);
    QFETCH(int, endingRow);
    QFETCH(int, result);
    QFETCH(int, chosenRow);
    ScratchDiskTree tree;
    QVERIFY(tree.Add(ThreeDisks));
    CDiskDialog dialog(nullptr, ui::DiskPurpose::Source, tree.Sources());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QWidget* rows = dialog.List()->viewport();
    // This click comes after the window is active and before the ending, so each ending starts
    // from a known selection.
    if (selectedFirst >= 0) QTest::mouseClick(rows, Qt::LeftButton, {}, RowCentre(dialog, selectedFirst));

    switch (ending) {
      case Ending::OkButton: QTest::mouseClick(dialog.OkButton(), Qt::LeftButton); break;
      case Ending::Enter: QTest::keyClick(dialog.List(), Qt::Key_Return); break;
      case Ending::DoubleClick: DoubleClickList(dialog, RowCentre(dialog, endingRow)); break;
      case Ending::CtrlDoubleClick: DoubleClickList(dialog, RowCentre(dialog, endingRow), Qt::ControlModifier); break;
      // Three pixels above the lower edge of the list area, below its three rows.
      case Ending::DoubleClickBelowRows: DoubleClickList(dialog, QPoint(rows->width() / 2, rows->height() - 3)); break;
      case Ending::CancelButton: QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton); break;
      case Ending::Escape: QTest::keyClick(dialog.List(), Qt::Key_Escape); break;
      // QDialog treats being closed as a rejection, so this must give the same result as Cancel
      // and Escape.
      case Ending::CloseBox: QVERIFY(dialog.close()); break;
    }

    // No ending gives -1 as its own result, since Accepted is 1 and Rejected is 0, so the value is
    // free to mean that the window is still open.
    if (result == -1) {
      QVERIFY(dialog.isVisible());
      return;
    }
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), result);
    if (result != QDialog::Accepted) return;  // a cancelled window's results are not used
    // The check for a negative row comes first because -1 converted to size_t would index far
    // outside the list.
    const std::wstring path = chosenRow < 0 ? std::wstring() : dialog.DevicePaths()[std::size_t(chosenRow)];
    const std::wstring label = chosenRow < 0 ? std::wstring() : dialog.Labels()[std::size_t(chosenRow)];
    QCOMPARE(dialog.SelectedPath(), path);
    QCOMPARE(dialog.SelectedLabel(), label);
    // The comparison above relies on the dialog's own list of paths. This one fixes the third disk
    // by its literal path, so a wrong list cannot confirm itself.
    if (chosenRow == 2) QCOMPARE(dialog.SelectedPath(), std::wstring(LR"(\\.\PhysicalDrive3)"));
  }

  // The first two cases damage the whole listing, the last two only the size of sdb. One
  // unreadable disk is enough to leave the list empty, although sda and sdc are intact.
  void unreadableDisksShowAnErrorOverAnEmptyList_data() {
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("message");  // %1 is the tree's root
    QTest::newRow("no such tree") << "missing" << "Cannot list the disks in %1/block: No such file or directory";
    QTest::newRow("block is a file") << "block file" << "Cannot list the disks in %1/block: Not a directory";
    QTest::newRow("a size that is a folder") << "size folder" << "Cannot read %1/block/sdb/size: Is a directory";
    QTest::newRow("a size that is no number") << "size text" << R"(Unexpected content in %1/block/sdb/size: "lots" is no decimal number)";
  }
  void unreadableDisksShowAnErrorOverAnEmptyList() {
    QFETCH(QString, damage);
    QFETCH(QString, message);
    ScratchDiskTree tree;
    QVERIFY(tree.Add(ThreeDisks));
    QString root = tree.RootText();
    // A folder that was never created below a real tree, so the listing fails on the missing path.
    if (damage == "missing") root += "/nowhere";
    if (damage == "block file") {
      // The folder has to go before a file can take its name.
      QVERIFY(QDir(root + "/block").removeRecursively());
      QVERIFY(tree.Write("block", "not a folder"));
    }
    // The entry for sdb may be reached through a symbolic link, so the path is resolved before the
    // file is replaced. In the "missing" and "block file" cases there is nothing to resolve, and
    // the result is not used.
    const QString sizeFile = QDir(root + "/block/sdb").canonicalPath() + "/size";
    if (damage == "size folder") QVERIFY(QFile::remove(sizeFile) && QDir().mkdir(sizeFile));
    if (damage == "size text") {
      QFile size(sizeFile);
      // write returns the number of bytes, five with the line end. The expected message quotes the
      // text without that line end.
      QVERIFY(size.open(QIODevice::WriteOnly | QIODevice::Truncate) && size.write("lots\n") == 5);
    }

    // Declared before the dialog and so destroyed after it, because the dialog holds a presenter
    // that writes into the recorder.
    BoxRecorder recorder;
    const CDiskDialog* window = nullptr;
    CDiskDialog dialog(nullptr, ui::DiskPurpose::Source, NothingMounted(root.toStdString()),
                       recorder.Presenter(&window));
    // Must be set before the window is shown: the presenter compares the box's owner with this
    // pointer at the moment the box appears.
    window = &dialog;
    QVERIFY(recorder.Boxes.empty());  // not before the window is on screen
    dialog.show();
    // The box does not come from show() directly, so the test handles events until it has been
    // recorded.
    QTRY_COMPARE(recorder.Boxes.size(), size_t(1));
    QCOMPARE(recorder.Boxes[0], ui::ErrorBox(message.arg(root)));
    QVERIFY(recorder.OwnerWasOpenWindow[0]);
    QCOMPARE(dialog.List()->topLevelItemCount(), 0);
    // A failed listing leaves no paths behind the empty list either, so no row can lead to a disk
    // that was read before the error.
    QVERIFY(dialog.DevicePaths().empty());

    // Shown again, it does not repeat the box; OK then hands back nothing.
    dialog.hide();
    dialog.show();
    // Gives a second box time to appear; without the wait the count below would be checked before
    // a delayed box could arrive.
    QTest::qWait(20);
    QCOMPARE(recorder.Boxes.size(), size_t(1));
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.SelectedPath(), std::wstring());
  }
};

}  // namespace velbrook::test

using velbrook::test::DiskDialogTest;
VELBROOK_UI_TEST(DiskDialogTest);
#include "disk_dialog_test.moc"
