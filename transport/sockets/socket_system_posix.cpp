// Sockets on Linux: descriptors, poll and a wake pipe, the kernel's code
// filter, arrival stamps and the interface of each datagram.
#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/filter.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <unordered_map>

#include "transport/descriptor.h"
#include "transport/sockets/socket_system.h"

namespace oxlo::transport {

SocketError SocketError::FromErrno(int error) {
  return SocketError("Socket Error # " + std::to_string(error) + "\r\n" + std::strerror(error));
}

std::vector<HostInterface> HostInterfaces() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) throw SocketError::FromErrno(errno);
  std::vector<HostInterface> interfaces;
  for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_LOOPBACK) != 0) continue;
    HostInterface host;
    host.name = entry->ifa_name;
    host.address = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr);
    if (entry->ifa_netmask != nullptr) {
      const std::uint32_t mask =
          ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr);
      host.prefixLength = std::popcount(mask);
    }
    interfaces.push_back(std::move(host));
  }
  ::freeifaddrs(list);
  return interfaces;
}

namespace system {
namespace {

constexpr char kBindInUse[] = "Could not bind socket. Address and port are already in use.";

int Fd(const Socket& socket) {
  return static_cast<int>(socket.get());
}

sockaddr_in MakeAddress(const std::string& address, std::uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  if (address.empty()) {
    sa.sin_addr.s_addr = htonl(INADDR_ANY);
  } else if (inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1) {
    throw SocketError::FromErrno(EINVAL);
  }
  return sa;
}

std::string AddressText(const in_addr& address) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address, text, sizeof text);
  return text;
}

// Interface names by index, looked up once each: a datagram's interface
// is named without a system call.
class InterfaceNames {
 public:
  const std::string& Name(int index) {
    auto found = names_.find(index);
    if (found != names_.end()) return found->second;
    char name[IF_NAMESIZE] = {};
    const bool known = index > 0 && ::if_indextoname(static_cast<unsigned>(index), name) != nullptr;
    return names_.emplace(index, known ? std::string(name) : std::string()).first->second;
  }

 private:
  std::unordered_map<int, std::string> names_;
};

// A socket filter that keeps a datagram only when its command code, byte 1
// of the UDP payload (which the filter sees after the 8-byte UDP header), is
// one of `codes`; shorter datagrams are dropped. Without it the receiving
// thread wakes for every message the program broadcasts itself.
void AttachCodeFilter(int fd, const std::vector<std::uint8_t>& codes) {
  constexpr std::uint32_t kCodeOffset = 8 + 1;
  std::vector<sock_filter> program;
  program.push_back(BPF_STMT(BPF_LD | BPF_B | BPF_ABS, kCodeOffset));
  for (std::size_t i = 0; i < codes.size(); ++i) {
    // Equal: jump to the accepting return after the remaining tests.
    const auto toAccept = static_cast<std::uint8_t>(codes.size() - i);
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, codes[i], toAccept, 0));
  }
  program.push_back(BPF_STMT(BPF_RET | BPF_K, 0));
  program.push_back(BPF_STMT(BPF_RET | BPF_K, 0xFFFF));
  const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
  // Where the kernel refuses, every datagram comes and the endpoint sorts them.
  ::setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &filter, sizeof filter);
}

}  // namespace

void Socket::Close() noexcept {
  // close() frees the number even when it reports an error, so no retry.
  if (handle_ != kNone) ::close(static_cast<int>(handle_));
  handle_ = kNone;
}

Socket OpenBound(const Binding& binding, const SocketOptions& options, Binding& bound) {
  Socket socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!socket) throw SocketError::FromErrno(errno);
  const int fd = Fd(socket);
  if (options.receiveBuffer > 0) {
    // The forcing variant passes rmem_max when we may; the plain one otherwise.
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &options.receiveBuffer, sizeof(int)) != 0) {
      ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &options.receiveBuffer, sizeof(int));
    }
  }
  const sockaddr_in sa = MakeAddress(binding.address, binding.port);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
    const int error = errno;
    if (error == EADDRINUSE) throw SocketError(kBindInUse);
    throw SocketError::FromErrno(error);
  }
  sockaddr_in local{};
  socklen_t length = sizeof local;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
  bound = binding;
  bound.port = ntohs(local.sin_port);
  SetBroadcast(socket, options.broadcast);
  // Where each datagram came in; without it the datagrams still come.
  const int on = 1;
  ::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
  // When each came, so a reply that waited in the socket during a send is
  // not taken for the answer to it.
  ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
  if (!options.acceptedCodes.empty()) AttachCodeFilter(fd, options.acceptedCodes);
  return socket;
}

void SetBroadcast(const Socket& socket, bool on) {
  const int value = on ? 1 : 0;
  if (::setsockopt(Fd(socket), SOL_SOCKET, SO_BROADCAST, &value, sizeof value) != 0) {
    throw SocketError::FromErrno(errno);
  }
}

