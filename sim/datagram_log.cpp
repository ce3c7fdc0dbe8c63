#include "sim/datagram_log.h"

#include <ctime>
#include <nlohmann/json.hpp>

namespace oxlo::sim {

std::string IsoTime(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto sinceEpoch = time.time_since_epoch();
  const auto seconds = floor<std::chrono::seconds>(sinceEpoch);
  const auto millis = duration_cast<milliseconds>(sinceEpoch - seconds).count();
  // The calendar from the time itself, not from the C library, whose call
  // for it differs between systems.
  const sys_days day = floor<days>(time);
  const year_month_day date(day);
  const hh_mm_ss clock(floor<std::chrono::seconds>(time - day));
  std::tm utc{};
  utc.tm_year = static_cast<int>(date.year()) - 1900;
  utc.tm_mon = static_cast<int>(static_cast<unsigned>(date.month())) - 1;
  utc.tm_mday = static_cast<int>(static_cast<unsigned>(date.day()));
  utc.tm_hour = static_cast<int>(clock.hours().count());
  utc.tm_min = static_cast<int>(clock.minutes().count());
  utc.tm_sec = static_cast<int>(clock.seconds().count());
  char text[40];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  std::snprintf(text + length, sizeof text - length, ".%03dZ", static_cast<int>(millis));
  return text;
}

std::string LogLine(std::chrono::system_clock::time_point time, const std::string& sourceAddress,
                    std::uint16_t sourcePort, ByteView datagram) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(datagram.size() * 2);
  for (std::uint8_t b : datagram) {
    hex.push_back(kDigits[b >> 4]);
    hex.push_back(kDigits[b & 0x0F]);
  }
  // ordered_json keeps the fields in the order a reader expects them.
  const nlohmann::ordered_json line = {
      {"time", IsoTime(time)}, {"source", sourceAddress}, {"port", sourcePort}, {"hex", hex}};
  return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

DatagramLog::DatagramLog(const std::filesystem::path& file)
    : out_(file, std::ios::out | std::ios::trunc | std::ios::binary) {
  if (!out_) throw std::runtime_error(file.string() + ": cannot be written");
}

void DatagramLog::Record(const std::string& sourceAddress, std::uint16_t sourcePort,
                         ByteView datagram) {
  out_ << LogLine(std::chrono::system_clock::now(), sourceAddress, sourcePort, datagram) << '\n';
  out_.flush();
}

}  // namespace oxlo::sim
