// A grid whose cell edit in progress can be stored on demand, and whose
// hidden columns carry values without being columns of the view.
#pragma once

#include <QTableWidget>

namespace oxlo::ui {

class EditGrid : public QTableWidget {
 public:
  // Tab leaves the grid for the next control, so the keyboard is never held
  // in it; the arrow keys move between cells.
  EditGrid(int rows, int columns, QWidget* parent) : QTableWidget(rows, columns, parent) {
    setTabKeyNavigation(false);
  }

  // Stores the edit in progress, if any, as if the operator had pressed Enter.
  // The windows' buttons take no focus, so a click on one leaves the editor
  // open: every action that reads cells calls this first.
  void CommitPendingEdit();
  bool Editing() const { return state() == EditingState; }
  // Closes the editor in progress, if any, without storing what it holds.
  void DiscardPendingEdit();

  // The value of a hidden column (one past the shown ones) of a row: it
  // rides on the row's first cell, so no screen reader meets the column.
  QVariant HiddenValue(int row, int column) const;
  void SetHiddenValue(int row, int column, const QVariant& value);

 protected:
  // A change of the cell being edited (a device's value, a mark) goes into
  // the cell only: the view would put it into the open editor over what the
  // operator is typing.
  void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                   const QList<int>& roles = QList<int>()) override;
};

}  // namespace oxlo::ui
