/*
 * Judges each device once at construction, then tracks it through Due, Uploaded and Finished.
 * ComebackWatch turns the discovery replies and ticks after the end message into a verdict, and
 * CompareVersions orders version strings part by part. Rollout keeps running_, canaries_left_ and
 * upload_failures_ in step with those calls, so Over() stays false until each index Due handed out
 * has gone through Finished. A failed canary, or reaching maxFailures, ends every entry still
 * waiting as not_started.
 */
#include "protocol/conversation/firmware_rollout.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <utility>

#include "protocol/network/diagnosis.h"

namespace oxlo {

// The deadline and the first quiet span both count from the accepted end message: accepted at t
// with 180 s gives a deadline of t+180 s.
ComebackWatch::ComebackWatch(std::string wanted, RolloutClock::time_point accepted,
                             std::chrono::milliseconds backWithin)
    : wanted_(std::move(wanted)),
      last_sign_(accepted),
      deadline_(accepted + backWithin),
      back_within_(backWithin) {}

void ComebackWatch::NoteQuiet(RolloutClock::time_point at) {
  // went_quiet_ sticks once at least kQuiet passed since last_sign_. Last sign at 1.0 s and a call
  // at 3.0 s set it; a call at 2.9 s does not. OnTick never moves last_sign_, so ticks alone mark
  // the device quiet after 2 s without a reply.
  if (at - last_sign_ >= kQuiet) went_quiet_ = true;
}

ComebackWatch::Verdict ComebackWatch::OnReply(std::string_view version,
                                              RolloutClock::time_point at) {
  // A decided watch stays decided: later replies change neither the verdict nor seen_.
  if (verdict_ != Verdict::kWaiting) return verdict_;
  // The gap is measured before last_sign_ moves to this reply, so the silence that preceded it
  // counts.
  NoteQuiet(at);
  // max keeps last_sign_ from moving back when a reply carries an earlier time than one already
  // seen.
  last_sign_ = std::max(last_sign_, at);
  seen_ = std::string(version);
  // The wanted version confirms whether or not the device went quiet, even past the deadline.
  if (version == wanted_) {
    verdict_ = Verdict::kConfirmed;
  } else if (went_quiet_) {
    // Quiet, then back: the device restarted and runs this version.
    verdict_ = Verdict::kOtherVersion;
  } else if (at >= deadline_) {
    // Another version before the deadline and without a quiet spell leaves the watch waiting,
    // since the old firmware may still be answering.
    verdict_ = Verdict::kOtherVersion;
  }
  return verdict_;
}

ComebackWatch::Verdict ComebackWatch::OnTick(RolloutClock::time_point now) {
  if (verdict_ != Verdict::kWaiting) return verdict_;
  NoteQuiet(now);
  // At the deadline, no reply at all, or silence after the device went quiet, is kNotBack. A
  // device that kept answering with another version is kOtherVersion.
  if (now >= deadline_) {
    // Never quiet and still on another version: it did not take the image.
    verdict_ = seen_.empty() || went_quiet_ ? Verdict::kNotBack : Verdict::kOtherVersion;
  }
  return verdict_;
}

std::string ComebackWatch::Reason() const {
  switch (verdict_) {
    case Verdict::kOtherVersion:
      return "came back with version " + seen_;
    case Verdict::kNotBack: {
      // Whole seconds print as seconds, anything else as milliseconds: 180000 gives "180 s", 2500
      // gives "2500 ms".
      const auto ms = back_within_.count();
      return "did not come back within " +
             (ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms");
    }
    case Verdict::kWaiting:
    case Verdict::kConfirmed:
      break;
  }
  // Empty while waiting or confirmed.
  return {};
}

namespace {

bool IsDigit(char c) {
  return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// One dotted part: its leading number without leading zeros, then the rest.
struct VersionPart {
  std::string_view number;
  std::string_view rest;
};

// Consumes `text` up to and including the next dot, and clears it at the last part. "007rc.1"
// yields number "7" and rest "rc", leaving "1". "000" keeps a single "0", and "beta" yields an
// empty number with rest "beta".
VersionPart NextPart(std::string_view& text) {
  const std::size_t dot = text.find('.');
  std::string_view part = text.substr(0, dot);
  text = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
  std::size_t digits = 0;
  while (digits < part.size() && IsDigit(part[digits])) ++digits;
  std::string_view number = part.substr(0, digits);
  while (number.size() > 1 && number.front() == '0') number.remove_prefix(1);
  return {number, part.substr(digits)};
}

// Compared by length first: any count of digits, no overflow.
std::strong_ordering CompareNumbers(std::string_view a, std::string_view b) {
  // An empty number counts as 0, so a missing part compares like a zero.
  if (a.empty()) a = "0";
  if (b.empty()) b = "0";
  // With leading zeros stripped, more digits means a larger number: "10" beats "9" on length
  // alone. Equal lengths compare by text, which matches numeric order for digit strings.
  if (a.size() != b.size()) return a.size() <=> b.size();
  return a.compare(b) <=> 0;
}

std::string_view WithoutV(std::string_view text) {
  // Drops a "v" only when a digit follows: "v1.2" becomes "1.2", while "version" stays as it is.
  if (text.size() > 1 && (text[0] == 'v' || text[0] == 'V') && IsDigit(text[1])) {
    text.remove_prefix(1);
  }
  return text;
}

}  // namespace

std::partial_ordering CompareVersions(std::string_view a, std::string_view b) {
  // Identical text is equal even without digits, before the unordered check can apply.
  if (a == b) return std::partial_ordering::equivalent;
  a = WithoutV(a);
  b = WithoutV(b);
  const auto hasNumber = [](std::string_view text) {
    return std::any_of(text.begin(), text.end(), IsDigit);
  };
  if (!hasNumber(a) || !hasNumber(b)) return std::partial_ordering::unordered;
  // Runs while either side has parts left. The exhausted side yields empty parts, read as 0 with
  // no rest, so "2.0" equals "2.0.0" but is less than "2.0.1".
  while (!a.empty() || !b.empty()) {
    const VersionPart x = NextPart(a);
    const VersionPart y = NextPart(b);
    if (const auto order = CompareNumbers(x.number, y.number); order != 0) return order;
    if (x.rest == y.rest) continue;
    // A release comes after its pre-releases: "2.0.0" after "2.0.0-rc1".
    if (x.rest.empty()) return std::partial_ordering::greater;
    if (y.rest.empty()) return std::partial_ordering::less;
    // Two non-empty rests compare as plain text.
    return x.rest.compare(y.rest) <=> 0;
  }
  return std::partial_ordering::equivalent;
}

std::string_view RolloutResultName(RolloutResult result) {
  switch (result) {
    case RolloutResult::kUpgraded:
      return "upgraded";
    case RolloutResult::kUnchanged:
      return "unchanged";
    case RolloutResult::kFailed:
      return "failed";
    case RolloutResult::kNotStarted:
      return "not_started";
  }
  // Reached only for a value outside the listed enumerators.
  return "failed";
}

Rollout::Rollout(std::vector<RolloutDevice> devices, RolloutOptions options)
    : options_(std::move(options)) {
  // A zero for either option is read as one, so Due can always start something and one failure is
  // the least that stops.
  options_.parallel = std::max<std::size_t>(options_.parallel, 1);
  options_.maxFailures = std::max<std::size_t>(options_.maxFailures, 1);
  entries_.reserve(devices.size());
  for (RolloutDevice& device : devices) {
    Entry entry;
    entry.device = std::move(device);
    const std::optional<DeviceRecord>& found = entry.device.found;
    // A device absent from the search fails at once and never runs.
    if (!found) {
      entry.phase = Phase::kDone;
      entry.result = RolloutResult::kFailed;
      entry.reason = "did not answer the search";
    } else {
      // Both versions start as the reported one. versionAfter changes only through a non-empty
      // value passed to Finished.
      entry.versionBefore = found->version;
      entry.versionAfter = found->version;
      if (entry.device.senders.size() > 1) {
        // Whose replies would tell it took the image?
        entry.phase = Phase::kDone;
        entry.result = RolloutResult::kFailed;
        entry.reason = TwoSendersReason(entry.device.senders);
      } else if (options_.model && found->model != *options_.model) {
        // An image for another model can leave the unit unable to start.
        entry.phase = Phase::kDone;
        entry.result = RolloutResult::kFailed;
        entry.reason = "refused: it reports model " + found->model + ", not " + *options_.model;
      } else if (found->version == options_.version && !options_.force) {
        entry.phase = Phase::kDone;
        entry.result = RolloutResult::kUnchanged;
      } else {
        entry.needsUpgrade = true;
        // Only a strictly higher reported version counts as a downgrade; unordered versions are
        // not flagged.
        entry.downgrade =
            CompareVersions(found->version, options_.version) == std::partial_ordering::greater;
        // canaries_left_ counts up here as canaries are picked, the first `canary` devices needing
        // an upgrade in inventory order. Finished counts it back down as they upgrade.
        if (canaries_left_ < options_.canary) {
          entry.canary = true;
          ++canaries_left_;
        }
      }
    }
    entries_.push_back(std::move(entry));
  }
}

// Two passes: canaries, then the others, each in inventory order. Entries are listed whatever
// their phase, so the result is the planned order, not what remains.
std::vector<std::size_t> Rollout::Plan() const {
  std::vector<std::size_t> order;
  for (const bool canaries : {true, false}) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (entries_[i].needsUpgrade && entries_[i].canary == canaries) order.push_back(i);
    }
  }
  return order;
}

std::vector<std::size_t> Rollout::Due(RolloutClock::time_point now) {
  std::vector<std::size_t> due;
  if (stopped_) return due;
  // Stops handing out once running_ reaches `parallel`: with 16 allowed and 3 running, at most 13
  // start.
  for (std::size_t i = 0; i < entries_.size() && running_ < options_.parallel; ++i) {
    Entry& entry = entries_[i];
    if (entry.phase != Phase::kWaiting) continue;
    // While any canary is not yet upgraded, only canaries start. A failed canary stops the
    // rollout, so the others start only after all canaries succeeded.
    if (canaries_left_ > 0 && !entry.canary) continue;
    entry.phase = Phase::kUploading;
    entry.started = now;
    ++running_;
    due.push_back(i);
  }
  return due;
}

void Rollout::Uploaded(std::size_t index) {
  Entry& entry = entries_.at(index);
  // A repeated or late call outside uploading leaves the phase as it is.
  if (entry.phase == Phase::kUploading) entry.phase = Phase::kConfirming;
}

void Rollout::Finished(std::size_t index, RolloutResult result, std::string reason,
                       std::string versionAfter, RolloutClock::time_point now) {
  Entry& entry = entries_.at(index);
  // Each index from Due can finish once; a second call throws because the entry is already done.
  if (entry.phase != Phase::kUploading && entry.phase != Phase::kConfirming) {
    throw std::logic_error("finished a device that was not running");
  }
  if (result != RolloutResult::kUpgraded && result != RolloutResult::kFailed) {
    throw std::invalid_argument("a running device ends upgraded or failed");
  }
  entry.phase = Phase::kDone;
  entry.result = result;
  entry.reason = std::move(reason);
  if (!versionAfter.empty()) entry.versionAfter = std::move(versionAfter);
  if (entry.started) {
    entry.took = std::chrono::duration_cast<std::chrono::milliseconds>(now - *entry.started);
  }
  // Every finish frees a slot for Due, whatever the result.
  --running_;
  if (result == RolloutResult::kUpgraded) {
    if (entry.canary) --canaries_left_;
    return;
  }
  // Canary failures count too, but a canary failure stops the rollout regardless of maxFailures.
  // With maxFailures 3, the third non-canary failure stops it.
  ++upload_failures_;
  if (entry.canary) {
    EndWaiting("canary " + entry.device.mac + " failed");
  } else if (upload_failures_ >= options_.maxFailures) {
    EndWaiting("stopped after " + std::to_string(upload_failures_) +
               (upload_failures_ == 1 ? " failure" : " failures"));
  }
}

void Rollout::Stop() {
  // Only the first Stop sets the reason; a repeated Stop changes nothing.
  if (!stopped_) EndWaiting("stopped by the operator");
}

void Rollout::EndWaiting(std::string reason) {
  stopped_ = true;
  stop_reason_ = std::move(reason);
  // Only waiting entries end here; uploading and confirming ones run on to their Finished.
  for (Entry& entry : entries_) {
    if (entry.phase != Phase::kWaiting) continue;
    entry.phase = Phase::kDone;
    entry.result = RolloutResult::kNotStarted;
    entry.reason = stop_reason_;
  }
}

bool Rollout::Over() const {
  return running_ == 0 && std::none_of(entries_.begin(), entries_.end(),
                                       [](const Entry& e) { return e.phase == Phase::kWaiting; });
}

Rollout::Summary Rollout::Tally() const {
  Summary summary;
  for (const Entry& entry : entries_) {
    // Running entries count as running; their result field still holds its initial kNotStarted.
    if (entry.phase == Phase::kUploading || entry.phase == Phase::kConfirming) {
      ++summary.running;
      continue;
    }
    // Waiting entries count nowhere, so the totals can sum to fewer than the entries.
    if (entry.phase == Phase::kWaiting) continue;
    switch (entry.result) {
      case RolloutResult::kUpgraded:
        ++summary.upgraded;
        break;
      case RolloutResult::kUnchanged:
        ++summary.unchanged;
        break;
      case RolloutResult::kFailed:
        ++summary.failed;
        break;
      case RolloutResult::kNotStarted:
        ++summary.notStarted;
        break;
    }
  }
  return summary;
}

}  // namespace oxlo
