// Sockets on Windows: Winsock 2, one event per socket and a wake event,
// WSARecvMsg for the interface of each datagram, the adapters from
// GetAdaptersAddresses. Windows has no kernel code filter and no arrival
// stamps: the endpoint filters, and datagrams come without `arrived`.
#include <winsock2.h>
#include <ws2tcpip.h>
// after winsock2.h
#include <iphlpapi.h>
#include <mswsock.h>

#include <cstring>
#include <mutex>
#include <unordered_map>

#include "transport/sockets/socket_system.h"
#include "transport/windows_text.h"

namespace oxlo::transport {

SocketError SocketError::FromErrno(int error) {
  return SocketError("Socket Error # " + std::to_string(error) + "\r\n" +
                     windows::ErrorText(static_cast<unsigned long>(error)));
}

namespace system {
namespace {

constexpr char kBindInUse[] = "Could not bind socket. Address and port are already in use.";
// How long a send waits for room in a full send buffer before it fails.
constexpr int kSendRoomWaitMs = 1000;

// Winsock is started once per process and left running until it ends.
void StartWinsock() {
  static const int started = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data);
  }();
  if (started != 0) throw SocketError::FromErrno(started);
}

SOCKET Native(const Socket& socket) {
  return static_cast<SOCKET>(socket.get());
}

sockaddr_in MakeAddress(const std::string& address, std::uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  if (address.empty()) {
    sa.sin_addr.s_addr = htonl(INADDR_ANY);
  } else if (::inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1) {
    throw SocketError::FromErrno(WSAEINVAL);
  }
  return sa;
}

std::string AddressText(const in_addr& address) {
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &address, text, sizeof text);
  return text;
}

// The adapters with their IPv4 addresses, as GetAdaptersAddresses lists
// them; calls `each` per adapter (only those up and not a loopback when
// `usable`).
template <typename Each>
void ForEachAdapter(bool usable, Each each) {
  constexpr ULONG kFlags =
      GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  ULONG size = 16 * 1024;
  std::vector<std::uint8_t> storage;
  ULONG status = ERROR_BUFFER_OVERFLOW;
  // The list can grow between the two calls; a few rounds settle it.
  for (int round = 0; round < 4 && status == ERROR_BUFFER_OVERFLOW; ++round) {
    storage.resize(size);
    status = ::GetAdaptersAddresses(AF_INET, kFlags, nullptr,
                                    reinterpret_cast<IP_ADAPTER_ADDRESSES*>(storage.data()), &size);
  }
  if (status == ERROR_NO_DATA) return;
  if (status != NO_ERROR) throw SocketError::FromErrno(static_cast<int>(status));
  for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(storage.data()); adapter != nullptr;
       adapter = adapter->Next) {
    if (usable &&
        (adapter->OperStatus != IfOperStatusUp || adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK)) {
      continue;
    }
    each(*adapter);
  }
}

std::string AdapterName(const IP_ADAPTER_ADDRESSES& adapter) {
  return adapter.FriendlyName != nullptr ? windows::Utf8(adapter.FriendlyName)
                                         : std::string(adapter.AdapterName);
}

// Names and first IPv4 addresses of the interfaces by index, looked up again
// only when a datagram names an index not seen before.
class InterfaceTable {
 public:
  struct Entry {
    std::string name;
    std::string address;
  };

  const Entry& Find(int index) {
    auto found = entries_.find(index);
    if (found != entries_.end()) return found->second;
    Refresh();
    found = entries_.find(index);
    if (found != entries_.end()) return found->second;
    return entries_.emplace(index, Entry{}).first->second;
  }

 private:
  void Refresh() {
    try {
      ForEachAdapter(false, [this](const IP_ADAPTER_ADDRESSES& adapter) {
        Entry entry{AdapterName(adapter), {}};
        for (auto* unicast = adapter.FirstUnicastAddress; unicast != nullptr;
             unicast = unicast->Next) {
          const sockaddr* sa = unicast->Address.lpSockaddr;
          if (sa == nullptr || sa->sa_family != AF_INET) continue;
          entry.address = AddressText(reinterpret_cast<const sockaddr_in*>(sa)->sin_addr);
          break;
        }
        entries_[static_cast<int>(adapter.IfIndex)] = std::move(entry);
      });
    } catch (const SocketError&) {
      // Unknown then: the datagram still comes, without its interface.
    }
  }

  std::unordered_map<int, Entry> entries_;
};

LPFN_WSARECVMSG ReceiveMessageFunction(SOCKET socket) {
  GUID id = WSAID_WSARECVMSG;
  LPFN_WSARECVMSG function = nullptr;
  DWORD bytes = 0;
  if (::WSAIoctl(socket, SIO_GET_EXTENSION_FUNCTION_POINTER, &id, sizeof id, &function,
                 sizeof function, &bytes, nullptr, nullptr) != 0) {
    return nullptr;
  }
  return function;
}

}  // namespace

void Socket::Close() noexcept {
  if (handle_ != kNone) ::closesocket(static_cast<SOCKET>(handle_));
  handle_ = kNone;
}

