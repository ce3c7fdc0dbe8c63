/*
 * Works out, for each device a search listed, why this computer cannot reach it and which address
 * assignment would mend that. The same rules for a held or commanded address setting feed both the
 * per-device diagnosis and AddressProblems. DiagnoseDevices first indexes every device once, then
 * judges each in list order, and each suggested address is added to the shared taken set so later
 * devices get other ones. DiagnoseAndProbe repeats that whole diagnosis, adding addresses a probe
 * found in use, until no unprobed suggestion is left or a round limit is reached.
 */
#include "protocol/network/diagnosis.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <utility>

#include "protocol/wire/fields.h"

namespace oxlo {
namespace {

bool Contiguous(std::uint32_t mask) {
  const std::uint32_t hosts = ~mask;
  return (hosts & (hosts + 1)) == 0;
}

// Counts only the leading run of ones, so it matches the mask only when Contiguous holds for it.
int PrefixOf(std::uint32_t mask) {
  int prefix = 0;
  while (prefix < 32 && (mask & (0x80000000u >> prefix)) != 0) ++prefix;
  return prefix;
}

std::string SubnetText(std::uint32_t address, int prefixLength) {
  return AddressText(address & MaskOfPrefix(prefixLength)) + "/" + std::to_string(prefixLength);
}

// No device can be reached at it, whatever the subnet: none, broadcast,
// multicast, or this computer's own loopback.
bool Unusable(std::uint32_t address) {
  return address == 0 || address == 0xFFFFFFFFu || (address >> 28) == 0xE || (address >> 24) == 127;
}

// The network or broadcast address of a subnet that has them.
bool NetworkOrBroadcast(std::uint32_t address, std::uint32_t mask) {
  // A /31 or /32 has no network or broadcast address, so every address in it counts as a host.
  if (PrefixOf(mask) >= 31) return false;
  return (address & ~mask) == 0 || (address & ~mask) == ~mask;
}

std::string ComputerHolder(const HostInterface& i) {
  return "this computer (" + i.name + ")";
}

// The pointer points into `interfaces` and is null when no interface has that name.
const HostInterface* Named(const std::vector<HostInterface>& interfaces, const std::string& name) {
  for (const HostInterface& i : interfaces) {
    if (i.name == name) return &i;
  }
  return nullptr;
}

// The rules an address setting is judged by, wherever it comes from: a
// device's reply or an operator's command. `holder` names who else holds
// the address, empty for nobody; it is asked only of a usable address.
std::vector<Problem> SettingProblems(const AddressSetting& setting,
                                     const std::function<std::string()>& holder) {
  std::vector<Problem> problems;
  // Text that does not parse becomes 0, which Unusable rejects; an unparsable gateway counts as
  // none.
  const std::uint32_t ip = AddressOfText(setting.ip).value_or(0);
  const std::optional<std::uint32_t> mask = AddressOfText(setting.mask);
  const std::uint32_t gateway = AddressOfText(setting.gateway).value_or(0);
  const bool maskValid = mask && Contiguous(*mask);
  // A usable address whose network or broadcast role depends on the mask is judged only with a
  // valid mask.
  if (Unusable(ip) || (maskValid && NetworkOrBroadcast(ip, *mask))) {
    problems.push_back({ProblemKind::kNoUsableAddress,
                        setting.ip + " is not an address a device can be reached at", ""});
  } else if (const std::string other = holder(); !other.empty()) {
    problems.push_back(
        {ProblemKind::kDuplicateAddress, setting.ip + " is also held by " + other, ""});
  }
  // A mask that does not parse also fails here, and the gateway is then left unjudged.
  if (!maskValid) {
    problems.push_back({ProblemKind::kInvalidMask,
                        setting.mask + " is not a subnet mask (its ones are not contiguous)", ""});
  } else if (gateway != 0 && (gateway & *mask) != (ip & *mask)) {
    problems.push_back(
        {ProblemKind::kGatewayOutsideSubnet,
         "gateway " + setting.gateway + " is outside its subnet " + SubnetText(ip, PrefixOf(*mask)),
         ""});
  }
  return problems;
}

}  // namespace

std::string_view ProblemKindName(ProblemKind kind) {
  switch (kind) {
    case ProblemKind::kOtherSubnet:
      return "other_subnet";
    case ProblemKind::kDuplicateAddress:
      return "duplicate_address";
    case ProblemKind::kNoUsableAddress:
      return "no_usable_address";
    case ProblemKind::kInvalidMask:
      return "invalid_mask";
    case ProblemKind::kGatewayOutsideSubnet:
      return "gateway_outside_subnet";
    case ProblemKind::kSeenOnSeveralInterfaces:
      return "seen_on_several_interfaces";
    case ProblemKind::kMacOnTwoNetworks:
      return "one_mac_on_two_networks";
    case ProblemKind::kMacFromTwoAddresses:
      return "one_mac_from_two_addresses";
  }
  // Reached only for a value outside the listed enumerators.
  return "unknown";
}

std::optional<std::string> AddressHolder(std::uint32_t address, const std::string& mac,
                                         const std::vector<SeenDevice>& devices,
                                         const std::vector<HostInterface>& interfaces) {
  // This computer's interfaces are checked before devices, so it is named when both hold the
  // address.
  for (const HostInterface& i : interfaces) {
    if (i.address == address) return ComputerHolder(i);
  }
  for (const SeenDevice& d : devices) {
    // Rows with the asking MAC are skipped, so a device is never its own holder; an unparsable ip
    // yields nullopt, which never equals the address.
    if (d.record.mac != mac && AddressOfText(d.record.ip) == address) return d.record.mac;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> FreeAddress(const HostInterface& subnet,
                                         const std::unordered_set<std::uint32_t>& taken) {
  const std::uint32_t mask = MaskOfPrefix(subnet.prefixLength);
  const std::uint32_t network = subnet.address & mask;
  // Counted in 64 bits so that /0 gives 2^32 without wrapping; /24 gives 256.
  const std::uint64_t size = std::uint64_t{~mask} + 1;
  // Each taken address rules out one candidate, so this many tries suffice.
  const std::uint64_t tries = std::min<std::uint64_t>(size, taken.size() + 3);
  for (std::uint64_t offset = 0; offset < tries; ++offset) {
    const auto candidate = static_cast<std::uint32_t>(network + offset);
    // On a /32 the only candidate is the interface's own address, which IndexDevices puts in
    // taken, so such a subnet yields nothing.
    if (NetworkOrBroadcast(candidate, mask) || Unusable(candidate)) continue;
    if (taken.count(candidate) != 0) continue;
    return candidate;
  }
  return std::nullopt;
}

namespace {

// Marks a holders entry that has no second device.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// What judging one device needs to know of all the others.
struct DeviceIndex {
  // Every address a suggestion must avoid: this computer's and every device's,
  // with the gateways the devices name.
  std::unordered_set<std::uint32_t> taken;
  // The first two devices holding each address: enough to name another holder.
  std::unordered_map<std::uint32_t, std::pair<std::size_t, std::size_t>> holders;
  // The devices of each MAC: more than one where one MAC answers on two networks.
  std::unordered_map<std::string, std::vector<std::size_t>> macs;
};

// One pass over the devices, so that judging each one rescans none.
DeviceIndex IndexDevices(const std::vector<SeenDevice>& devices,
                         const std::vector<HostInterface>& interfaces,
                         const std::vector<std::uint32_t>& alsoTaken) {
  DeviceIndex index;
  // Probe-found addresses, then this computer's, then each device's ip and gateway; 0 and
  // unparsable text are left out.
  index.taken.insert(alsoTaken.begin(), alsoTaken.end());
  for (const HostInterface& i : interfaces) index.taken.insert(i.address);
  for (std::size_t n = 0; n < devices.size(); ++n) {
    const SeenDevice& d = devices[n];
    index.macs[d.record.mac].push_back(n);
    if (const auto a = AddressOfText(d.record.gateway); a && *a != 0) index.taken.insert(*a);
    if (const auto a = AddressOfText(d.record.ip); a && *a != 0) {
      index.taken.insert(*a);
      // The first device keeps the first slot; only the next device at that address fills the
      // second, and later ones are not recorded.
      auto [entry, first] = index.holders.try_emplace(*a, n, kNone);
      if (!first && entry->second.second == kNone) entry->second.second = n;
    }
  }
  return index;
}

bool HasProblem(const std::vector<Problem>& problems, ProblemKind kind) {
  return std::any_of(problems.begin(), problems.end(),
                     [kind](const Problem& p) { return p.kind == kind; });
}

// The device's own setting, by the rules every command shares; this computer
// is named as the other holder before another device.
std::vector<Problem> HeldSettingProblems(const std::vector<SeenDevice>& devices, std::size_t n,
                                         const std::vector<HostInterface>& interfaces,
                                         const DeviceIndex& index) {
  const SeenDevice& device = devices[n];
  const std::uint32_t ip = AddressOfText(device.record.ip).value_or(0);
  const AddressSetting held{device.record.ip, device.record.mask, device.record.gateway};
  return SettingProblems(held, [&] {
    for (const HostInterface& i : interfaces) {
      if (i.address == ip) return ComputerHolder(i);
    }
    // The holder is only called for a usable, hence nonzero and parsed, ip, which IndexDevices
    // always entered, so this lookup finds it.
    const auto& [first, second] = index.holders.at(ip);
    // With holders (0, 1), device 0 is told of 1 and devices 1 and 2 of 0; a lone holder gets
    // kNone and so an empty name. Unlike AddressHolder, a row with the same MAC counts here.
    const std::size_t other = first != n ? first : second;
    return other != kNone ? devices[other].record.mac : std::string();
  });
}

// Outside the subnet it answered on, this computer cannot reach the device directly.
std::optional<Problem> OtherSubnetProblem(const SeenDevice& device, const HostInterface& arrival) {
  const std::uint32_t ip = AddressOfText(device.record.ip).value_or(0);
  // The device is judged by the arrival interface's prefix, not by its own mask.
  const std::uint32_t subnetMask = MaskOfPrefix(arrival.prefixLength);
  if ((ip & subnetMask) == (arrival.address & subnetMask)) return std::nullopt;
  return Problem{ProblemKind::kOtherSubnet,
                 device.record.ip + " is outside " + arrival.name + "'s subnet " +
                     SubnetText(arrival.address, arrival.prefixLength) +
                     ": this computer cannot reach its web page or address it directly",
                 ""};
}

// Another device with the same MAC gets whatever is sent to this one.
std::optional<Problem> TwinProblem(const std::vector<SeenDevice>& devices, std::size_t n,
                                   const DeviceIndex& index) {
  // Every device was indexed under its MAC, so this lookup always finds at least device `n`
  // itself.
  const std::vector<std::size_t>& sameMac = index.macs.at(devices[n].record.mac);
  if (sameMac.size() <= 1) return std::nullopt;
  std::string others;
  for (const std::size_t other : sameMac) {
    if (other == n) continue;
    const SeenDevice& twin = devices[other];
    others += (others.empty() ? "" : ", ") + twin.record.ip +
              (twin.interfaces.empty() ? "" : " on " + twin.interfaces.front());
  }
  return Problem{ProblemKind::kMacOnTwoNetworks,
                 "another device with this MAC answers at " + others +
                     ": whatever is sent to the MAC reaches both",
                 ""};
}

// Replies on several interfaces tell of bridged or looped networks.
std::optional<Problem> SeveralInterfacesProblem(const SeenDevice& device) {
  std::vector<std::string> seenOn;
  // Duplicate names are counted once, so only distinct interfaces raise the problem.
  for (const std::string& name : device.interfaces) {
    if (std::find(seenOn.begin(), seenOn.end(), name) == seenOn.end()) seenOn.push_back(name);
  }
  if (seenOn.size() <= 1) return std::nullopt;
  std::string names;
  for (const std::string& name : seenOn) names += (names.empty() ? "" : " and ") + name;
  return Problem{ProblemKind::kSeenOnSeveralInterfaces,
                 "its replies came in on " + names + ": those networks are bridged or looped", ""};
}

// One assignment mends every address problem; the fix says it in words.
// The address given is taken, so two devices to mend never get the same one.
std::string MendAddress(DeviceDiagnosis& diagnosis, const SeenDevice& device,
                        const HostInterface* arrival, std::unordered_set<std::uint32_t>& taken) {
  const std::vector<Problem>& problems = diagnosis.problems;
  // Each of these four kinds is mended only by a new address, so any one of them sends the device
  // to a free address.
  const bool needsAddress = HasProblem(problems, ProblemKind::kNoUsableAddress) ||
                            HasProblem(problems, ProblemKind::kOtherSubnet) ||
                            HasProblem(problems, ProblemKind::kDuplicateAddress) ||
                            HasProblem(problems, ProblemKind::kInvalidMask);
  const bool gatewayWrong = HasProblem(problems, ProblemKind::kGatewayOutsideSubnet);
  const std::uint32_t ip = AddressOfText(device.record.ip).value_or(0);
  const std::optional<std::uint32_t> mask = AddressOfText(device.record.mask);
  const std::uint32_t gateway = AddressOfText(device.record.gateway).value_or(0);
  if (needsAddress && arrival != nullptr) {
    const std::uint32_t subnetMask = MaskOfPrefix(arrival->prefixLength);
    // The free address comes from the arrival interface's subnet and mask, whatever mask the
    // device holds.
    if (const auto free = FreeAddress(*arrival, taken)) {
      taken.insert(*free);
      // The gateway stays only if it lies in the new subnet; the text adds "and no gateway" only
      // when an existing one is dropped.
      const bool keepGateway = gateway != 0 && (gateway & subnetMask) == (*free & subnetMask);
      diagnosis.mend = AddressMend{*free, subnetMask, keepGateway ? gateway : 0};
      return "give it " + AddressText(*free) + " with mask " + AddressText(subnetMask) +
             (keepGateway || gateway == 0 ? "" : " and no gateway");
    }
    // A /31 or /32 may have no address left to give.
    return "give it an address of a subnet with room for it: " + arrival->name + "'s " +
           SubnetText(arrival->address, arrival->prefixLength) + " has no free address";
  }
  // With no known arrival interface, there is advice but no mend.
  if (needsAddress) return "give it an address in the subnet of the interface it answered on";
  if (gatewayWrong) {
    diagnosis.mend = AddressMend{ip, *mask, 0};
    return "set a gateway inside " + SubnetText(ip, PrefixOf(*mask)) + ", or 0.0.0.0 for none";
  }
  return "";
}

// A twin MAC needs its own fix; information needs none; the rest share the mend.
void AttachFixes(std::vector<Problem>& problems, const std::string& fix) {
  for (Problem& problem : problems) {
    if (problem.kind == ProblemKind::kMacFromTwoAddresses) {
      problem.fix =
          "find the second sender of this MAC and take it off the network or give it another "
          "MAC; until then firmware, writes and assignments to it are refused";
    } else if (problem.kind == ProblemKind::kMacOnTwoNetworks) {
      problem.fix =
          "give one of them another MAC, or send to it from a computer on its network "
          "only";
    } else if (problem.kind != ProblemKind::kSeenOnSeveralInterfaces) {
      problem.fix = fix;
    }
  }
}

// Device `n` judged against this computer and the other devices.
DeviceDiagnosis DiagnoseDevice(const std::vector<SeenDevice>& devices, std::size_t n,
                               const std::vector<HostInterface>& interfaces, DeviceIndex& index) {
  const SeenDevice& device = devices[n];
  // The first interface the replies came in on decides the subnet; a name not among `interfaces`
  // leaves it null.
  const HostInterface* arrival =
      device.interfaces.empty() ? nullptr : Named(interfaces, device.interfaces.front());
  DeviceDiagnosis diagnosis;
  diagnosis.problems = HeldSettingProblems(devices, n, interfaces, index);
  // Once the address is unusable, its subnet says nothing more, so the other-subnet check is
  // skipped.
  if (!HasProblem(diagnosis.problems, ProblemKind::kNoUsableAddress) && arrival != nullptr) {
    if (auto problem = OtherSubnetProblem(device, *arrival)) {
      diagnosis.problems.insert(diagnosis.problems.begin(), std::move(*problem));
    }
  }
  if (auto problem = TwinProblem(devices, n, index)) {
    diagnosis.problems.push_back(std::move(*problem));
  }
  if (auto problem = SenderConflict(device)) {
    // Inserted at the front after the other-subnet problem, so a two-sender conflict is listed
    // first.
    diagnosis.problems.insert(diagnosis.problems.begin(), std::move(*problem));
  }
  if (auto problem = SeveralInterfacesProblem(device)) {
    diagnosis.problems.push_back(std::move(*problem));
  }
  // Runs last because it reads every problem found; `index.taken` grows by the address it gives.
  const std::string fix = MendAddress(diagnosis, device, arrival, index.taken);
  AttachFixes(diagnosis.problems, fix);
  return diagnosis;
}

}  // namespace

std::vector<DeviceDiagnosis> DiagnoseDevices(const std::vector<SeenDevice>& devices,
                                             const std::vector<HostInterface>& interfaces,
                                             const std::vector<std::uint32_t>& alsoTaken) {
  DeviceIndex index = IndexDevices(devices, interfaces, alsoTaken);
  std::vector<DeviceDiagnosis> out;
  out.reserve(devices.size());
  // Devices are judged in list order, so an earlier device gets the lower free address.
  for (std::size_t n = 0; n < devices.size(); ++n) {
    out.push_back(DiagnoseDevice(devices, n, interfaces, index));
  }
  return out;
}

std::string TwoSendersReason(const std::vector<std::string>& senders) {
  std::string list;
  for (std::size_t n = 0; n < senders.size(); ++n) {
    // For example, {"a", "b", "c"} gives "a, b and c"; a single sender is listed alone.
    list += (n == 0 ? "" : n + 1 == senders.size() ? " and " : ", ") + senders[n];
  }
  return "one MAC answers from two addresses: " + list;
}

std::optional<Problem> SenderConflict(const SeenDevice& device) {
  // No sender or a single one is no conflict.
  if (device.senders.size() <= 1) return std::nullopt;
  return Problem{ProblemKind::kMacFromTwoAddresses, TwoSendersReason(device.senders), ""};
}

std::vector<Problem> AddressProblems(const AddressSetting& setting, const std::string& mac,
                                     const std::vector<SeenDevice>& devices,
                                     const std::vector<HostInterface>& interfaces) {
  return SettingProblems(setting, [&] {
    // AddressHolder skips rows with `mac`, so the device being set is not its own duplicate.
    return AddressHolder(AddressOfText(setting.ip).value_or(0), mac, devices, interfaces)
        .value_or("");
  });
}

std::optional<std::uint32_t> NewAddress(const SeenDevice& device,
                                        const DeviceDiagnosis& diagnosis) {
  if (!diagnosis.mend) return std::nullopt;
  // A mend that keeps the current address, as for a wrong gateway alone, gives no new address.
  if (AddressOfText(device.record.ip) == diagnosis.mend->address) return std::nullopt;
  return diagnosis.mend->address;
}

ProbedDiagnoses DiagnoseAndProbe(const std::vector<SeenDevice>& devices,
                                 const std::vector<HostInterface>& interfaces,
                                 const ProbeBatch& probe) {
  // Each round probes the suggestions not yet asked about; one a host claims
  // is passed over and its replacement probed in the next round.
  constexpr int kRounds = 16;
  constexpr std::size_t kProbesPerRound = 64;
  ProbedDiagnoses out;
  // Reads out.diagnoses, so it is called only after each diagnosis pass; a device with no
  // interface is never probed.
  const auto requestOf = [&](std::size_t n) -> std::optional<ProbeRequest> {
    const auto address = NewAddress(devices[n], out.diagnoses[n]);
    if (!address || devices[n].interfaces.empty()) return std::nullopt;
    return ProbeRequest{devices[n].interfaces.front(), *address};
  };
  // Keyed by interface and address, so one request is probed at most once over all rounds.
  std::map<ProbeRequest, ProbeFinding> found;
  std::vector<std::uint32_t> claimed;
  for (int round = 0;; ++round) {
    // Each round rediagnoses from scratch with every claimed address taken, so a claimed
    // suggestion is replaced by the next free one.
    out.diagnoses = DiagnoseDevices(devices, interfaces, claimed);
    if (!probe) break;
    std::vector<ProbeRequest> asked;
    for (std::size_t n = 0; n < devices.size() && asked.size() < kProbesPerRound; ++n) {
      const std::optional<ProbeRequest> request = requestOf(n);
      if (!request || found.count(*request) != 0 ||
          std::find(asked.begin(), asked.end(), *request) != asked.end()) {
        continue;
      }
      asked.push_back(*request);
    }
    if (asked.empty()) break;
    // Checked after the requests are collected, so after the last probed round the diagnoses
    // already avoid every claimed address.
    if (round == kRounds) break;
    const std::vector<ProbeFinding> results = probe(asked);
    for (std::size_t k = 0; k < asked.size(); ++k) {
      // A batch that returns fewer findings than requests leaves the rest as not probed.
      const ProbeFinding finding =
          k < results.size() ? results[k] : ProbeFinding{ProbeVerdict::kNotProbed, "no answer"};
      found[asked[k]] = finding;
      if (finding.verdict == ProbeVerdict::kInUse) claimed.push_back(asked[k].address);
    }
  }
  // Devices with no request keep kNotProbed and an empty detail.
  out.probes.assign(devices.size(), ProbeFinding{});
  for (std::size_t n = 0; n < devices.size(); ++n) {
    const std::optional<ProbeRequest> request = requestOf(n);
    if (!request) continue;
    if (const auto it = found.find(*request); it != found.end()) {
      out.probes[n] = it->second;
    } else if (!probe) {
      out.probes[n].detail = "probing was off";
    } else {
      out.probes[n].detail =
          "stopped after " + std::to_string(kRounds) + " rounds of addresses in use";
    }
  }
  return out;
}

}  // namespace oxlo
