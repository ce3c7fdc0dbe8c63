// The system's side of an endpoint: owned sockets, sending, waiting for and
// taking datagrams, the host's interfaces. socket_system_posix.cpp and
// socket_system_windows.cpp each give it, so the endpoint is written once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "protocol/network/host_network.h"
#include "protocol/wire/bytes.h"
#include "transport/sockets/endpoint.h"

namespace oxlo::transport::system {

// One owned socket: a descriptor, or a Winsock SOCKET (which fits the same
// width); closed on every path out.
class Socket {
 public:
  using Handle = std::intptr_t;
  static constexpr Handle kNone = -1;

  Socket() = default;
  explicit Socket(Handle handle) : handle_(handle) {}
  ~Socket() { Close(); }
  Socket(Socket&& other) noexcept : handle_(other.handle_) { other.handle_ = kNone; }
  Socket& operator=(Socket&& other) noexcept {
    if (this != &other) {
      Close();
      handle_ = other.handle_;
      other.handle_ = kNone;
    }
    return *this;
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  Handle get() const { return handle_; }
  explicit operator bool() const { return handle_ != kNone; }

 private:
  void Close() noexcept;
  Handle handle_ = kNone;
};

struct SocketOptions {
  int receiveBuffer = 0;  // 0: the system's
  bool broadcast = false;
  // Codes (byte 1) the kernel should let through, where it can filter.
  std::vector<std::uint8_t> acceptedCodes;
};

// A UDP socket bound to `binding`, with its options set; `bound` gets the
// binding with the port actually bound. Throws SocketError.
Socket OpenBound(const Binding& binding, const SocketOptions& options, Binding& bound);
void SetBroadcast(const Socket& socket, bool on);
bool Broadcasting(const Socket& socket);
void SendTo(const Socket& socket, const std::string& address, std::uint16_t port, ByteView data);

// The error the system gives when it has no address of its own to use.
SocketError NoLocalAddress();
// The IPv4 address of `name` by the system's resolver. Throws SocketError.
std::string LookUpHost(const std::string& name);

// A datagram taken off a socket. `size` is its whole length, which may be
// more than the buffer held: a system that cannot tell gives buffer size + 1.
struct Taken {
  std::size_t socketIndex = 0;
  std::size_t size = 0;
  Datagram datagram;  // everything but `data` and `receivedOn`
};

// Waits for datagrams on a set of sockets, from one receiving thread; Wake
// ends a wait from any other thread.
class Receiver {
 public:
  // The sockets stay owned by the caller and outlive the receiver.
  explicit Receiver(std::vector<const Socket*> sockets);
  ~Receiver();
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;

  void Wake();
  // Waits up to `waitMs` for a datagram, then hands every waiting one, its
  // bytes in `buffer`, to `take`, until the sockets are drained or `stop`.
  void WaitAndDrain(int waitMs, std::span<std::uint8_t> buffer, const std::function<bool()>& stop,
                    const std::function<void(Taken&&)>& take);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace oxlo::transport::system
