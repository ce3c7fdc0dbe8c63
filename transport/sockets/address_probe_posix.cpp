// The probe on Linux: ARP on a packet socket as root, else a datagram and
// the kernel's neighbour table.
#include <arpa/inet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/if_ether.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "transport/descriptor.h"
#include "transport/sockets/address_probe.h"
#include "transport/sockets/endpoint.h"

namespace oxlo::transport {
namespace {

// An Ethernet/IPv4 ARP message is 28 bytes; this is both the length sent and the least a received
// frame must have to be read.
constexpr std::size_t kArpSize = sizeof(ether_arp);

// ARP address fields are plain byte arrays with no alignment, so the network-order value is copied
// in rather than stored through a pointer.
void PutAddress(std::uint8_t* to, std::uint32_t hostOrder) {
  const std::uint32_t network = htonl(hostOrder);
  std::memcpy(to, &network, 4);
}

std::uint32_t GetAddress(const std::uint8_t* from) {
  std::uint32_t network = 0;
  std::memcpy(&network, from, 4);
  return ntohl(network);
}

// Interval between rereads of the neighbour table in the fallback; a 1000 ms wait gives about 40
// reads.
constexpr std::chrono::milliseconds kNeighbourPoll{25};

ProbeFinding NotProbed(std::string why) {
  return {ProbeVerdict::kNotProbed, std::move(why)};
}

std::string ErrnoText(int error) {
  return SocketError::FromErrno(error).what();
}

// A file that cannot be opened yields empty text, which NeighbourAnswered reads as no answer.
std::string ReadNeighbourTable() {
  std::ifstream in("/proc/net/arp");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Whether one of `interfaceName`'s own addresses is `local` (host order).
bool AddressOfInterface(const std::string& interfaceName, std::uint32_t local) {
  for (const HostInterface& i : HostInterfaces()) {
    if (i.name == interfaceName && i.address == local) return true;
  }
  return false;
}

// Without the right to send ARP: a datagram to the address's discard port
// makes the kernel resolve it by ARP, and its neighbour table tells whether
// a host answered. A refusal of the datagram (ICMP port unreachable) is an
// answer too.
ProbeFinding ProbeByNeighbourTable(const std::string& interfaceName, std::uint32_t address,
                                   std::chrono::milliseconds wait) {
  constexpr char kHow[] = "a datagram and the kernel's neighbour table";
  // A complete entry already in the table answers at once, without sending anything.
  if (NeighbourAnswered(ReadNeighbourTable(), interfaceName, address)) {
    return {ProbeVerdict::kInUse, kHow};
  }
  Descriptor fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd) return NotProbed("no UDP socket: " + ErrnoText(errno));
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(9);  // discard
  to.sin_addr.s_addr = htonl(address);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    return NotProbed("no route to it: " + ErrnoText(errno));
  }
  // The kernel asks on the link the route takes: it must be this one.
  sockaddr_in local{};
  socklen_t size = sizeof local;
  if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&local), &size) != 0 ||
      !AddressOfInterface(interfaceName, ntohl(local.sin_addr.s_addr))) {
    return NotProbed("the route to it does not leave through " + interfaceName);
  }
  // A zero-length datagram is enough to make the kernel resolve the address; ECONNREFUSED reports
  // an earlier refusal and does not stop the probe.
  if (::send(fd.get(), "", 0, 0) < 0 && errno != ECONNREFUSED) {
    return NotProbed("the datagram could not be sent: " + ErrnoText(errno));
  }
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (NeighbourAnswered(ReadNeighbourTable(), interfaceName, address)) {
      return {ProbeVerdict::kInUse, kHow};
    }
    std::array<char, 16> ignored{};
    // A nonblocking read returns at once; the only result that counts is ECONNREFUSED, the refusal
    // the kernel reports once the host's ICMP reply has arrived.
    if (::recv(fd.get(), ignored.data(), ignored.size(), MSG_DONTWAIT) < 0 &&
        errno == ECONNREFUSED) {
      return {ProbeVerdict::kInUse, kHow};
    }
    // Checked after both tests, so a reply arriving in the last interval still counts; a wait that
    // ends unanswered means free.
    if (std::chrono::steady_clock::now() >= deadline) return {ProbeVerdict::kFree, kHow};
    std::this_thread::sleep_for(kNeighbourPoll);
  }
}

}  // namespace

