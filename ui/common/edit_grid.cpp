/*
 * Implements storing or dropping the open cell editor, hidden values kept as extra data roles on
 * each row's first item, and a dataChanged override that spares the open editor.
 */
#include "ui/common/edit_grid.h"

namespace oxlo::ui {

void EditGrid::CommitPendingEdit() {
  if (state() != EditingState) return;
  QWidget* editor = indexWidget(currentIndex());
  if (editor == nullptr) return;
  // commitData writes the editor's contents to the item before the editor closes. NoHint closes it
  // without moving to another cell.
  commitData(editor);
  closeEditor(editor, QAbstractItemDelegate::NoHint);
}

QVariant EditGrid::HiddenValue(int row, int column) const {
  const QTableWidgetItem* first = item(row, 0);
  // Hidden column n lives under role Qt::UserRole + n on column 0's item, so column 5 is stored as
  // UserRole+5. A row with no first item reads as an empty QVariant and ignores writes.
  return first == nullptr ? QVariant() : first->data(Qt::UserRole + column);
}

void EditGrid::SetHiddenValue(int row, int column, const QVariant& value) {
  if (QTableWidgetItem* first = item(row, 0)) first->setData(Qt::UserRole + column, value);
}

void EditGrid::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                           const QList<int>& roles) {
  // Only a single-cell change of the edited cell is reduced to a repaint. Wider changes still
  // reach the base class.
  if (Editing() && topLeft == bottomRight && topLeft == currentIndex()) {
    viewport()->update(visualRect(topLeft));
    return;
  }
  QTableWidget::dataChanged(topLeft, bottomRight, roles);
}

void EditGrid::DiscardPendingEdit() {
  if (state() != EditingState) return;
  if (QWidget* editor = indexWidget(currentIndex())) {
    // RevertModelCache closes the editor without committing what it holds.
    closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
  }
}

}  // namespace oxlo::ui
