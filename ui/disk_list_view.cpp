#include "disk_list_view.h"

#include <QHeaderView>
#include <algorithm>

namespace velbrook::ui {
namespace {

enum Column { DiskColumn = 0, DescriptionColumn = 1, SizeColumn = 2 };

// Sizes are compared by their last digits; right-aligned they line up whatever their length.
constexpr Qt::Alignment SizeAlignment = Qt::AlignRight | Qt::AlignVCenter;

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

void DiskListView::ShowRows(const std::vector<DiskRow>& rows) {
  clear();
  for (const DiskRow& row : rows) {
    auto* item = new QTreeWidgetItem(this);
    item->setText(DiskColumn, QString::fromStdWString(row.Text));
    item->setText(DescriptionColumn, QString::fromStdWString(row.Description));
    item->setToolTip(DescriptionColumn, item->text(DescriptionColumn));
    item->setText(SizeColumn, QString::fromStdWString(row.SizeText));
    item->setTextAlignment(SizeColumn, SizeAlignment);
  }
}

int DiskListView::SelectedRow() const {
  const QList<QTreeWidgetItem*> selected = selectedItems();
  return selected.isEmpty() ? -1 : indexOfTopLevelItem(selected.first());
}

}  // namespace velbrook::ui
