/*
 * Drives many device exchanges over one shared DeviceLine from a single stepping thread, with at
 * most `parallel` in flight at once. Each started exchange gets a DeviceSession whose sink pushes
 * replies, tagged with the exchange's index, into an Inbox on the receiving thread. Each pass of
 * the loop drains the inbox into the exchanges and passes sender news both ways. It then
 * broadcasts what Poll yields and finishes the exchanges that are Done. Last, it sleeps until the
 * earliest WakeAt or the next reply. RunExchange wraps the loop for one exchange and opens a line
 * of its own when given none.
 */
#include "transport/devices/exchange_driver.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "protocol/wire/frame.h"
#include "protocol/wire/settings_messages.h"

namespace oxlo::transport {
namespace {

using Clock = DeviceExchange::Clock;

// The replies of every device in flight, in arrival order, for the stepping
// thread; filled by the line's receiving thread.
class Inbox {
 public:
  // Beyond this the oldest go: a flood must not grow without end.
  static constexpr std::size_t kMaxReplies = 16384;

  void Push(std::size_t device, Bytes reply) {
    {
      std::lock_guard lock(mutex_);
      if (replies_.size() >= kMaxReplies) replies_.pop_front();
      replies_.push_back({device, std::move(reply)});
    }
    arrived_.notify_one();
  }
  std::deque<std::pair<std::size_t, Bytes>> TakeAll() {
    std::lock_guard lock(mutex_);
    // Swaps in an empty deque, so the stepping thread handles the whole batch without the lock
    // while Push fills the new one.
    return std::exchange(replies_, {});
  }
  // Drops what `device` sent before now: with `code` only, when given.
  void Forget(std::size_t device, std::optional<std::uint8_t> code) {
    std::lock_guard lock(mutex_);
    std::erase_if(replies_, [&](const std::pair<std::size_t, Bytes>& r) {
      // With no code, every pending reply of the device goes. With a code, only those whose code
      // byte matches go.
      return r.first == device && (!code || r.second[kCodeOffset] == *code);
    });
  }
  void WaitUntil(Clock::time_point wake) {
    std::unique_lock lock(mutex_);
    // Returns at once if replies are already waiting. Otherwise it returns at `wake` or on the
    // next Push.
    arrived_.wait_until(lock, wake, [this] { return !replies_.empty(); });
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<std::pair<std::size_t, Bytes>> replies_;
};

struct InFlight {
  std::size_t index;
  DeviceExchange exchange;
  std::unique_ptr<DeviceSession> session;
};

}  // namespace

void RunExchanges(DeviceLine& line, std::size_t count, int parallel,
                  const std::function<DeviceExchange(std::size_t)>& start,
                  const std::function<void(std::size_t, FinishedExchange)>& finish) {
  const std::vector<std::uint8_t> codes = ExchangeReplyCodes();
  // A `parallel` below 1 counts as 1, so the loop always makes progress.
  const std::size_t most = static_cast<std::size_t>(std::max(parallel, 1));
  Inbox inbox;
  std::unordered_map<std::size_t, std::unique_ptr<InFlight>> flying;
  Clock::time_point lastDiscovery{};
  std::size_t next = 0;
  while (next < count || !flying.empty()) {
    while (flying.size() < most && next < count) {
      const std::size_t i = next++;
      auto flight = std::make_unique<InFlight>(InFlight{i, start(i), nullptr});
      flight->session = std::make_unique<DeviceSession>(line, flight->exchange.Mac(), codes);
      flight->session->ExpectSenders(flight->exchange.ExpectedSenders());
      // The sink captures only the inbox and the index. A reply that arrives after its exchange
      // finished is found in no flight and ignored.
      flight->session->SetReplySink([&inbox, i](const Datagram& d) { inbox.Push(i, d.data); });
      // Attaches to the shared line, which throws if that MAC already has a session in flight.
      flight->session->Open();
      // Started only after Open, so replies to its first message are not missed.
      flight->exchange.Start(Clock::now());
      flying.emplace(i, std::move(flight));
    }
    for (auto& [device, reply] : inbox.TakeAll()) {
      const auto it = flying.find(device);
      if (it != flying.end()) it->second->exchange.OnDatagram(reply, Clock::now());
    }
    // Asleep at most a second, so a wake time far off never overflows the wait.
    Clock::time_point wake = Clock::now() + std::chrono::seconds(1);
    bool room = false;
    for (auto it = flying.begin(); it != flying.end();) {
      InFlight& flight = *it->second;
      // The address the exchange gave the device is accepted as a sender on each pass. Any
      // conflict the session recorded is reported back to the exchange.
      if (const std::optional<std::string> given = flight.exchange.GivenAddress()) {
        flight.session->AcceptSender(*given);
      }
      if (const std::optional<std::string> conflict = flight.session->SenderConflict()) {
        flight.exchange.OnSecondSender(*conflict);
      }
      const Clock::time_point now = Clock::now();
      while (std::optional<Outgoing> out = flight.exchange.Poll(now)) {
        // Forgetting comes before the send, so stale replies still in the inbox are not taken as
        // answers to this message.
        if (out->forget != Outgoing::Forget::kNothing) {
          inbox.Forget(flight.index, out->forget == Outgoing::Forget::kCode
                                         ? std::optional<std::uint8_t>(out->forgetCode)
                                         : std::nullopt);
        }
        if (out->discoverySince) {
          // Discovery queries are shared across exchanges. Example: a query sent at t=10 serves a
          // later request with since=8, which skips its broadcast but keeps polling.
          if (lastDiscovery >= *out->discoverySince) continue;
          lastDiscovery = now;
        }
        line.Broadcast(out->message);
      }
      if (flight.exchange.Done()) {
        // Closing detaches the session, so no receiving thread is in Take when oversize is read
        // and the result is handed on.
        flight.session->Close();
        finish(flight.index, {flight.exchange, flight.session->OversizeReplyArrived()});
        it = flying.erase(it);
        room = true;
        continue;
      }
      // Sleeps only until the earliest wake time of the exchanges still running.
      wake = std::min(wake, flight.exchange.WakeAt());
      ++it;
    }
    // No wait when an exchange just finished and more are waiting to start, so the freed slot
    // fills on the next pass.
    if (!flying.empty() && !(room && next < count)) inbox.WaitUntil(wake);
  }
}

// Moves the exchange into the loop and back out when it finishes, and returns whether an oversize
// reply arrived. Opening its own line throws when the port is held.
bool RunExchange(DeviceExchange& exchange, DeviceLine* line) {
  std::unique_ptr<DeviceLine> own;
  if (line == nullptr) {
    own = std::make_unique<DeviceLine>();
    own->Open();
    line = own.get();
  }
  bool oversize = false;
  RunExchanges(
      *line, 1, 1, [&](std::size_t) { return std::move(exchange); },
      [&](std::size_t, FinishedExchange done) {
        exchange = std::move(done.exchange);
        oversize = done.oversizeReply;
      });
  return oversize;
}

}  // namespace oxlo::transport
