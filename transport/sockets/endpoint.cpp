/*
 * Open binds one socket per binding, or one on every local address and the default port when none
 * were given, hands them to a system::Receiver and starts a thread running ReceiveLoop, which
 * waits, drains, filters and passes each datagram to the read handler. Close raises the stopping
 * flag, wakes the receiver and joins the thread before freeing the sockets, so the thread never
 * outlives what it reads. Sends leave from the first socket. EveryInterface keeps one broadcasting
 * endpoint per local address, opened at its first send.
 */
#include "transport/sockets/endpoint.h"

#include <algorithm>
#include <cctype>

#include "transport/sockets/socket_system.h"

namespace oxlo::transport {

struct Endpoint::Socket {
  system::Socket handle;
  Binding bound;  // with the port the system chose
};

namespace {

bool IsDottedQuad(std::string_view text) {
  int parts = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    const std::string_view part =
        text.substr(start, dot == std::string_view::npos ? text.npos : dot - start);
    if (part.empty() || part.size() > 3 ||
        !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return false;
    }
    if (std::stoi(std::string(part)) > 255) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts == 4;
}

}  // namespace

Endpoint::Endpoint(std::vector<Binding> bindings) : bindings_(std::move(bindings)) {}

Endpoint::~Endpoint() {
  Close();
}

void Endpoint::SetDefaultPort(std::uint16_t port) {
  default_port_ = port;
}

void Endpoint::SetBroadcastEnabled(bool enabled) {
  broadcast_enabled_ = enabled;
  for (const Socket& socket : sockets_) system::SetBroadcast(socket.handle, enabled);
}

void Endpoint::SetReadHandler(ReadHandler handler) {
  handler_ = std::move(handler);
}

void Endpoint::SetSocketReceiveBuffer(int bytes) {
  socket_receive_buffer_ = bytes;
}

bool Endpoint::IsActive() const {
  return active_;
}

void Endpoint::Open() {
  if (IsActive()) return;
  // The added binding stays in bindings_, so a default port set after the first Open no longer
  // changes it.
  if (bindings_.empty()) bindings_.push_back(Binding{"", default_port_});

  // What is opened here closes itself when a later step throws.
  const system::SocketOptions options{socket_receive_buffer_, broadcast_enabled_, accepted_codes_};
  std::vector<Socket> sockets;
  for (const Binding& binding : bindings_) {
    Socket socket{{}, binding};
    socket.handle = system::OpenBound(binding, options, socket.bound);
    sockets.push_back(std::move(socket));
  }
  std::vector<const system::Socket*> handles;
  // These pointers stay valid after sockets_ takes the vector below, because a vector's move
  // assignment keeps its elements where they are.
  for (const Socket& socket : sockets) handles.push_back(&socket.handle);
  auto receiver = std::make_unique<system::Receiver>(std::move(handles));

  // The receiving thread reads the members, so they are set before it starts.
  sockets_ = std::move(sockets);
  receiver_ = std::move(receiver);
  // Reset because the previous Close left it set, which would end the new loop at once.
  stopping_ = false;
  try {  // a thread that cannot start leaves nothing open
    thread_ = std::thread(&Endpoint::ReceiveLoop, this);
  } catch (...) {
    CloseSockets();
    throw;
  }
  // Set only once the thread runs, so a failed Open leaves the endpoint inactive and it can be
  // tried again.
  active_ = true;
}

void Endpoint::Close() {
  if (!IsActive()) return;
  stopping_ = true;
  // Waking ends the current wait at once instead of after up to kReceiveWaitMs; join then ensures
  // no handler is still running when the sockets go.
  receiver_->Wake();
  thread_.join();
  active_ = false;
  CloseSockets();
}

void Endpoint::CloseSockets() {
  receiver_.reset();
  sockets_.clear();
}

std::optional<Binding> Endpoint::CurrentBinding() const {
  if (sockets_.empty()) return std::nullopt;
  return sockets_.front().bound;
}

bool Endpoint::SocketBroadcastOption() const {
  if (sockets_.empty()) return false;
  return system::Broadcasting(sockets_.front().handle);
}

const Endpoint::Socket& Endpoint::SendingSocket() const {
  if (!IsActive()) throw SocketError(kEndpointNotOpen);
  return sockets_.front();
}

void Endpoint::Broadcast(ByteView data, std::uint16_t port) {
  const system::Socket& socket = SendingSocket().handle;
  if (broadcast_enabled_) {  // already on: nothing to switch
    system::SendTo(socket, kBroadcastAddress, port, data);
    return;
  }
  system::SetBroadcast(socket, true);
  try {
    system::SendTo(socket, kBroadcastAddress, port, data);
  } catch (...) {
    // Passing the unchanged false flag switches the option back off on every socket, here on
    // failure as below on success.
    SetBroadcastEnabled(broadcast_enabled_);
    throw;
  }
  SetBroadcastEnabled(broadcast_enabled_);
}

void Endpoint::SendTo(std::string_view host, std::uint16_t port, ByteView data) {
  const system::Socket& socket = SendingSocket().handle;
  system::SendTo(socket, ResolveHost(host), port, data);
}

void Endpoint::ReceiveLoop() {
  std::vector<std::uint8_t> buffer(kReceiveBufferSize);
  const auto stop = [this] { return stopping_.load(); };
  const auto take = [&](system::Taken&& taken) {
    // taken.size is the whole datagram: a 9000-byte one read into the 8192-byte buffer is
    // oversize, and if delivered keeps 8192 bytes.
    const bool oversize = taken.size > buffer.size();
    if (oversize && !deliver_oversize_) return;  // larger than we take
    if (!handler_) return;
    const std::size_t kept = std::min(taken.size, buffer.size());
    // Where the kernel cannot filter by code, the same filter here.
    if (!accepted_codes_.empty() &&
        (kept < 2 || std::find(accepted_codes_.begin(), accepted_codes_.end(), buffer[1]) ==
                         accepted_codes_.end())) {
      return;
    }
    Datagram datagram = std::move(taken.datagram);
    datagram.data.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(kept));
    datagram.truncated = oversize;
    // socketIndex follows the order of the handles given to the Receiver, which is the order of
    // sockets_.
    datagram.receivedOn = sockets_[taken.socketIndex].bound;
    Deliver(std::move(datagram));
  };
  while (!stopping_) receiver_->WaitAndDrain(kReceiveWaitMs, buffer, stop, take);
}

