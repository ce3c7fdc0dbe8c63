/*
 * Turns a discovery's devices into one MAC a line and hands the text to the system's ReplaceList,
 * which writes it under a random name from TemporaryName.
 */
#include "cli/device_cache.h"

#include <random>
#include <string>
#include <system_error>

#include "cli/device_cache_system.h"

namespace oxlo::cli {

namespace cache {

std::string TemporaryName() {
  std::random_device random;
  constexpr char kDigits[] = "0123456789abcdef";
  std::string name = ".devices.";
  for (int i = 0; i < 16; ++i) name += kDigits[random() % 16];
  return name;
}

}  // namespace cache

void RememberDevices(const std::vector<SeenDevice>& devices) {
  const std::optional<std::filesystem::path> path = DeviceCachePath();
  if (!path) return;
  std::error_code error;
  // Makes only the folders above oxlo; ReplaceList makes and vets the oxlo folder itself.
  std::filesystem::create_directories(path->parent_path().parent_path(), error);
  if (error) return;
  std::string text;
  for (const SeenDevice& d : devices) text += d.record.mac + '\n';
  cache::ReplaceList(*path, text);
}

}  // namespace oxlo::cli
