/*
 * Shows detected devices as a table whose layout comes from one fixed table of titles, kept
 * character counts and pixel widths, indexed by the column numbers. Columns from kShown on are
 * hidden and kept in EditGrid's hidden store. Only the name and the three address columns can be
 * edited. CellDelegate bounds and filters their editors and shows bidirectional controls as
 * escapes. A click on a cell that was already selected opens its editor after the double-click
 * interval, through click_edit_; keys and F2 open it directly. edit and closeEditor cooperate
 * through pending_row_ and modified_before_edit_, so a cancelled edit restores the row's Modified
 * tick. FitColumns refits the widths whenever the viewport is resized or the font or style
 * changes.
 */
#include "ui/detect/device_grid.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QStyledItemDelegate>
#include <algorithm>
#include <array>

#include "ui/common/key_filters.h"

namespace oxlo::ui {
namespace {

// One entry per column, in column-number order, since kColumns is indexed by those numbers.
struct ColumnLayout {
  const char* title;
  int characters;  // kept; 0 for check boxes
  int width;       // pixels; 0 when hidden
};

// The hidden columns' titles are never shown, so they stay as they are.
constexpr std::array<ColumnLayout, column::kCount> kColumns{{
    {QT_TRANSLATE_NOOP("oxlo::ui::DeviceGrid", "Model"), 16, 113},
    {QT_TRANSLATE_NOOP("oxlo::ui::DeviceGrid", "MAC Address"), 17, 119},
    {QT_TRANSLATE_NOOP("oxlo::ui::DeviceGrid", "Version"), 7, 104},
    {QT_TRANSLATE_NOOP("oxlo::ui::DeviceGrid", "Device Name"), 32, 136},
    {QT_TRANSLATE_NOOP("oxlo::ui::DeviceGrid", "IP Address"), 15, 119},
    {QT_TRANSLATE_NOOP("oxlo::ui::DeviceGrid", "Subnet Mask"), 15, 105},
    {QT_TRANSLATE_NOOP("oxlo::ui::DeviceGrid", "Gateway"), 15, 110},
    {QT_TRANSLATE_NOOP("oxlo::ui::DeviceGrid", "Modified"), 0, 86},
    {"Column0", 0, 0},
    {"Column1", 16, 0},
    {"Column2", 16, 0},
}};

// Wide enough for the 11-pixel marker image with a margin.
constexpr int kMarkerWidth = 19;
constexpr int kRowHeight = 20;
constexpr int kHeaderHeight = 21;
// Tags each editor with its column, so the event filter knows which key set applies.
const char kColumnProperty[] = "oxloColumn";

// By the table's order these are Device Name, IP Address, Subnet Mask and Gateway.
bool IsEditableText(int c) {
  return c >= column::kName && c <= column::kGateway;
}
// IP Address, Subnet Mask and Gateway.
bool IsAddress(int c) {
  return c >= column::kIp && c <= column::kGateway;
}

// Line editors that keep the column's width and filter typed characters.
class CellDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    auto* line = qobject_cast<QLineEdit*>(editor);
    if (line == nullptr) return editor;
    const int c = index.column();
    line->setProperty(kColumnProperty, c);
    // The editor stops at the column's kept count: 32 characters for the name, 15 for an address.
    line->setMaxLength(ColumnWidthInCharacters(c));
    line->setAlignment(Qt::AlignCenter);
    if (c == column::kName) line->setAttribute(Qt::WA_InputMethodEnabled, false);
    // Typed keys are filtered below; this also keeps pasted text to the same set.
    if (IsAddress(c)) {
      // Allows digits, '.', '%' and an apostrophe, in any number; the length is bounded by
      // setMaxLength above.
      line->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9.%']*"), line));
    }
    return editor;
  }

  // A device's name may hold bidirectional controls that would show
  // "invoice\u202Egnp.exe" as "invoiceexe.png": they are shown as marks.
  // Only the shown text changes; the cell keeps the name as the device sent it.
  QString displayText(const QVariant& value, const QLocale& locale) const override {
    QString text = QStyledItemDelegate::displayText(value, locale);
    for (qsizetype i = text.size() - 1; i >= 0; --i) {
      const char16_t c = text.at(i).unicode();
      // U+202A to U+202E and U+2066 to U+2069.
      if ((c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)) {
        text.replace(i, 1, QStringLiteral("\\u") + QString::number(c, 16).toUpper());
      }
    }
    return text;
  }

