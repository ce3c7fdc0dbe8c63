/*
 * Shows one group of software filter slots at a time: a group selector picks which part of the
 * filter table fills the four type and ID fields of each row. The table is held by reference and
 * only read here, by LoadSlots when a group is shown and by BuildFromTable. BuildFromSlots instead
 * takes what the fields show now, checks it and builds that group's message, so edits made on the
 * tab are sent without passing through the table.
 */
#include "ui/configure/filter_tab.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "protocol/settings/code_names.h"
#include "protocol/settings/setting_checks.h"
#include "ui/common/shown_message.h"
#include "ui/common/window_style.h"

namespace oxlo::ui {
namespace {

// Both lists are read back by position, so the names may be translated;
// they are made with the window, after the translation is installed.
QStringList GroupNames() {
  QStringList names;
  // One name per group, counting filters four at a time: first 1 gives "No.  1 - 4", 9 gives "No.
  // 9 - 12" and 13 gives "No. 13 - 16".
  for (int first = 1; first <= 4 * kFilterGroupCount; first += 4) {
    // Padded, as the two-digit numbers are wider.
    names << FilterTab::tr("No. %1 - %2")
                 .arg(first < 10 ? QStringLiteral(" %1").arg(first) : QString::number(first))
                 .arg(first + 3);
  }
  return names;
}

QStringList TypeNames() {
  static_assert(kFilterTypeNames.size() == 3);
  return {FilterTab::tr("Disable"), FilterTab::tr("Standard"), FilterTab::tr("Extend")};
}

QLabel* AddLabel(const QString& text, QWidget* parent, QRect geometry) {
  auto* label = new QLabel(text, parent);
  label->setGeometry(geometry);
  return label;
}

}  // namespace

FilterTab::FilterTab(const FilterTable& table, QWidget* parent) : QWidget(parent), table_(table) {
  QLabel* caption = AddLabel(tr("SW Filter Option"), this, {40, 24, 200, 16});
  QFont bold = caption->font();
  bold.setBold(true);
  caption->setFont(bold);

  FilterNumber = new QComboBox(this);
  FilterNumber->setObjectName("FilterNumber");
  FilterNumber->setGeometry(40, 50, 121, 21);
  FilterNumber->addItems(GroupNames());
  // No group is shown until ShowFirstGroup or the operator picks one; until then SelectedGroup
  // returns -1.
  FilterNumber->setCurrentIndex(-1);
  connect(FilterNumber, &QComboBox::activated, this, &FilterTab::FilterNumberChange);
  NameAfterCaption(caption, FilterNumber);

  for (int k = 0; k < kSlotsPerGroup; ++k) {
    const int y = 96 + 36 * k;
    const QString n = QString::number(k + 1);
    lblFilterNum[k] = AddLabel(tr("%1 :").arg(n), this, {40, y + 2, 32, 16});
    lblFilterNum[k]->setObjectName("lblFilterNum" + n);
    QLabel* type_caption = AddLabel(tr("Filter Type"), this, {80, y + 2, 70, 16});
    FilterType[k] = new QComboBox(this);
    FilterType[k]->setObjectName("FilterType" + n);
    FilterType[k]->setGeometry(152, y, 97, 21);
    FilterType[k]->addItems(TypeNames());
    FilterType[k]->setCurrentIndex(-1);
    QLabel* id_caption = AddLabel(tr("Filter ID"), this, {280, y + 2, 60, 16});
    FilterID[k] = new QLineEdit(this);
    FilterID[k]->setObjectName("FilterID" + n);
    FilterID[k]->setGeometry(344, y, 97, 19);
    FilterID[k]->setMaxLength(static_cast<int>(kCanIdTextMax));
    type_caption->setBuddy(FilterType[k]);
    id_caption->setBuddy(FilterID[k]);
    connect(FilterType[k], &QComboBox::activated, this, &FilterTab::Changed);
    connect(FilterID[k], &QLineEdit::textChanged, this, &FilterTab::Changed);
  }
  NameSlots(0);
}

void FilterTab::NameSlots(int group) {
  // Four captions repeat on the page; the filter's number tells them apart.
  for (int k = 0; k < kSlotsPerGroup; ++k) {
    const int number = 4 * group + k + 1;
    FilterType[k]->setAccessibleName(tr("Filter %1 type").arg(number));
    FilterID[k]->setAccessibleName(tr("Filter %1 ID").arg(number));
  }
}

// Runs only on the operator's pick, as QComboBox::activated is not raised by setCurrentIndex, so
// ShowFirstGroup loads a group without reporting a change.
void FilterTab::FilterNumberChange(int group) {
  Q_EMIT Changed();
  FilterNumber->setCurrentIndex(group);
  LoadSlots(group);
}

void FilterTab::ShowFirstGroup() {
  FilterNumber->setCurrentIndex(0);
  LoadSlots(0);
}

int FilterTab::SelectedGroup() const {
  return FilterNumber->currentIndex();
}

void FilterTab::LoadSlots(int group) {
  for (int k = 0; k < kSlotsPerGroup; ++k) {
    const FilterEntry& entry = table_.Slot(group, k);
    // A stored type outside the list's positions, such as 0xFF, shows as no choice rather than
    // failing.
    const bool listed = entry.type >= 0 && entry.type < FilterType[k]->count();
    FilterType[k]->setCurrentIndex(listed ? entry.type : -1);
    FilterID[k]->setText(QString::fromStdString(entry.id));
    lblFilterNum[k]->setText(tr("%1:").arg(4 * group + k + 1));
  }
  NameSlots(group);
}

CheckedBuild FilterTab::BuildFromSlots(const MacField& mac, int group, int idFormat) const {
  std::array<FilterEntry, kSlotsPerGroup> slots;
  for (int k = 0; k < kSlotsPerGroup; ++k) {
    slots[k] = {FilterType[k]->currentIndex(), FilterID[k]->text().toStdString()};
  }
  // The check runs on the raw field values, with no type still -1, before anything is built; a
  // refusal returns no bytes and the message to show.
  if (const auto refusal = CheckFilterGroup(slots, idFormat)) {
    return {{}, ShownMessage(*refusal)};
  }
  std::array<std::int32_t, kSlotsPerGroup> types{};
  std::array<std::string, kSlotsPerGroup> ids;
  for (int k = 0; k < kSlotsPerGroup; ++k) {
    // No type chosen goes out as 0xFF.
    types[k] = slots[k].type < 0 ? 0xFF : slots[k].type;
    ids[k] = slots[k].id;
  }
  return {BuildFilterGroup(mac, group, types, ids), {}};
}

// Builds from the stored table, not from the fields, so edits not yet in the table are left out.
Bytes FilterTab::BuildFromTable(const MacField& mac, int group) const {
  return BuildFilterGroupOfTable(mac, table_, group);
}

}  // namespace oxlo::ui
