#include "disk_list_view.h"

#include <QHeaderView>
#include <algorithm>
#include <cstdint>
#include <limits>

#include "engine/base/text_format.h"

namespace velbrook::ui {
namespace {

enum Column { DiskColumn = 0, DescriptionColumn = 1, SizeColumn = 2 };

// Sizes are compared by their last digits; right-aligned they line up whatever their length.
constexpr Qt::Alignment SizeAlignment = Qt::AlignRight | Qt::AlignVCenter;

QString ShortSize(std::uint64_t bytes) {
  // No disk comes near 8 EiB; a size beyond it is shown as the largest the format takes.
  const std::uint64_t largest = std::numeric_limits<std::int64_t>::max();
  return QString::fromStdWString(FormatByteSize(static_cast<std::int64_t>(std::min(bytes, largest))));
}

}  // namespace

DiskListView::DiskListView(QWidget* parent) : QTreeWidget(parent) {
  setColumnCount(3);
  setHeaderLabels({QStringLiteral("Disk"), QStringLiteral("Description"), QStringLiteral("Size")});
  headerItem()->setTextAlignment(SizeColumn, SizeAlignment);
  // A flat list, not a tree.
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // A description too long for its column keeps both ends: a loop device is told apart by the
  // file name at the end of its description.
  setTextElideMode(Qt::ElideMiddle);
  setSortingEnabled(false);
  header()->setSectionsClickable(false);
  header()->setSectionsMovable(false);
  // Otherwise the last column would take every width the window gains.
  header()->setStretchLastSection(false);
}

void DiskListView::FitColumnsToWidth() {
  const DiskColumnWidths widths = DiskColumnWidthsFor(width());
  const int widest = topLevelItemCount() == 0 ? 0 : sizeHintForColumn(DiskColumn);
  const int disk = std::max(widths.Disk, std::min(widest, widths.Disk + widths.Description));
  setColumnWidth(DiskColumn, disk);
  setColumnWidth(DescriptionColumn, widths.Description - (disk - widths.Disk));
  setColumnWidth(SizeColumn, widths.Size);
}

void DiskListView::ShowRows(const std::vector<DiskRow>& rows, DiskPurpose purpose) {
  clear();
  for (const DiskRow& row : rows) {
    auto* item = new QTreeWidgetItem(this);
    item->setText(DiskColumn, QString::fromStdWString(row.Text));
    item->setText(DescriptionColumn, QString::fromStdWString(ShownDescription(row)));
    item->setText(SizeColumn, QString::fromStdWString(row.SizeText));
    item->setTextAlignment(SizeColumn, SizeAlignment);
    // The digits stay exact and comparable; the tip says how large that is, and gives the
    // whole description, which a narrow column cuts short.
    const QString tip = item->text(DescriptionColumn) + '\n' + ShortSize(row.Bytes);
    for (int column = 0; column < columnCount(); ++column) item->setToolTip(column, tip);
    // Writing over a disk whose file systems are mounted pulls them from under the system.
    if (purpose == DiskPurpose::Target && row.InUse()) {
      item->setFlags(item->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable));
    }
  }
  // Otherwise the list makes its first row current when it gets the focus.
  if (purpose == DiskPurpose::Target) setCurrentItem(nullptr);
}

int DiskListView::SelectedRow() const {
  const QList<QTreeWidgetItem*> selected = selectedItems();
  return selected.isEmpty() ? -1 : indexOfTopLevelItem(selected.first());
}

}  // namespace velbrook::ui
