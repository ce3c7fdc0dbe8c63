/*
 * Typed grid columns are described by small builder functions, and SettingsGrid shows only the
 * leading, non-hidden ones as view columns. Values of hidden columns live in EditGrid's
 * hidden-value store under the same column numbers, so Text, Checked, Fill and FillChecked address
 * shown and hidden cells alike. ColumnDelegate picks each cell's editor by the column's kind. The
 * filling_ flag keeps programmatic fills from emitting ValueChanged. The pressing_ flag lets a
 * mouse click open an editor while keyboard moves only move the cursor.
 */
#include "ui/configure/settings_grid.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QStyledItemDelegate>
#include <algorithm>
#include <stdexcept>

namespace oxlo::ui {
namespace {

// Header height in pixels.
constexpr int kHeaderHeight = 21;

class ColumnDelegate final : public QStyledItemDelegate {
 public:
  ColumnDelegate(const SettingsGrid& grid, QObject* parent)
      : QStyledItemDelegate(parent), grid_(grid) {}

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override {
    const GridColumn& column = grid_.Column(index.column());
    // A list cell edits in a combo box holding the column's fixed values, in wire order.
    if (column.kind == CellKind::List) {
      auto* combo = new QComboBox(parent);
      combo->addItems(column.values);
      // A pick commits at once, so the value changes as the operator chooses it.
      connect(combo, &QComboBox::activated, this, [this, combo] {
        // createEditor is const while commitData is a non-const signal; the cast only lets the
        // signal be emitted.
        auto* self = const_cast<ColumnDelegate*>(this);
        Q_EMIT self->commitData(combo);
      });
      return combo;
    }
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
      if (column.centred) line->setAlignment(Qt::AlignCenter);
      // Zero means no limit, which is the default for every kind except text.
      if (column.maxLength > 0) line->setMaxLength(column.maxLength);
      if (column.kind == CellKind::Number) {
        // At most five digits, so 0 to 99999. Whether the number fits its field is checked later,
        // when the row is read.
        line->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,5}"), line));
      }
    }
    return editor;
  }

  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
      // findText gives -1 for a cell text that is not among the values, so the combo then shows no
      // entry.
      combo->setCurrentIndex(combo->findText(index.data().toString()));
      return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
  }

  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override {
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
      // With no entry picked the cell is left as it was, so a device value outside the list
      // survives opening and closing the editor.
      if (combo->currentIndex() >= 0) model->setData(index, combo->currentText());
      return;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
  }

 private:
  const SettingsGrid& grid_;
};

// The other fields keep their defaults: not hidden, no length limit, no values, centred.
GridColumn MakeColumn(const QString& title, CellKind kind, int width) {
  GridColumn column;
  column.title = title;
  column.kind = kind;
  column.width = width;
  return column;
}

}  // namespace

GridColumn ReadOnlyColumn(const QString& title, int width) {
  return MakeColumn(title, CellKind::ReadOnly, width);
}

GridColumn TextColumn(const QString& title, int width, int maxLength) {
  GridColumn column = MakeColumn(title, CellKind::Text, width);
  column.maxLength = maxLength;
  return column;
}

GridColumn NumberColumn(const QString& title, int width) {
  return MakeColumn(title, CellKind::Number, width);
}

GridColumn ListColumn(const QString& title, int width, const QStringList& values) {
  GridColumn column = MakeColumn(title, CellKind::List, width);
  column.values = values;
  return column;
}

GridColumn CheckColumn(const QString& title, int width) {
  GridColumn column = MakeColumn(title, CellKind::Check, width);
  // Check boxes are the only kind drawn left-aligned.
  column.centred = false;
  return column;
}

GridColumn Hidden(GridColumn column) {
  column.hidden = true;
  return column;
}

namespace {

// Counts the leading shown columns and throws when a shown column follows a hidden one. Shown,
// shown, hidden, hidden gives 2; shown, hidden, shown throws from the constructor.
int ShownCount(const std::vector<GridColumn>& columns) {
  const auto hidden = std::find_if(columns.begin(), columns.end(),
                                   [](const GridColumn& column) { return column.hidden; });
  const bool tail =
      std::all_of(hidden, columns.end(), [](const GridColumn& column) { return column.hidden; });
  if (!tail) throw std::logic_error("hidden grid columns must come last");
  return static_cast<int>(hidden - columns.begin());
}

}  // namespace