bool Broadcasting(const Socket& socket) {
  int on = 0;
  socklen_t length = sizeof on;
  ::getsockopt(Fd(socket), SOL_SOCKET, SO_BROADCAST, &on, &length);
  return on != 0;
}

void SendTo(const Socket& socket, const std::string& address, std::uint16_t port, ByteView data) {
  const sockaddr_in to = MakeAddress(address, port);
  const ssize_t sent = ::sendto(Fd(socket), data.data(), data.size(), 0,
                                reinterpret_cast<const sockaddr*>(&to), sizeof to);
  if (sent < 0) {
    const int error = errno;
    if (error == EMSGSIZE) throw SocketError("Package Size Too Big.");
    throw SocketError::FromErrno(error);
  }
  if (static_cast<std::size_t>(sent) != data.size()) throw SocketError("Not all bytes sent.");
}

SocketError NoLocalAddress() {
  return SocketError::FromErrno(EADDRNOTAVAIL);
}

std::string LookUpHost(const std::string& name) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  const int status = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
  if (status != 0 || found == nullptr) {
    if (found) ::freeaddrinfo(found);
    // getaddrinfo has its own codes; report the closest socket error.
    throw SocketError("Socket Error # " + std::to_string(status) + "\r\n" + ::gai_strerror(status));
  }
  const std::string address =
      AddressText(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr);
  ::freeaddrinfo(found);
  return address;
}

struct Receiver::State {
  std::vector<pollfd> fds;  // the wake pipe first, then the sockets
  Descriptor wakeRead;
  Descriptor wakeWrite;
  InterfaceNames interfaceNames;
};

Receiver::Receiver(std::vector<const Socket*> sockets) : state_(std::make_unique<State>()) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) throw SocketError::FromErrno(errno);
  state_->wakeRead.reset(pipeFds[0]);
  state_->wakeWrite.reset(pipeFds[1]);
  state_->fds.push_back(pollfd{pipeFds[0], POLLIN, 0});
  for (const Socket* socket : sockets) state_->fds.push_back(pollfd{Fd(*socket), POLLIN, 0});
}

Receiver::~Receiver() = default;

void Receiver::Wake() {
  const char wake = 1;
  [[maybe_unused]] const ssize_t written = ::write(state_->wakeWrite.get(), &wake, 1);
}

void Receiver::WaitAndDrain(int waitMs, std::span<std::uint8_t> buffer,
                            const std::function<bool()>& stop,
                            const std::function<void(Taken&&)>& take) {
  std::vector<pollfd>& fds = state_->fds;
  for (pollfd& p : fds) p.revents = 0;
  if (::poll(fds.data(), fds.size(), waitMs) <= 0) return;
  for (std::size_t i = 1; i < fds.size() && !stop(); ++i) {
    if ((fds[i].revents & POLLIN) == 0) continue;
    // Drain the socket: a burst of replies must not wait a poll round each.
    while (!stop()) {
      sockaddr_in from{};
      iovec part{buffer.data(), buffer.size()};
      alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo)) + CMSG_SPACE(sizeof(timespec))];
      msghdr message{};
      message.msg_name = &from;
      message.msg_namelen = sizeof from;
      message.msg_iov = &part;
      message.msg_iovlen = 1;
      message.msg_control = control;
      message.msg_controllen = sizeof control;
      const ssize_t n = ::recvmsg(fds[i].fd, &message, MSG_DONTWAIT | MSG_TRUNC);
      if (n < 0) {
        if (errno == EINTR) continue;
        break;  // drained, or an error that loses this datagram
      }
      Taken taken;
      taken.socketIndex = i - 1;
      taken.size = static_cast<std::size_t>(n);
      Datagram& datagram = taken.datagram;
      datagram.sourceAddress = AddressText(from.sin_addr);
      datagram.sourcePort = ntohs(from.sin_port);
      for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
          timespec stamp{};
          std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
          datagram.arrived = std::chrono::system_clock::time_point(
              std::chrono::duration_cast<std::chrono::system_clock::duration>(
                  std::chrono::seconds(stamp.tv_sec) + std::chrono::nanoseconds(stamp.tv_nsec)));
          continue;
        }
        if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_PKTINFO) continue;
        in_pktinfo info{};
        std::memcpy(&info, CMSG_DATA(c), sizeof info);
        datagram.interfaceIndex = info.ipi_ifindex;
        datagram.interfaceName = state_->interfaceNames.Name(info.ipi_ifindex);
        datagram.localAddress = AddressText(info.ipi_spec_dst);
        datagram.destinationAddress = AddressText(info.ipi_addr);
      }
      take(std::move(taken));
    }
  }
  // The wake byte is only a nudge; the flag it goes with says what to do.
  if ((fds[0].revents & POLLIN) != 0) {
    char drained[16];
    while (::read(fds[0].fd, drained, sizeof drained) > 0) {
    }
  }
}

}  // namespace system
}  // namespace oxlo::transport
