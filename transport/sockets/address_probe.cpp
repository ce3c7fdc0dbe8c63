/*
 * Decides whether some host already holds an IPv4 address on a given interface. NeighbourAnswered
 * reads the kernel's neighbour-table text, and ProbeAddresses runs one platform ProbeAddress per
 * request on its own asynchronous task. A probe that throws becomes a not-probed finding carrying
 * the error text, so one bad request never loses the others' findings.
 */
#include "transport/sockets/address_probe.h"

#include <future>
#include <sstream>

namespace oxlo::transport {

bool NeighbourAnswered(const std::string& table, const std::string& interfaceName,
                       std::uint32_t address) {
  const std::string wanted = AddressText(address);
  std::istringstream lines(table);
  std::string line;
  std::getline(lines, line);  // the column titles
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string ip, type, flags, hardware, mask, device;
    // Rows with fewer than six fields are skipped rather than misread.
    if (!(fields >> ip >> type >> flags >> hardware >> mask >> device)) continue;
    if (ip != wanted || device != interfaceName) continue;
    unsigned long value = 0;
    try {
      value = std::stoul(flags, nullptr, 16);
    } catch (const std::exception&) {
      continue;
    }
    constexpr unsigned long kComplete = 0x2;  // ATF_COM: a host answered
    if ((value & kComplete) != 0) return true;
  }
  return false;
}

std::vector<ProbeFinding> ProbeAddresses(const std::vector<ProbeRequest>& requests,
                                         std::chrono::milliseconds wait) {
  std::vector<std::future<ProbeFinding>> running;
  running.reserve(requests.size());
  for (const ProbeRequest& request : requests) {
    running.push_back(std::async(std::launch::async, [request, wait] {
      try {
        return ProbeAddress(request.interfaceName, request.address, wait);
      } catch (const std::exception& error) {
        // A link that went away meanwhile: the suggestion stands unprobed.
        return ProbeFinding{ProbeVerdict::kNotProbed, error.what()};
      }
    }));
  }
  std::vector<ProbeFinding> findings;
  // get() waits on each task in turn, so findings[i] belongs to requests[i], and the whole call
  // takes about as long as the slowest probe, not the sum of all.
  for (auto& result : running) findings.push_back(result.get());
  return findings;
}

}  // namespace oxlo::transport
