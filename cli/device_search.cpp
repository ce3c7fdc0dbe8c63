/*
 * Searches for devices by sending a discovery query, either broadcast or to one host, and
 * gathering the replies that come back on the device port. Replies arrive through the endpoint's
 * read handler, possibly while Collect sleeps. The found devices, the ignored count and both
 * timestamps are therefore shared under mutex_. Collect waits the whole timeout and then lists
 * what arrived, and Forget clears it all for a fresh search.
 */
#include "cli/device_search.h"

#include <thread>

#include "protocol/wire/frame.h"

namespace oxlo::cli {

DeviceSearch::DeviceSearch()
    : endpoint_({transport::Binding{"", kDevicePort}}), devices_(kMaxDevices) {
  // Many devices answer one query almost at once, so the socket gets a larger buffer for the
  // burst.
  endpoint_.SetSocketReceiveBuffer(transport::kBurstReceiveBuffer);
  endpoint_.SetReadHandler([this](const transport::Datagram& d) { OnDatagram(d); });
}

void DeviceSearch::Open() {
  endpoint_.Open();
}

void DeviceSearch::Broadcast() {
  endpoint_.SetBroadcastEnabled(true);
  std::vector<std::string> from;
  for (const HostInterface& host : transport::HostInterfaces()) {
    // With no interface_ chosen every host address sends; otherwise only that adapter's addresses
    // do.
    if (interface_.empty() || host.name == interface_) from.push_back(AddressText(host.address));
  }
  // A named adapter with no IPv4 address is an error rather than a quiet fall back to the system's
  // route.
  if (!interface_.empty() && from.empty()) {
    throw transport::SocketError("no interface " + interface_ + " with an IPv4 address is up");
  }
  {
    std::lock_guard lock(mutex_);
    // Stamped before the query goes out, so a reply handled at once still comes after sent_at_.
    sent_at_ = std::chrono::steady_clock::now();
  }
  if (from.empty()) {
    // No adapter to name: the system's route decides, or says why it cannot.
    endpoint_.Broadcast(BuildDiscoveryQuery(), kDevicePort);
    return;
  }
  transport::EveryInterface(from).SendOnEveryInterface(BuildDiscoveryQuery(), kDevicePort);
}

void DeviceSearch::AskHost(const std::string& address) {
  // A single host needs no broadcast, so the flag a previous Broadcast left on is cleared.
  endpoint_.SetBroadcastEnabled(false);
  {
    std::lock_guard lock(mutex_);
    sent_at_ = std::chrono::steady_clock::now();
  }
  endpoint_.SendTo(address, kDevicePort, BuildDiscoveryQuery());
}

std::vector<SeenDevice> DeviceSearch::Collect(std::chrono::milliseconds timeout) {
  // Sleeps the full timeout whatever arrives; the read handler keeps adding replies meanwhile.
  std::this_thread::sleep_for(timeout);
  std::lock_guard lock(mutex_);
  return devices_.List();
}

void DeviceSearch::Forget() {
  std::lock_guard lock(mutex_);
  devices_.Clear();
  ignored_ = 0;
  // sent_at_ is kept; the next send stamps it anew.
  last_arrival_.reset();
}

void DeviceSearch::Close() {
  endpoint_.Close();
}

std::size_t DeviceSearch::IgnoredReplies() const {
  std::lock_guard lock(mutex_);
  return ignored_;
}

std::optional<std::chrono::microseconds> DeviceSearch::LastArrival() const {
  std::lock_guard lock(mutex_);
  if (!last_arrival_) return std::nullopt;
  // Measures from the last send to the newest first-time device, e.g. a new device 3.2 ms after
  // the send gives 3200 µs.
  return std::chrono::duration_cast<std::chrono::microseconds>(*last_arrival_ - sent_at_);
}

void DeviceSearch::OnDatagram(const transport::Datagram& datagram) {
  if (AcceptDatagram(datagram.data) != code::kDiscovery) return;
  // With an interface chosen, replies heard on any other adapter are dropped.
  if (!interface_.empty() && datagram.interfaceName != interface_) return;
  std::optional<DeviceRecord> record = ParseDiscoveryReply(datagram.data);
  if (!record) return;
  std::lock_guard lock(mutex_);
  switch (devices_.Add(std::move(*record), datagram.interfaceName, datagram.localAddress,
                       datagram.sourceAddress)) {
    // Only a device's first reply moves last_arrival_; a repeat, a new interface or a new sender
    // leaves it.
    case SeenDevices::Sighting::kNew:
      last_arrival_ = std::chrono::steady_clock::now();
      break;
    case SeenDevices::Sighting::kIgnored:
      ++ignored_;
      break;
    case SeenDevices::Sighting::kNewInterface:
    case SeenDevices::Sighting::kNewSender:
    case SeenDevices::Sighting::kAgain:
      break;
  }
}

}  // namespace oxlo::cli