 protected:
  // The delegate filters the events of its own editors. A key press whose character the column
  // refuses is swallowed; keys with no character pass through.
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      const QVariant c = object->property(kColumnProperty);
      const std::optional<QChar> typed = TypedCharacter(*static_cast<QKeyEvent*>(event));
      if (c.isValid() && typed && !KeyPassesColumnFilter(c.toInt(), *typed)) {
        return true;
      }
    }
    return QStyledItemDelegate::eventFilter(object, event);
  }
};

// An 11 by 11 transparent image with a grey frame and a green tick drawn as two lines.
QPixmap MarkerImage() {
  QPixmap image(11, 11);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setPen(QColor(96, 96, 96));
  painter.drawRect(0, 0, 10, 10);
  painter.setPen(QPen(QColor(0, 128, 0), 2));
  painter.drawLine(2, 5, 4, 8);
  painter.drawLine(4, 8, 8, 2);
  return image;
}

}  // namespace

int ColumnWidthInCharacters(int c) {
  // at() throws for a column number outside the table.
  return kColumns.at(static_cast<std::size_t>(c)).characters;
}

bool KeyPassesColumnFilter(int c, QChar typed) {
  // Columns before kIp take every character; kIp and every column after it accept only address
  // keys.
  return c < column::kIp || AddressKeyPasses(typed);
}

// The view has only the shown columns; the hidden ones never become view columns.
DeviceGrid::DeviceGrid(QWidget* parent) : EditGrid(0, column::kShown, parent) {
  setItemDelegate(new CellDelegate(this));
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  // The columns are fitted to the viewport (FitColumns), never scrolled.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Clicks are left out here; a click opens an editor through click_edit_.
  setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
  click_edit_.setSingleShot(true);
  connect(&click_edit_, &QTimer::timeout, this, [this] {
    // The edit goes ahead only if the cursor is still on the pressed cell and no editor opened in
    // the meantime.
    if (currentIndex() == pressed_selected_ && state() != EditingState) {
      edit(currentIndex(), EditKeyPressed, nullptr);
    }
  });
  setStyleSheet(
      "QTableWidget { selection-background-color: rgb(192, 220, 192);"
      " selection-color: black; }"
      "QHeaderView { font-weight: bold; }");

  QStringList titles;
  for (int c = 0; c < column::kShown; ++c) {
    titles << tr(kColumns.at(static_cast<std::size_t>(c)).title);
  }
  setHorizontalHeaderLabels(titles);
  horizontalHeader()->setFixedHeight(kHeaderHeight);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  horizontalHeader()->setHighlightSections(false);
  for (int c = 0; c < column::kShown; ++c) {
    // These are the starting widths; FitColumns later changes only five of them.
    setColumnWidth(c, kColumns.at(static_cast<std::size_t>(c)).width);
  }

  // A first fit against the viewport's width at construction; resize events refit it later.
  FitColumns();
  // A tick has no text of its own: a screen reader reads it by its state,
  // which not every accessibility bridge passes on as a state.
  connect(this, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* cell) {
    if (cell->column() != column::kModified) return;
    const QString name = TickName(cell->checkState() == Qt::Checked);
    // setData emits itemChanged again, and the comparison ends that second call without another
    // write.
    if (cell->data(Qt::AccessibleTextRole).toString() != name) {
      cell->setData(Qt::AccessibleTextRole, name);
    }
  });

  // The marker column: a fixed image on every row, no row numbers.
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setMinimumSectionSize(kRowHeight);
  verticalHeader()->setDefaultSectionSize(kRowHeight);
  // The vertical header becomes the marker column, showing one icon per row.
  verticalHeader()->setFixedWidth(kMarkerWidth);
  verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
}

