/*
 * Builds the Network tab's labelled line edits and type list at fixed positions, fills them from a
 * decoded reply or from saved settings, and reads them back into NetworkSettings and the message
 * built from them. SetNetworkType is the single place that selects the type and greys the four
 * address rows, and both Fill and an operator's pick go through it. device_type_ holds the type
 * byte of the last reply, so a type with no list entry is sent back unchanged. Every line edit
 * forwards textChanged to Changed, and the type list emits it only for the operator's picks.
 */
#include "ui/configure/network_tab.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "protocol/settings/code_names.h"
#include "protocol/wire/fields.h"
#include "ui/common/key_filters.h"
#include "ui/common/window_style.h"

namespace oxlo::ui {
namespace {

// Captions start here and run to 4 pixels short of kFieldX, so each caption is 92 pixels wide.
constexpr int kCaptionX = 32;
constexpr int kFieldX = 128;
constexpr int kFieldWidth = 97;
constexpr int kFieldHeight = 19;
constexpr int kTypedLimit = 15;

QString AddressText(const Ipv4Field& address) {
  return QString::fromStdString(Ipv4ToText(address));
}

}  // namespace

NetworkTab::NetworkTab(QWidget* parent) : QWidget(parent) {
  // Rows are 24 pixels apart: 44, 68, 92, 116, 140 and 164. Each caption sits 2 pixels below its
  // field's top.
  DeviceNameText = AddEdit(tr("Device Name"), "Label4", "DeviceNameText", 44);
  auto* Label5 = new QLabel(tr("Network Type"), this);
  Label5->setObjectName("Label5");
  Label5->setGeometry(kCaptionX, 68 + 2, kFieldX - kCaptionX - 4, 15);
  NetworkTypeCombo = new QComboBox(this);
  NetworkTypeCombo->setObjectName("NetworkTypeCombo");
  // The list is 2 pixels taller than the line edits.
  NetworkTypeCombo->setGeometry(kFieldX, 68, kFieldWidth, kFieldHeight + 2);
  // Read back by position, so the names may be the operator's language.
  NetworkTypeCombo->addItems({tr("Static IP"), tr("DHCP")});
  // Ties the two list entries to the name table at compile time, so a new type name fails the
  // build until the list follows it.
  static_assert(kNetworkTypeNames.size() == 2);
  NetworkTypeCombo->setMaxVisibleItems(2);
  NameAfterCaption(Label5, NetworkTypeCombo);
  // The address captions are kept so SetNetworkType can grey them together with their fields.
  IPAddressText = AddEdit(tr("IP Address"), "Label6", "IPAddressText", 92, &Label6);
  SubnetMaskText = AddEdit(tr("Subnet Mask"), "Label7", "SubnetMaskText", 116, &Label7);
  GatewayText = AddEdit(tr("Gateway"), "Label8", "GatewayText", 140, &Label8);
  DNSText = AddEdit(tr("DNS"), "Label9", "DNSText", 164, &Label9);

  // The name takes any key and the four addresses only address keys; all of them stop at 15
  // characters.
  FilterTypedKeys(DeviceNameText, /*addressOnly=*/false, kTypedLimit);
  for (QLineEdit* edit : {IPAddressText, SubnetMaskText, GatewayText, DNSText}) {
    FilterTypedKeys(edit, /*addressOnly=*/true, kTypedLimit);
  }
  // Top to bottom, as the fields are read.
  setTabOrder(DeviceNameText, NetworkTypeCombo);
  setTabOrder(NetworkTypeCombo, IPAddressText);
  setTabOrder(IPAddressText, SubnetMaskText);
  setTabOrder(SubnetMaskText, GatewayText);
  setTabOrder(GatewayText, DNSText);

  // activated fires only for the operator's picks, not for setCurrentIndex, so Fill's call to
  // SetNetworkType does not emit Changed through this path.
  connect(NetworkTypeCombo, &QComboBox::activated, this, &NetworkTab::NetworkTypeComboChange);
}

QLineEdit* NetworkTab::AddEdit(const QString& caption, const char* captionName,
                               const char* editName, int y, QLabel** captionOut) {
  auto* label = new QLabel(caption, this);
  label->setObjectName(captionName);
  label->setGeometry(kCaptionX, y + 2, kFieldX - kCaptionX - 4, 15);
  auto* edit = new QLineEdit(this);
  edit->setObjectName(editName);
  edit->setGeometry(kFieldX, y, kFieldWidth, kFieldHeight);
  NameAfterCaption(label, edit);
  // textChanged also fires for setText, so text set by Fill emits Changed as well.
  connect(edit, &QLineEdit::textChanged, this, &NetworkTab::Changed);
  if (captionOut != nullptr) *captionOut = label;
  return edit;
}

void NetworkTab::SetNetworkType(int type) {
  // A type other than 0 or 1 selects no entry. Only DHCP greys the fields, so for example type 2
  // shows an empty list with the address fields still enabled.
  NetworkTypeCombo->setCurrentIndex(type == 0 || type == 1 ? type : -1);
  const bool enabled = type != 1;
  for (QWidget* w : std::initializer_list<QWidget*>{IPAddressText, SubnetMaskText, GatewayText,
                                                    DNSText, Label6, Label7, Label8, Label9}) {
    w->setEnabled(enabled);
  }
}

void NetworkTab::NetworkTypeComboChange(int index) {
  SetNetworkType(index);
  Q_EMIT Changed();
}

void NetworkTab::Fill(const NetworkReply& reply) {
  // Nothing is shown unless the type decoded, even when later fields did; each other field is set
  // only when it decoded.
  if (!reply.networkType) return;
  // Kept so Settings can send an unknown type back while the list shows no entry.
  device_type_ = *reply.networkType;
  SetNetworkType(*reply.networkType);
  if (reply.address) IPAddressText->setText(AddressText(*reply.address));
  if (reply.gateway) GatewayText->setText(AddressText(*reply.gateway));
  if (reply.subnetMask) SubnetMaskText->setText(AddressText(*reply.subnetMask));
  if (reply.dns) DNSText->setText(AddressText(*reply.dns));
  if (reply.name) DeviceNameText->setText(QString::fromStdString(*reply.name));
}

void NetworkTab::Fill(const NetworkSettings& settings) {
  // Copies the settings into a reply so both sources take the same path through the reply
  // overload.
  NetworkReply whole;
  whole.networkType = settings.networkType;
  whole.address = settings.address;
  whole.gateway = settings.gateway;
  whole.subnetMask = settings.subnetMask;
  whole.dns = settings.dns;
  whole.name = settings.name;
  Fill(whole);
}

Bytes NetworkTab::BuildMessage(const MacField& mac, std::uint8_t portCount,
                               std::uint8_t echoByte) const {
  return BuildNetworkMessage(mac, Settings(portCount, echoByte));
}

NetworkSettings NetworkTab::Settings(std::uint8_t portCount, std::uint8_t echoByte) const {
  NetworkSettings settings;
  const int index = NetworkTypeCombo->currentIndex();
  // Index -1 means no entry matches, for example after a reply with type 2, so the stored reply
  // type is sent instead.
  settings.networkType = index >= 0 ? static_cast<std::uint8_t>(index) : device_type_;
  // The caption text is passed as the field's name for the error that AddressFieldFromText throws
  // when the text does not convert.
  settings.address = AddressFieldFromText(IPAddressText->text().toStdString(), "IP Address");
  settings.gateway = AddressFieldFromText(GatewayText->text().toStdString(), "Gateway");
  settings.subnetMask = AddressFieldFromText(SubnetMaskText->text().toStdString(), "Subnet Mask");
  settings.dns = AddressFieldFromText(DNSText->text().toStdString(), "DNS");
  settings.name = DeviceNameText->text().toStdString();
  // The port count and echo byte are not on this tab and are passed through as the caller gives
  // them.
  settings.portCount = portCount;
  settings.echoByte = echoByte;
  return settings;
}

}  // namespace oxlo::ui