ProbeFinding ProbeAddress(const std::string& interfaceName, std::uint32_t address,
                          std::chrono::milliseconds wait) {
  ifreq request{};
  // ifr_name needs room for the name and its terminating zero, so with the usual 16 bytes a
  // 15-character name is the longest that fits.
  if (interfaceName.empty() || interfaceName.size() >= sizeof request.ifr_name) {
    return NotProbed("no interface to ask on");
  }
  Descriptor fd(::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_ARP)));
  if (!fd) {
    // Without the right to open packet sockets, or without packet sockets at all, the probe falls
    // back to the unprivileged way; other failures throw.
    if (errno == EPERM || errno == EACCES || errno == EAFNOSUPPORT) {
      return ProbeByNeighbourTable(interfaceName, address, wait);
    }
    throw SocketError::FromErrno(errno);
  }
  std::memcpy(request.ifr_name, interfaceName.data(), interfaceName.size());
  // The interface's own hardware address becomes the sender address of the request and is how
  // frames from this interface are told apart later.
  if (::ioctl(fd.get(), SIOCGIFHWADDR, &request) != 0) {
    return NotProbed(interfaceName + " is gone: " + ErrnoText(errno));
  }
  if (request.ifr_hwaddr.sa_family != ARPHRD_ETHER) {
    return NotProbed(interfaceName + " is no Ethernet link: it has no ARP");
  }
  const unsigned index = ::if_nametoindex(interfaceName.c_str());
  if (index == 0) return NotProbed(interfaceName + " is gone");
  sockaddr_ll link{};
  link.sll_family = AF_PACKET;
  link.sll_protocol = htons(ETH_P_ARP);
  link.sll_ifindex = static_cast<int>(index);
  // Binding to the interface's index sends the request out of it and limits received ARP frames to
  // that link.
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&link), sizeof link) != 0) {
    throw SocketError::FromErrno(errno);
  }

  ether_arp probe{};
  probe.arp_hrd = htons(ARPHRD_ETHER);
  probe.arp_pro = htons(ETH_P_IP);
  probe.arp_hln = ETH_ALEN;
  probe.arp_pln = 4;
  probe.arp_op = htons(ARPOP_REQUEST);
  std::memcpy(probe.arp_sha, request.ifr_hwaddr.sa_data, ETH_ALEN);
  PutAddress(probe.arp_tpa, address);  // sender and target hardware: zero
  link.sll_halen = ETH_ALEN;
  // An all-ones destination is the link's broadcast, so every host on it sees the request.
  std::memset(link.sll_addr, 0xFF, ETH_ALEN);
  if (::sendto(fd.get(), &probe, kArpSize, 0, reinterpret_cast<const sockaddr*>(&link),
               sizeof link) != static_cast<ssize_t>(kArpSize)) {
    throw SocketError::FromErrno(errno);
  }

  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    // The time left is recomputed each pass, so interrupted polls and ignored frames do not
    // stretch the total beyond `wait`.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return {ProbeVerdict::kFree, "an ARP probe"};
    pollfd p{fd.get(), POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) throw SocketError::FromErrno(errno);
    // An interrupted poll or a timeout loops back to the deadline check at the top.
    if (ready <= 0) continue;
    std::array<std::uint8_t, 64> buffer{};
    const ssize_t size = ::recv(fd.get(), buffer.data(), buffer.size(), 0);
    // Frames shorter than an ARP message, and a failed read (-1), are skipped.
    if (size < static_cast<ssize_t>(kArpSize)) continue;
    ether_arp answer{};
    std::memcpy(&answer, buffer.data(), kArpSize);
    if (ntohs(answer.arp_pro) != ETH_P_IP || answer.arp_pln != 4) continue;
    // A host that holds the address says so as the sender of a reply or of
    // its own request; another prober (sender 0.0.0.0) holds nothing.
    if (GetAddress(answer.arp_spa) == address &&
        std::memcmp(answer.arp_sha, probe.arp_sha, ETH_ALEN) != 0) {
      return {ProbeVerdict::kInUse, "an ARP probe"};
    }
  }
}

}  // namespace oxlo::transport
