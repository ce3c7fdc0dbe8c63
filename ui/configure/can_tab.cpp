/*
 * Shows and edits a device's CAN settings (bit rate, ID format, ID and mask) in row 0 of a
 * SettingsGrid. Fill writes a parsed reply or CanSettings into that row. Settings reads the row
 * back, and BuildForApply and BuildForExport turn it into a message. Fill returns false until
 * ResetRows has given the grid at least one row.
 */
#include "ui/configure/can_tab.h"

#include <QVBoxLayout>

#include "protocol/settings/code_names.h"
#include "protocol/settings/setting_checks.h"
#include "ui/common/list_names.h"
#include "ui/common/shown_message.h"
#include "ui/configure/settings_grid.h"

namespace oxlo::ui {
namespace {

using namespace cancolumn;

// The names are listed in the same order as kBaudRatesKbit. A list position is therefore the
// bit-rate index, both in Fill and in Settings.
QStringList BaudNames() {
  QStringList names;
  for (int index = 0; index < static_cast<int>(kBaudRatesKbit.size()); ++index) {
    names << QString::fromStdString(BitRateName(index));
  }
  return names;
}

// Fill picks an item by idFormat - kIdFormat11Bit, and IdFormat adds 1 to the position. So the
// 11-bit format must stay at position 0.
const QStringList kFormatNames = ListNames(kIdFormatWindowNames);

std::vector<GridColumn> Columns() {
  // Limits typed text in both the ID and Mask cells to kCanIdTextMax characters.
  const int id_length = static_cast<int>(kCanIdTextMax);
  // The rates and formats are read back from the cells: they stay as they are.
  return {
      ListColumn(QT_TRANSLATE_NOOP("oxlo::ui::SettingsGrid", "Baud rate"), 79, BaudNames()),
      ListColumn(QT_TRANSLATE_NOOP("oxlo::ui::SettingsGrid", "Specification"), 102, kFormatNames),
      TextColumn(QT_TRANSLATE_NOOP("oxlo::ui::SettingsGrid", "ID"), 151, id_length),
      TextColumn(QT_TRANSLATE_NOOP("oxlo::ui::SettingsGrid", "Mask"), 142, id_length),
  };
}

}  // namespace

CanTab::CanTab(QWidget* parent) : QWidget(parent) {
  CANGrid = new SettingsGrid(Columns(), 18, this);
  CANGrid->setObjectName("CANGrid");
  CANGrid->setAccessibleName(tr("CAN Setting"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(CANGrid);
  connect(CANGrid, &SettingsGrid::ValueChanged, this, &CanTab::CANGridValueChanged);
}

void CanTab::ResetRows(int count) {
  CANGrid->ResetRows(count);
}

// Returns false if the message does not parse or the row cannot be filled.
bool CanTab::Fill(ByteView message) {
  const std::optional<CanSettings> settings = ParseCanSettings(message);
  return settings && Fill(*settings);
}

// The bit rate is written before the ID format is checked. An unknown format therefore returns
// false with the rate cell already changed.
bool CanTab::Fill(const CanSettings& settings) {
  if (CANGrid->rowCount() == 0 || settings.baudIndex >= kBaudRatesKbit.size()) return false;
  CANGrid->Fill(0, kBaud, BaudNames().at(settings.baudIndex));
  if (settings.idFormat != kIdFormat11Bit && settings.idFormat != kIdFormat29Bit) return false;
  CANGrid->Fill(0, kIdFormat, kFormatNames.at(settings.idFormat - kIdFormat11Bit));
  CANGrid->Fill(0, kId, QString::fromStdString(settings.id));
  CANGrid->Fill(0, kMask, QString::fromStdString(settings.mask));
  return true;
}

int CanTab::IdFormat() const {
  return CANGrid->ListPosition(0, kIdFormat) + 1;
}

CheckedBuild CanTab::BuildForApply(const MacField& mac) const {
  if (const auto refusal = CheckCanSettings(Settings())) {
    return {{}, ShownMessage(*refusal)};
  }
  return {BuildForExport(mac), {}};
}

// Only row 0 is read. If the rate list has no position, the value is negative and is sent as 0xFF
// instead.
CanSettings CanTab::Settings() const {
  const int baud = CANGrid->ListPosition(0, kBaud);
  return {static_cast<std::uint8_t>(baud < 0 ? 0xFF : baud), static_cast<std::uint8_t>(IdFormat()),
          CANGrid->Text(0, kId).toStdString(), CANGrid->Text(0, kMask).toStdString()};
}

// Unlike BuildForApply, this builds the message without checking, so an export writes whatever the
// cells hold.
Bytes CanTab::BuildForExport(const MacField& mac) const {
  const CanSettings can = Settings();
  return BuildCanSettings(mac, can.baudIndex, can.idFormat, can.id, can.mask);
}

}  // namespace oxlo::ui
