// What a settings file copied from another device leaves of the device that
// takes it.
#pragma once

#include "protocol/wire/discovery.h"
#include "protocol/wire/settings_messages.h"

namespace oxlo {

// `network` with the name, address, mask and gateway the device `shown`
// reports in its discovery reply (a name that is no UTF-8 text as the bytes
// it was): the rest of a copied file written, the device stays where it is
// and as it is called.
NetworkSettings KeepShownAddress(NetworkSettings network, const DeviceRecord& shown);

}  // namespace oxlo