SettingsGrid::SettingsGrid(std::vector<GridColumn> columns, int rowHeight, QWidget* parent)
    : EditGrid(0, ShownCount(columns), parent), columns_(std::move(columns)) {
  // The delegate is owned by the grid and keeps a reference to it, for Column lookups.
  setItemDelegate(new ColumnDelegate(*this, this));
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  // Every trigger is allowed here, and the edit override then drops cursor moves that are not
  // clicks.
  setEditTriggers(QAbstractItemView::AllEditTriggers);
  setStyleSheet(
      "QTableWidget { selection-background-color: rgb(192, 220, 192);"
      " selection-color: black; }");
  verticalHeader()->hide();
  // Fixed rows: the given height cannot be resized by the operator.
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setMinimumSectionSize(rowHeight);
  verticalHeader()->setDefaultSectionSize(rowHeight);
  horizontalHeader()->setFixedHeight(kHeaderHeight);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  horizontalHeader()->setHighlightSections(false);
  // A title as wide as its narrow column ("Target Port" in 70 pixels) is
  // drawn whole into the header's margins, not shortened with an ellipsis.
  horizontalHeader()->setTextElideMode(Qt::ElideNone);
  // The titles stay English in the columns: the fields' names in messages.
  QStringList titles;
  for (int c = 0; c < columnCount(); ++c) {
    // Only the view's columns get a title. Each is translated at display time, while columns_
    // keeps the English title that serves as the field name.
    titles << tr(Column(c).title.toUtf8().constData());
    setColumnWidth(c, Column(c).width);
  }
  setHorizontalHeaderLabels(titles);
  connect(this, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    // itemChanged also fires for changes made in code; the flag keeps those from reaching
    // ValueChanged.
    if (!filling_) Q_EMIT ValueChanged(item->row(), item->column());
  });
}

void SettingsGrid::ResetRows(int count) {
  // Creating items and setting check states fire itemChanged, which must not count as the
  // operator's change.
  filling_ = true;
  // Dropping to zero rows first discards every old item, so every row of the new count starts
  // empty.
  setRowCount(0);
  setRowCount(count);
  for (int r = 0; r < count; ++r) {
    for (int c = 0; c < columnCount(); ++c) {
      auto* item = new QTableWidgetItem;
      Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
      // Check cells are toggled, never edited as text. Read-only cells get neither flag, and every
      // other kind is editable.
      if (Column(c).kind == CellKind::Check) {
        flags |= Qt::ItemIsUserCheckable;
        item->setCheckState(Qt::Unchecked);
      } else if (Column(c).kind != CellKind::ReadOnly) {
        flags |= Qt::ItemIsEditable;
      }
      item->setFlags(flags);
      if (Column(c).centred) item->setTextAlignment(Qt::AlignCenter);
      setItem(r, c, item);
    }
  }
  filling_ = false;
}

QString SettingsGrid::Text(int row, int c) const {
  // Here columnCount() counts only the view's columns, so a larger number is a hidden column read
  // from the hidden store.
  if (c >= columnCount()) return HiddenValue(row, c).toString();
  const QTableWidgetItem* cell = item(row, c);
  // A cell with no item reads as empty text.
  return cell == nullptr ? QString() : cell->text();
}

bool SettingsGrid::Checked(int row, int c) const {
  if (c >= columnCount()) return HiddenValue(row, c).toBool();
  const QTableWidgetItem* cell = item(row, c);
  return cell != nullptr && cell->checkState() == Qt::Checked;
}

void SettingsGrid::Fill(int row, int c, const QString& text) {
  filling_ = true;
  if (c >= columnCount()) {
    // Hidden values are stored as variants: text here, a bool in FillChecked.
    SetHiddenValue(row, c, text);
  } else if (QTableWidgetItem* cell = item(row, c)) {
    cell->setText(text);
  }
  filling_ = false;
}

void SettingsGrid::FillChecked(int row, int c, bool on) {
  filling_ = true;
  if (c >= columnCount()) {
    SetHiddenValue(row, c, on);
  } else if (QTableWidgetItem* cell = item(row, c)) {
    cell->setCheckState(on ? Qt::Checked : Qt::Unchecked);
  }
  filling_ = false;
}

// Keyboard moves never end on a read-only cell. Forward moves step right past it, and any other
// move stays where it was. With "No." read-only, Left from Alias in row 2 gets (2, 0) from the
// base and stays on Alias.
QModelIndex SettingsGrid::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
  const QModelIndex current = currentIndex();
  QModelIndex next = QTableWidget::moveCursor(action, modifiers);
  const bool forwards = action == MoveRight || action == MoveNext;
  while (next.isValid() && Column(next.column()).kind == CellKind::ReadOnly) {
    if (!forwards) return current;
    const QModelIndex further = model()->index(next.row(), next.column() + 1);
    // Past the last column the index is invalid, so the cursor stays put instead of landing on a
    // read-only cell.
    if (!further.isValid()) return current;
    next = further;
  }
  return next;
}

bool SettingsGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
  // A current-cell change opens an editor only during a mouse press, so arrow keys move without
  // opening one.
  if (trigger == CurrentChanged && !pressing_) return false;
  return EditGrid::edit(index, trigger, event);
}

void SettingsGrid::mousePressEvent(QMouseEvent* event) {
  // The flag spans the base handler, which is where the current cell changes and edit is called.
  pressing_ = true;
  EditGrid::mousePressEvent(event);
  pressing_ = false;
}

int SettingsGrid::ListPosition(int row, int c) const {
  // Works for hidden list columns too, since Text reads the hidden store.
  return static_cast<int>(Column(c).values.indexOf(Text(row, c)));
}

}  // namespace oxlo::ui