Socket OpenBound(const Binding& binding, const SocketOptions& options, Binding& bound) {
  StartWinsock();
  // Not inherited by programs we start (WSA_FLAG_NO_HANDLE_INHERIT).
  Socket socket(
      static_cast<Socket::Handle>(::WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0,
                                               WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT)));
  if (static_cast<SOCKET>(socket.get()) == INVALID_SOCKET) {
    throw SocketError::FromErrno(::WSAGetLastError());
  }
  const SOCKET s = Native(socket);
  // Windows lets a later socket with SO_REUSEADDR take over a bound port;
  // this keeps the binding ours alone, as it is on Linux.
  const BOOL on = TRUE;
  ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
  if (options.receiveBuffer > 0) {
    ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&options.receiveBuffer),
                 sizeof(int));
  }
  const sockaddr_in sa = MakeAddress(binding.address, binding.port);
  if (::bind(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
    const int error = ::WSAGetLastError();
    // An exclusive binding held by another program is refused as "access".
    if (error == WSAEADDRINUSE || error == WSAEACCES) throw SocketError(kBindInUse);
    throw SocketError::FromErrno(error);
  }
  sockaddr_in local{};
  int length = sizeof local;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&local), &length);
  bound = binding;
  bound.port = ntohs(local.sin_port);
  SetBroadcast(socket, options.broadcast);
  // A datagram that meets a closed port elsewhere must not make the next
  // receive fail (WSAECONNRESET), as it never does on Linux.
  BOOL reportReset = FALSE;
  DWORD bytes = 0;
  ::WSAIoctl(s, SIO_UDP_CONNRESET, &reportReset, sizeof reportReset, nullptr, 0, &bytes, nullptr,
             nullptr);
  // Where each datagram came in; without it the datagrams still come.
  const DWORD pktinfo = 1;
  ::setsockopt(s, IPPROTO_IP, IP_PKTINFO, reinterpret_cast<const char*>(&pktinfo), sizeof pktinfo);
  return socket;
}

void SetBroadcast(const Socket& socket, bool on) {
  const BOOL value = on ? TRUE : FALSE;
  if (::setsockopt(Native(socket), SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&value),
                   sizeof value) != 0) {
    throw SocketError::FromErrno(::WSAGetLastError());
  }
}

bool Broadcasting(const Socket& socket) {
  BOOL on = FALSE;
  int length = sizeof on;
  ::getsockopt(Native(socket), SOL_SOCKET, SO_BROADCAST, reinterpret_cast<char*>(&on), &length);
  return on != FALSE;
}

