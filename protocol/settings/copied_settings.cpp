#include "protocol/settings/copied_settings.h"

#include "protocol/wire/fields.h"

namespace oxlo {

NetworkSettings KeepShownAddress(NetworkSettings network, const DeviceRecord& shown) {
  // The record's addresses are the dotted quads its reply carried.
  network.address = ParseIpv4Text(shown.ip).value_or(Ipv4Field{});
  network.subnetMask = ParseIpv4Text(shown.mask).value_or(Ipv4Field{});
  network.gateway = ParseIpv4Text(shown.gateway).value_or(Ipv4Field{});
  network.name = shown.unreadableName.empty() ? shown.name : shown.unreadableName;
  return network;
}

}  // namespace oxlo