void Endpoint::Deliver(Datagram datagram) {
  try {
    handler_(datagram);
  } catch (...) {
    // A failing handler loses its datagram; the loop goes on.
  }
}

EveryInterface::EveryInterface(const std::vector<std::string>& localAddresses) {
  for (const std::string& address : localAddresses) {
    auto endpoint = std::make_unique<Endpoint>(std::vector<Binding>{Binding{address, 0}});
    endpoint->SetBroadcastEnabled(true);
    endpoints_.push_back(std::move(endpoint));
  }
}

void EveryInterface::SendOnEveryInterface(ByteView data, std::uint16_t port) {
  for (auto& endpoint : endpoints_) {
    if (!endpoint->IsActive()) {
      std::lock_guard lock(open_mutex_);
      // Under the lock, a second thread that also saw the endpoint inactive finds it open and Open
      // returns at once.
      endpoint->Open();
    }
    endpoint->Broadcast(data, port);
  }
}

std::vector<std::string> LocalAddresses() {
  std::vector<std::string> addresses;
  for (const HostInterface& host : HostInterfaces()) {
    addresses.push_back(oxlo::AddressText(host.address));
  }
  return addresses;
}

std::string ResolveHost(std::string_view host) {
  std::string lower(host);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower == "localhost") return "127.0.0.1";
  if (IsDottedQuad(host)) return std::string(host);
  // The empty text means this computer: its first local address, or NoLocalAddress's error when it
  // has none.
  if (host.empty()) {
    const std::vector<std::string> own = LocalAddresses();
    if (own.empty()) throw system::NoLocalAddress();
    return own.front();
  }
  return system::LookUpHost(std::string(host));
}

}  // namespace oxlo::transport
