/*
 * Routes datagrams from one endpoint to per-device sessions keyed by the MAC each datagram
 * carries, then lets each session filter and keep its replies. The line's read handler runs
 * OnDatagram on the endpoint's receiving thread; it looks the MAC up in sessions_ under mutex_ and
 * calls that session's Take. A session either builds a line of its own or attaches to a shared
 * one. Open attaches before binding, and Close closes its own line before detaching. Take filters
 * by reply code and sender, then hands the datagram to a sink or to a bounded queue that Next
 * waits on.
 */
#include "transport/devices/device_line.h"

#include <stdexcept>

#include "protocol/wire/discovery.h"
#include "protocol/wire/fields.h"
#include "protocol/wire/frame.h"

namespace oxlo::transport {

namespace {

std::unique_ptr<DatagramEndpoint> SocketFor(Binding binding) {
  auto endpoint = std::make_unique<Endpoint>(std::vector<Binding>{std::move(binding)});
  // Lets datagrams too large for the buffer through, marked truncated, so Take can see that one of
  // ours was cut and set oversize_.
  endpoint->DeliverOversize(true);
  // Many devices answer at once in a fleet run.
  endpoint->SetSocketReceiveBuffer(kBurstReceiveBuffer);
  return endpoint;
}

}  // namespace

DeviceLine::DeviceLine(Binding binding) : DeviceLine(SocketFor(std::move(binding))) {}

DeviceLine::DeviceLine(std::unique_ptr<DatagramEndpoint> endpoint)
    : endpoint_(std::move(endpoint)) {
  endpoint_->SetBroadcastEnabled(true);
  // The handler captures this and runs on the endpoint's receiving thread.
  endpoint_->SetReadHandler([this](const Datagram& d) { OnDatagram(d); });
}

DeviceLine::~DeviceLine() {
  Close();
}

bool DeviceLine::IsOpen() const {
  return endpoint_->IsActive();
}

void DeviceLine::Open() {
  endpoint_->Open();
}

void DeviceLine::Close() {
  endpoint_->Close();
}

std::uint16_t DeviceLine::Port() const {
  const std::optional<Binding> bound = endpoint_->CurrentBinding();
  // The endpoint reports no binding while closed, which gives 0.
  return bound ? bound->port : 0;
}

void DeviceLine::Broadcast(ByteView message) {
  // A peer set by BroadcastTo replaces the broadcast: the message goes only to that host and port.
  if (!peer_host_.empty()) {
    endpoint_->SendTo(peer_host_, peer_port_, message);
    return;
  }
  endpoint_->Broadcast(message, kDevicePort);
}

void DeviceLine::AskDiscovery(std::chrono::steady_clock::time_point since) {
  std::lock_guard lock(discovery_mutex_);
  // Example: a query went out at t=5. A caller asking since t=3 is served by it, so nothing is
  // sent. One asking since t=6 sends a new query and records now. The lock makes the check and the
  // update one step across callers.
  if (last_discovery_query_ >= since) return;
  last_discovery_query_ = std::chrono::steady_clock::now();
  Broadcast(BuildDiscoveryQuery());
}

void DeviceLine::Attach(DeviceSession* session) {
  std::lock_guard lock(mutex_);
  // A second session for a MAC already attached throws, and the first stays in place.
  if (!sessions_.emplace(MacKey(session->mac_), session).second) {
    throw std::logic_error("two conversations with one device at once");
  }
}

void DeviceLine::Detach(DeviceSession* session) {
  std::lock_guard lock(mutex_);
  const auto it = sessions_.find(MacKey(session->mac_));
  // Erases only if the entry is this very session, so a late Detach cannot remove a newer session
  // that took the same MAC.
  if (it != sessions_.end() && it->second == session) sessions_.erase(it);
}

void DeviceLine::OnDatagram(const Datagram& datagram) {
  // A cut datagram has no ETX, but its start still says whose it is.
  const std::optional<MacField> mac = MacOf(datagram.data);
  // Datagrams with no readable MAC are dropped before locking.
  if (!mac) return;
  std::lock_guard lock(mutex_);
  const auto it = sessions_.find(MacKey(*mac));
  // The lock is held across Take. Detach takes the same lock, so it cannot return while Take runs
  // for that session.
  if (it != sessions_.end()) it->second->Take(datagram);
}

DeviceSession::DeviceSession(const MacField& mac, const std::vector<std::uint8_t>& replyCodes,
                             Binding binding)
    : mac_(mac), own_line_(std::make_unique<DeviceLine>(std::move(binding))), line_(*own_line_) {
  for (std::uint8_t c : replyCodes) codes_.set(c);
}

DeviceSession::DeviceSession(DeviceLine& line, const MacField& mac,
                             const std::vector<std::uint8_t>& replyCodes)
    : mac_(mac), line_(line) {
  for (std::uint8_t c : replyCodes) codes_.set(c);
}

DeviceSession::~DeviceSession() {
  Close();
}

void DeviceSession::Open() {
  // A second Open does nothing.
  if (attached_) return;
  // Attaches before the port binds. If binding throws, Close detaches again before the error goes
  // on.
  line_.Attach(this);
  attached_ = true;
  if (own_line_) {
    try {
      own_line_->Open();
    } catch (...) {
      Close();
      throw;
    }
  }
}

void DeviceSession::Close() {
  // Once detached, no receiving thread is inside Take().
  if (own_line_) own_line_->Close();
  if (attached_) line_.Detach(this);
  attached_ = false;
}

std::uint16_t DeviceSession::Port() const {
  return line_.Port();
}

void DeviceSession::Broadcast(ByteView message) {
  line_.Broadcast(message);
}

void DeviceSession::ExpectSenders(std::vector<std::string> addresses) {
  senders_.Expect(std::move(addresses));
}

void DeviceSession::AcceptSender(const std::string& address) {
  senders_.Accept(address);
}

std::optional<std::string> DeviceSession::SenderConflict() {
  return senders_.Conflict();
}

void DeviceSession::Discard() {
  std::lock_guard lock(mutex_);
  replies_.clear();
}

std::optional<Bytes> DeviceSession::Next(Clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  // With the predicate, this returns false only when the deadline passed and the queue is still
  // empty. Spurious wakeups are rechecked.
  if (!arrived_.wait_until(lock, deadline, [this] { return !replies_.empty(); })) {
    return std::nullopt;
  }
  Bytes reply = std::move(replies_.front());
  replies_.pop_front();
  return reply;
}

bool DeviceSession::OversizeReplyArrived() {
  std::lock_guard lock(mutex_);
  return oversize_;
}

void DeviceSession::Take(const Datagram& datagram) {
  if (datagram.truncated) {
    const Bytes& start = datagram.data;
    // A truncated datagram is only checked for its code byte. If the code is one of ours it marks
    // oversize_. It is never queued.
    if (start.size() > kCodeOffset && codes_.test(start[kCodeOffset])) {
      std::lock_guard lock(mutex_);
      oversize_ = true;
    }
    return;
  }
  const std::optional<std::uint8_t> replyCode = AcceptDatagram(datagram.data);
  // Datagrams AcceptDatagram rejects, and those whose code is not in codes_ (such as our own
  // echoed requests), are dropped.
  if (!replyCode || !codes_.test(*replyCode)) return;
  // With binding on, senders_ decides whether the source address counts.
  if (bind_senders_ && !senders_.Take(datagram.sourceAddress)) return;
  if (sink_) {
    // The sink runs on the receiving thread and bypasses the queue and its bound.
    sink_(datagram);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    // A flood of replies must not grow without end. The oldest go: each
    // reply answers what was sent last, and the one a caller waits for is
    // the newest when it comes.
    if (replies_.size() >= kMaxPendingReplies) replies_.pop_front();
    replies_.push_back(datagram.data);
  }
  // Notified after the lock is released, so the woken Next can take it at once.
  arrived_.notify_one();
}

}  // namespace oxlo::transport
