// The probe on Windows: the system's own ARP request (SendARP), asked from
// the interface's address, so it goes out on that link. SendARP cannot be
// given a time limit: it runs on a thread of its own, and a probe that
// waited `wait` without an answer counts as free.
#include <winsock2.h>
// after winsock2.h
#include <iphlpapi.h>

#include <array>
#include <future>
#include <memory>
#include <thread>

#include "transport/sockets/address_probe.h"
#include "transport/sockets/endpoint.h"
#include "transport/windows_text.h"

namespace oxlo::transport {

ProbeFinding ProbeAddress(const std::string& interfaceName, std::uint32_t address,
                          std::chrono::milliseconds wait) {
  constexpr char kHow[] = "an ARP request of the system";
  if (interfaceName.empty()) return {ProbeVerdict::kNotProbed, "no interface to ask on"};
  std::uint32_t own = 0;
  for (const HostInterface& host : HostInterfaces()) {
    if (host.name == interfaceName) {
      own = host.address;
      break;
    }
  }
  if (own == 0) return {ProbeVerdict::kNotProbed, interfaceName + " is gone"};

  auto answer = std::make_shared<std::promise<DWORD>>();
  std::future<DWORD> result = answer->get_future();
  std::thread([answer, address, own] {
    std::array<ULONG, 2> hardware{};
    ULONG length = sizeof hardware;
    answer->set_value(::SendARP(htonl(address), htonl(own), hardware.data(), &length));
  }).detach();
  if (result.wait_for(wait) != std::future_status::ready) return {ProbeVerdict::kFree, kHow};
  const DWORD status = result.get();
  if (status == NO_ERROR) return {ProbeVerdict::kInUse, kHow};
  // No host answered.
  if (status == ERROR_BAD_NET_NAME || status == ERROR_GEN_FAILURE) {
    return {ProbeVerdict::kFree, kHow};
  }
  return {ProbeVerdict::kNotProbed, std::string("the system's ARP request failed: ") +
                                        SocketError::FromErrno(static_cast<int>(status)).what()};
}

}  // namespace oxlo::transport