// Starts from the layout widths and widens MAC Address to fit a full six-pair address and Modified
// to fit its bold title. Whatever then exceeds the viewport is taken from Version, Device Name and
// Model, in that order, each down to its title's width at most. The layout widths sum to 892, so
// in an 850-pixel viewport over is 42. If Version's title needs 60 pixels, Version gives all 42
// and the other two keep their width.
void DeviceGrid::FitColumns() {
  const auto layout = [](int c) { return kColumns.at(static_cast<std::size_t>(c)).width; };
  QFont bold = horizontalHeader()->font();
  bold.setBold(true);
  // The header margin is counted on both sides of the title.
  const int headerMargins = 2 * style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, this);
  const auto headerWidth = [&](int c) {
    return QFontMetrics(bold).horizontalAdvance(model()->headerData(c, Qt::Horizontal).toString()) +
           headerMargins;
  };
  // Cells draw their text inside the focus frame's margin on each side, and
  // the grid line takes a pixel of the cell.
  const int cellMargins =
      2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1) + 2;
  std::array<int, column::kShown> widths{};
  for (int c = 0; c < column::kShown; ++c) widths.at(static_cast<std::size_t>(c)) = layout(c);
  widths[column::kMac] =
      std::max(layout(column::kMac),
               fontMetrics().horizontalAdvance(QStringLiteral("DD-DD-DD-DD-DD-DD")) + cellMargins);
  widths[column::kModified] = std::max(layout(column::kModified), headerWidth(column::kModified));
  // What no longer fits is taken from the columns with room to spare, each
  // down to its header's width at most.
  int over = -viewport()->width();
  // Widths above the viewport's width; negative means there is room to spare.
  for (const int w : widths) over += w;
  for (const int c : {column::kVersion, column::kName, column::kModel}) {
    if (over <= 0) break;
    int& w = widths.at(static_cast<std::size_t>(c));
    // Gives nothing when the column is already at or below its title's width, and never more than
    // is still over.
    const int give = std::clamp(w - headerWidth(c), 0, over);
    w -= give;
    over -= give;
  }
  // The three address columns are not in this list and keep the widths set at construction.
  for (const int c :
       {column::kMac, column::kModified, column::kVersion, column::kName, column::kModel}) {
    setColumnWidth(c, widths.at(static_cast<std::size_t>(c)));
  }
}

bool DeviceGrid::viewportEvent(QEvent* event) {
  // Refits before the base handles the resize.
  if (event->type() == QEvent::Resize) FitColumns();
  return EditGrid::viewportEvent(event);
}

void DeviceGrid::changeEvent(QEvent* event) {
  // Font and style changes alter the text and margin measures that FitColumns uses.
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) FitColumns();
  EditGrid::changeEvent(event);
}

QIcon DeviceGrid::MarkerIcon(RowFinding finding) const {
  switch (finding) {
    case RowFinding::kWarning:
      return style()->standardIcon(QStyle::SP_MessageBoxWarning);
    case RowFinding::kInformation:
      return style()->standardIcon(QStyle::SP_MessageBoxInformation);
    case RowFinding::kNone:
      break;
  }
  // Built once, on the first call for a row without a finding, and shared by every such row.
  static const QPixmap marker = MarkerImage();
  return QIcon(marker);
}

void DeviceGrid::SetRowFinding(int row, RowFinding finding, const QString& toolTip) {
  QTableWidgetItem* header = verticalHeaderItem(row);
  // Rows without a header item are left alone.
  if (header == nullptr) return;
  header->setIcon(MarkerIcon(finding));
  header->setToolTip(toolTip);
  // The tooltip goes on every shown cell too, so it appears wherever the row is hovered.
  for (int c = 0; c < column::kShown; ++c) {
    if (QTableWidgetItem* cell = item(row, c)) cell->setToolTip(toolTip);
  }
}

void DeviceGrid::AppendRow(const QStringList& texts) {
  const int row = rowCount();
  setRowCount(row + 1);
  // Every new row starts with the plain marker and no finding.
  auto* header = new QTableWidgetItem(MarkerIcon(RowFinding::kNone), QString());
  setVerticalHeaderItem(row, header);
  for (int c = 0; c < column::kShown; ++c) {
    auto* item = new QTableWidgetItem;
    if (c == column::kModified) {
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
      item->setCheckState(Qt::Unchecked);
      // Set directly because the item is not yet in the table, so the itemChanged handler does not
      // run for it.
      item->setData(Qt::AccessibleTextRole, TickName(false));
    } else {
      // Texts are taken by column number; a shorter list leaves the remaining shown cells empty.
      const QString text = c < texts.size() ? texts.at(c) : QString();
      // Cut to the kept count: a 40-character name keeps its first 32.
      item->setText(text.left(ColumnWidthInCharacters(c)));
      item->setTextAlignment(Qt::AlignCenter);
      Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
      if (IsEditableText(c)) flags |= Qt::ItemIsEditable;
      item->setFlags(flags);
    }
    setItem(row, c, item);
  }
  // Hidden values are stored only for as many columns as the texts provide.
  for (int c = column::kShown; c < column::kCount && c < texts.size(); ++c) {
    SetText(row, c, texts.at(c));
  }
}

QString DeviceGrid::Text(int row, int c) const {
  if (c >= column::kShown) return HiddenValue(row, c).toString();
  const QTableWidgetItem* cell = item(row, c);
  return cell == nullptr ? QString() : cell->text();
}