void SendTo(const Socket& socket, const std::string& address, std::uint16_t port, ByteView data) {
  const sockaddr_in to = MakeAddress(address, port);
  const SOCKET s = Native(socket);
  // The receiver's event makes the socket non-blocking: a full send buffer
  // is waited out here, as a blocking send would on Linux.
  int sent = SOCKET_ERROR;
  for (int waited = 0;; waited += 10) {
    sent = ::sendto(s, reinterpret_cast<const char*>(data.data()), static_cast<int>(data.size()), 0,
                    reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (sent != SOCKET_ERROR || ::WSAGetLastError() != WSAEWOULDBLOCK ||
        waited >= kSendRoomWaitMs) {
      break;
    }
    fd_set writable;
    FD_ZERO(&writable);
    FD_SET(s, &writable);
    timeval wait{0, 10 * 1000};
    ::select(0, nullptr, &writable, nullptr, &wait);
  }
  if (sent == SOCKET_ERROR) {
    const int error = ::WSAGetLastError();
    if (error == WSAEMSGSIZE) throw SocketError("Package Size Too Big.");
    throw SocketError::FromErrno(error);
  }
  if (static_cast<std::size_t>(sent) != data.size()) throw SocketError("Not all bytes sent.");
}

SocketError NoLocalAddress() {
  return SocketError::FromErrno(WSAEADDRNOTAVAIL);
}

std::string LookUpHost(const std::string& name) {
  StartWinsock();
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  const int status = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
  if (status != 0 || found == nullptr) {
    if (found) ::freeaddrinfo(found);
    throw SocketError::FromErrno(status != 0 ? status : WSAHOST_NOT_FOUND);
  }
  const std::string address =
      AddressText(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr);
  ::freeaddrinfo(found);
  return address;
}

struct Receiver::State {
  std::vector<SOCKET> sockets;
  std::vector<LPFN_WSARECVMSG> receiveMessage;  // per socket; null: plain recvfrom
  std::vector<WSAEVENT> events;                 // the wake event last
  InterfaceTable interfaces;

  ~State() {
    for (std::size_t i = 0; i < sockets.size() && i < events.size(); ++i) {
      ::WSAEventSelect(sockets[i], nullptr, 0);
    }
    for (WSAEVENT event : events) ::WSACloseEvent(event);
  }
};

Receiver::Receiver(std::vector<const Socket*> sockets) : state_(std::make_unique<State>()) {
  // One wait takes at most WSA_MAXIMUM_WAIT_EVENTS, the wake event among them.
  if (sockets.size() + 1 > WSA_MAXIMUM_WAIT_EVENTS) throw SocketError::FromErrno(WSAEMFILE);
  for (const Socket* socket : sockets) {
    const SOCKET s = Native(*socket);
    const WSAEVENT event = ::WSACreateEvent();
    if (event == WSA_INVALID_EVENT) throw SocketError::FromErrno(::WSAGetLastError());
    state_->sockets.push_back(s);
    state_->events.push_back(event);
    if (::WSAEventSelect(s, event, FD_READ) != 0) {
      throw SocketError::FromErrno(::WSAGetLastError());
    }
    state_->receiveMessage.push_back(ReceiveMessageFunction(s));
  }
  const WSAEVENT wake = ::WSACreateEvent();
  if (wake == WSA_INVALID_EVENT) throw SocketError::FromErrno(::WSAGetLastError());
  state_->events.push_back(wake);
}

Receiver::~Receiver() = default;

void Receiver::Wake() {
  ::WSASetEvent(state_->events.back());
}

void Receiver::WaitAndDrain(int waitMs, std::span<std::uint8_t> buffer,
                            const std::function<bool()>& stop,
                            const std::function<void(Taken&&)>& take) {
  std::vector<WSAEVENT>& events = state_->events;
  const DWORD ready = ::WSAWaitForMultipleEvents(static_cast<DWORD>(events.size()), events.data(),
                                                 FALSE, static_cast<DWORD>(waitMs), FALSE);
  if (ready == WSA_WAIT_TIMEOUT || ready == WSA_WAIT_FAILED) return;
  // The wake event stays set: the flag it goes with ends the loop.
  for (std::size_t i = 0; i < state_->sockets.size() && !stop(); ++i) {
    ::WSAResetEvent(events[i]);
    const SOCKET s = state_->sockets[i];
    // Drain the socket: a burst of replies must not wait a round each. A
    // receive that finds nothing arms the event again.
    while (!stop()) {
      sockaddr_in from{};
      Taken taken;
      taken.socketIndex = i;
      if (const LPFN_WSARECVMSG receive = state_->receiveMessage[i]) {
        alignas(WSACMSGHDR) char control[WSA_CMSG_SPACE(sizeof(IN_PKTINFO)) + 64];
        WSABUF part{static_cast<ULONG>(buffer.size()), reinterpret_cast<char*>(buffer.data())};
        WSAMSG message{};
        message.name = reinterpret_cast<sockaddr*>(&from);
        message.namelen = sizeof from;
        message.lpBuffers = &part;
        message.dwBufferCount = 1;
        message.Control = WSABUF{sizeof control, control};
        DWORD received = 0;
        if (receive(s, &message, &received, nullptr, nullptr) != 0) {
          // Cut to the buffer: Windows says so, but not how long it was.
          if (::WSAGetLastError() != WSAEMSGSIZE) break;
          received = static_cast<DWORD>(buffer.size() + 1);
        }
        taken.size = received;
        for (WSACMSGHDR* c = WSA_CMSG_FIRSTHDR(&message); c != nullptr;
             c = WSA_CMSG_NXTHDR(&message, c)) {
          if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_PKTINFO) continue;
          IN_PKTINFO info{};
          std::memcpy(&info, WSA_CMSG_DATA(c), sizeof info);
          const int index = static_cast<int>(info.ipi_ifindex);
          const InterfaceTable::Entry& entry = state_->interfaces.Find(index);
          taken.datagram.interfaceIndex = index;
          taken.datagram.interfaceName = entry.name;
          // Windows gives the destination only; ours on that interface is
          // its address.
          taken.datagram.localAddress = entry.address;
          taken.datagram.destinationAddress = AddressText(info.ipi_addr);
        }
      } else {
        int fromLength = sizeof from;
        const int n =
            ::recvfrom(s, reinterpret_cast<char*>(buffer.data()), static_cast<int>(buffer.size()),
                       0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n == SOCKET_ERROR) {
          if (::WSAGetLastError() != WSAEMSGSIZE) break;
          taken.size = buffer.size() + 1;
        } else {
          taken.size = static_cast<std::size_t>(n);
        }
      }
      taken.datagram.sourceAddress = AddressText(from.sin_addr);
      taken.datagram.sourcePort = ntohs(from.sin_port);
      take(std::move(taken));
    }
  }
}

}  // namespace system

std::vector<HostInterface> HostInterfaces() {
  system::StartWinsock();
  std::vector<HostInterface> interfaces;
  system::ForEachAdapter(true, [&](const IP_ADAPTER_ADDRESSES& adapter) {
    for (auto* unicast = adapter.FirstUnicastAddress; unicast != nullptr; unicast = unicast->Next) {
      const sockaddr* sa = unicast->Address.lpSockaddr;
      if (sa == nullptr || sa->sa_family != AF_INET) continue;
      HostInterface host;
      host.name = system::AdapterName(adapter);
      host.address = ntohl(reinterpret_cast<const sockaddr_in*>(sa)->sin_addr.s_addr);
      host.prefixLength = unicast->OnLinkPrefixLength;
      interfaces.push_back(std::move(host));
    }
  });
  return interfaces;
}

}  // namespace oxlo::transport
