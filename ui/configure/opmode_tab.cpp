/*
 * Lays out the Operation Mode grid, one row per port, with three hidden columns that carry the
 * device's type, latency and no-delay values. Fill writes a decoded reply into its port's row
 * field by field in reply order and stops at the first field that did not decode. Settings reads a
 * row back, converting numbers and addresses and refusing a row whose mode cell names no mode.
 * BuildForApply checks the mode with CheckPortMode before building, and BuildMessage drops the
 * refusal text. The grid's ValueChanged signal is forwarded as this tab's OpGridValueChanged.
 */
#include "ui/configure/opmode_tab.h"

#include <QVBoxLayout>

#include "protocol/settings/code_names.h"
#include "protocol/settings/setting_checks.h"
#include "protocol/wire/fields.h"
#include "ui/common/list_names.h"
#include "ui/common/shown_message.h"
#include "ui/configure/settings_grid.h"

namespace oxlo::ui {
namespace {

// Built once, when the program starts; ListPosition later matches cell texts against these same
// names.
const QStringList kPortTypes = ListNames(kPortTypeNames);

QStringList ModeNames() {
  return ListNames(kOperationModeNames);
}

// The mode and type names are read back from the cells and sent: they stay
// English. The titles name the fields in messages in English too; the grid
// shows them translated.
std::vector<GridColumn> Columns() {
  // Widths are in pixels. The alias cell takes as many characters as the alias field holds, and
  // the target address takes 15, the longest dotted address. The three hidden columns come last,
  // as the grid requires.
  return {
      ReadOnlyColumn(QT_TRANSLATE_NOOP("oxlo::ui::SettingsGrid", "No."), 31),
      TextColumn(QT_TRANSLATE_NOOP("oxlo::ui::SettingsGrid", "Port Alias"), 94,
                 static_cast<int>(kAliasFieldSize)),
      ListColumn(QT_TRANSLATE_NOOP("oxlo::ui::SettingsGrid", "Operation Mode"), 111, ModeNames()),
      NumberColumn(QT_TRANSLATE_NOOP("oxlo::ui::SettingsGrid", "Local Port"), 67),
      TextColumn(QT_TRANSLATE_NOOP("oxlo::ui::SettingsGrid", "Target IP Addr."), 103, 15),
      NumberColumn(QT_TRANSLATE_NOOP("oxlo::ui::SettingsGrid", "Target Port"), 70),
      NumberColumn(QT_TRANSLATE_NOOP("oxlo::ui::SettingsGrid", "Alive"), 50),
      Hidden(ListColumn(QT_TRANSLATE_NOOP("oxlo::ui::SettingsGrid", "Type"), 14, kPortTypes)),
      Hidden(NumberColumn(QT_TRANSLATE_NOOP("oxlo::ui::SettingsGrid", "Latency"), 59)),
      Hidden(CheckColumn(QT_TRANSLATE_NOOP("oxlo::ui::SettingsGrid", "No-delay"), 50)),
  };
}

// A number the field cannot hold is refused, never wrapped.
std::uint16_t WordCell(const SettingsGrid& grid, int row, int column) {
  // The column's English title becomes the field name in the conversion or range error.
  return WordFieldFromText(grid.Text(row, column).toStdString(),
                           grid.Column(column).title.toStdString());
}

}  // namespace

OpModeTab::OpModeTab(QWidget* parent) : QWidget(parent) {
  // Rows are 18 pixels high.
  OpGrid = new SettingsGrid(Columns(), 18, this);
  OpGrid->setObjectName("OpGrid");
  OpGrid->setAccessibleName(tr("Operation Mode"));
  OpGrid->setFrameShape(QFrame::NoFrame);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(OpGrid);
  // Signal to signal: every operator change in the grid is forwarded, and the row and column are
  // dropped.
  connect(OpGrid, &SettingsGrid::ValueChanged, this, &OpModeTab::OpGridValueChanged);
}

void OpModeTab::ResetRows(int count) {
  OpGrid->ResetRows(count);
}

bool OpModeTab::Fill(const OpModeReply& reply) {
  using namespace opcolumn;
  if (!reply.portIndex) return false;
  // The port index is the row. A reply for a row the grid does not have fills nothing.
  const int row = *reply.portIndex;
  if (row >= OpGrid->rowCount()) return false;
  // The "No." cell counts from 1, so port index 0 shows "1".
  OpGrid->Fill(row, kNo, QString::number(row + 1));
  // Each later cell is filled only when every earlier field decoded. A reply that stopped early
  // leaves the remaining cells as they were and reports false.
  if (!reply.alias) return false;
  OpGrid->Fill(
      row, kAlias,
      QString::fromLatin1(reply.alias->data(), static_cast<qsizetype>(reply.alias->size())));
  if (!reply.mode) return false;
  OpGrid->Fill(row, kMode, ModeNames().at(static_cast<int>(*reply.mode)));
  if (!reply.localPort) return false;
  OpGrid->Fill(row, kLocalPort, QString::number(*reply.localPort));
  if (!reply.portType) return false;
  // The type goes into a hidden column. It is filled between the local port and the target address
  // because that is the reply's order.
  OpGrid->Fill(row, kType, kPortTypes.at(*reply.portType));
  if (!reply.targetAddress) return false;
  OpGrid->Fill(row, kTargetIp, QString::fromStdString(Ipv4ToText(*reply.targetAddress)));
  if (!reply.targetPort) return false;
  OpGrid->Fill(row, kTargetPort, QString::number(*reply.targetPort));
  if (!reply.alive) return false;
  OpGrid->Fill(row, kAlive, QString::number(*reply.alive));
  if (!reply.latency) return false;
  OpGrid->Fill(row, kLatency, QString::number(*reply.latency));
  if (!reply.noDelay) return false;
  OpGrid->FillChecked(row, kNoDelay, *reply.noDelay);
  return true;
}

bool OpModeTab::Fill(const PortSettings& settings) {
  // Copies the saved settings into a reply, so the fill stops the same way when a field is absent.
  OpModeReply whole;
  whole.portIndex = settings.portIndex;
  whole.alias = settings.alias;
  whole.mode = settings.mode;
  whole.localPort = settings.localPort;
  whole.portType = settings.portType;
  whole.targetAddress = settings.targetAddress;
  whole.targetPort = settings.targetPort;
  whole.alive = settings.alive;
  whole.latency = settings.latency;
  whole.noDelay = settings.noDelay;
  return Fill(whole);
}

CheckedBuild OpModeTab::BuildForApply(const MacField& mac, int row) const {
  // CheckPortMode returns a refusal text when the mode cell cannot be sent. The refused build has
  // an empty message and carries the text for display.
  if (const auto refusal = CheckPortMode(OpGrid->Text(row, opcolumn::kMode).toStdString())) {
    return {{}, ShownMessage(*refusal)};
  }
  // Reached only after the check has let the mode through. Conversion and range exceptions from
  // Settings propagate to the caller.
  return {BuildOpModeMessage(mac, *Settings(row)), {}};
}

std::optional<Bytes> OpModeTab::BuildMessage(const MacField& mac, int row) const {
  CheckedBuild build = BuildForApply(mac, row);
  // A non-empty failure means refused. Exceptions are not caught here.
  if (!build.failure.isEmpty()) return std::nullopt;
  return std::move(build.message);
}

std::optional<PortSettings> OpModeTab::Settings(int row) const {
  using namespace opcolumn;
  PortSettings port;
  port.portIndex = static_cast<std::uint8_t>(row);
  // Latin-1: the alias goes as 8-bit bytes, unlike the UTF-8 device name.
  port.alias = OpGrid->Text(row, kAlias).toLatin1().toStdString();
  // The mode is found by its name in the cell, which is why the mode names stay English.
  const std::optional<OperationMode> mode = ModeFromName(OpGrid->Text(row, kMode).toStdString());
  if (!mode) return std::nullopt;
  port.mode = *mode;
  port.localPort = WordCell(*OpGrid, row, kLocalPort);
  const int type = OpGrid->ListPosition(row, kType);
  // The hidden type cell is matched among the port type names. Text outside them, or an empty
  // cell, gives -1, and kPortTypeNone is sent.
  port.portType = type < 0 ? kPortTypeNone : static_cast<std::uint8_t>(type);
  port.targetAddress = AddressFieldFromText(OpGrid->Text(row, kTargetIp).toStdString(),
                                            OpGrid->Column(kTargetIp).title.toStdString());
  port.targetPort = WordCell(*OpGrid, row, kTargetPort);
  // Alive and latency are 16-bit words like the ports; a hidden cell is read through the same Text
  // call.
  port.alive = WordCell(*OpGrid, row, kAlive);
  port.latency = WordCell(*OpGrid, row, kLatency);
  // Reads the hidden check value kept for the row.
  port.noDelay = OpGrid->Checked(row, kNoDelay);
  return port;
}

}  // namespace oxlo::ui