void DeviceGrid::SetText(int row, int c, const QString& text) {
  // The cut applies to hidden columns as well.
  const QString kept = text.left(ColumnWidthInCharacters(c));
  if (c >= column::kShown) {
    SetHiddenValue(row, c, kept);
    return;
  }
  if (QTableWidgetItem* cell = item(row, c)) cell->setText(kept);
}

QString DeviceGrid::TickName(bool modified) const {
  return modified ? tr("Modified") : tr("Not modified");
}

bool DeviceGrid::Modified(int row) const {
  const QTableWidgetItem* cell = item(row, column::kModified);
  // A row without a Modified item counts as not modified.
  return cell != nullptr && cell->checkState() == Qt::Checked;
}

void DeviceGrid::SetModified(int row, bool on) {
  if (QTableWidgetItem* cell = item(row, column::kModified)) {
    // setCheckState emits itemChanged, which updates the tick's accessible name.
    cell->setCheckState(on ? Qt::Checked : Qt::Unchecked);
  }
}

void DeviceGrid::mousePressEvent(QMouseEvent* event) {
  // Records the cell only if it was selected before this press; the base handler below would
  // select it.
  const QModelIndex index = indexAt(event->position().toPoint());
  pressed_selected_ = index.isValid() && selectionModel()->isSelected(index)
                          ? QPersistentModelIndex(index)
                          : QPersistentModelIndex();
  QTableWidget::mousePressEvent(event);
}

void DeviceGrid::mouseReleaseEvent(QMouseEvent* event) {
  QTableWidget::mouseReleaseEvent(event);
  if (pressed_selected_.isValid() && indexAt(event->position().toPoint()) == pressed_selected_) {
    // Releasing on the same cell starts the delayed edit. A second click within the interval
    // arrives as a double click and stops it.
    click_edit_.start(QApplication::doubleClickInterval());
  }
}

void DeviceGrid::mouseDoubleClickEvent(QMouseEvent* event) {
  click_edit_.stop();
  // A double click leaves it to the base handler, and no delayed edit follows.
  pressed_selected_ = QPersistentModelIndex();
  QTableWidget::mouseDoubleClickEvent(event);
}

void DeviceGrid::keyPressEvent(QKeyEvent* event) {
  click_edit_.stop();
  const std::optional<QChar> typed = TypedCharacter(*event);
  // Refused characters are dropped before the base handler, which would otherwise open an editor
  // for them.
  if (typed && !KeyPassesColumnFilter(currentColumn(), *typed)) {
    event->accept();
    return;
  }
  QTableWidget::keyPressEvent(event);
}

QModelIndex DeviceGrid::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
  const QModelIndex next = QTableWidget::moveCursor(action, modifiers);
  // Columns from kName on are taken as the base computes them. Moves into Model, MAC Address or
  // Version are redirected.
  if (!next.isValid() || next.column() >= column::kName) return next;
  const QModelIndex current = currentIndex();
  const bool backwards = action == MoveLeft || action == MovePrevious;
  // Moving left from Device Name, the base gives Version, and the cursor stays where it was.
  if (backwards && current.isValid() && current.column() >= column::kName) return current;
  // Any other move into those three columns lands on Device Name in the same row. From row 0 in
  // MAC Address, Down gives row 1, Device Name.
  return model()->index(next.row(), column::kName);
}

bool DeviceGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
  const bool was_editing = state() == EditingState;
  // Both are captured before the base call, so only a change from not editing to editing counts.
  // The tick is captured as it stood before anything reacting to the edit could change it.
  const bool was_modified = index.isValid() && Modified(index.row());
  if (!QTableWidget::edit(index, trigger, event)) return false;
  // Only the four editable text columns start a pending row edit.
  if (!was_editing && state() == EditingState && IsEditableText(index.column())) {
    pending_row_ = index.row();
    modified_before_edit_ = was_modified;
    Q_EMIT RowEditStarted(index.row());
  }
  return true;
}

void DeviceGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
  // RevertModelCache is the hint given when an edit is cancelled. The row bound guards against
  // rows removed while the editor was open.
  if (hint == QAbstractItemDelegate::RevertModelCache && pending_row_ >= 0 &&
      pending_row_ < rowCount()) {
    SetModified(pending_row_, modified_before_edit_);
  }
  // Cleared on every close, committed or cancelled, so the next edit starts afresh.
  pending_row_ = -1;
  QTableWidget::closeEditor(editor, hint);
}

}  // namespace oxlo::ui
