// The list of discovered MACs the shell completion reads.
#include "cli/device_cache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/system.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace oxlo::cli {
namespace {

namespace fs = std::filesystem;
using oxlo::testing::SetEnvironment;
using oxlo::testing::UnsetEnvironment;

// The variables that say where the list goes: the user's own cache folder
// on Linux (XDG's, else under the home), the local application data on
// Windows.
#ifdef _WIN32
constexpr const char* kCacheVariables[] = {"LOCALAPPDATA"};
#else
constexpr const char* kCacheVariables[] = {"HOME", "XDG_CACHE_HOME"};
#endif

class DeviceCache : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kCacheVariables) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name,
                          value != nullptr ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        SetEnvironment(name, *value);
      } else {
        UnsetEnvironment(name);
      }
    }
  }
  // Points the cache at `folder`: the list becomes folder/oxlo/devices.
  static void CacheIn(const fs::path& folder) {
#ifdef _WIN32
    SetEnvironment("LOCALAPPDATA", oxlo::testing::Utf8(folder));
#else
    SetEnvironment("XDG_CACHE_HOME", folder.string());
#endif
  }
  static std::vector<SeenDevice> Devices(std::initializer_list<const char*> macs) {
    std::vector<SeenDevice> devices;
    for (const char* mac : macs) {
      SeenDevice d;
      d.record.mac = mac;
      devices.push_back(d);
    }
    return devices;
  }
  // Byte for byte: the completion reads the list as it is on the disk.
  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  oxlo::testing::ScratchDir scratch_{"oxlo-cache-"};
  const fs::path dir_ = scratch_.Path();
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST_F(DeviceCache, EachDiscoveryReplacesTheList) {
  CacheIn(dir_ / "cache");
  const fs::path path = dir_ / "cache" / "oxlo" / "devices";
  EXPECT_EQ(DeviceCachePath(), path);

  RememberDevices(Devices({"02-00-00-00-00-01", "02-00-00-00-00-02"}));
  EXPECT_EQ(Read(path), "02-00-00-00-00-01\n02-00-00-00-00-02\n");
  RememberDevices(Devices({"02-00-00-00-00-03"}));
  EXPECT_EQ(Read(path), "02-00-00-00-00-03\n");
  RememberDevices({});
  EXPECT_EQ(Read(path), "");
  // Nothing left behind but the list.
  EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1);
}

// A folder outside the ANSI code page still holds the list.
TEST_F(DeviceCache, TheListGoesIntoAFolderWithAnyName) {
  const fs::path folder = dir_ / fs::path(u8"Ger\u00e4t-\u00dc");
  CacheIn(folder);
  RememberDevices(Devices({"02-00-00-00-00-01"}));
  EXPECT_EQ(Read(folder / "oxlo" / "devices"), "02-00-00-00-00-01\n");
}

TEST_F(DeviceCache, NoPlaceForTheListIsNoError) {
  // A relative or missing variable is not used; a file where the folder
  // should be is left as it is.
  for (const char* name : kCacheVariables) SetEnvironment(name, "relative");
  EXPECT_EQ(DeviceCachePath(), std::nullopt);
  for (const char* name : kCacheVariables) UnsetEnvironment(name);
  EXPECT_EQ(DeviceCachePath(), std::nullopt);
  EXPECT_NO_THROW(RememberDevices(Devices({"02-00-00-00-00-01"})));

  std::ofstream(dir_ / "oxlo", std::ios::binary) << "a file\n";
  CacheIn(dir_);
  EXPECT_NO_THROW(RememberDevices(Devices({"02-00-00-00-00-01"})));
  EXPECT_EQ(Read(dir_ / "oxlo"), "a file\n");
}

// Linux only: on Windows the list lives in the user's own local application
// data, which no other user can plant anything in.
#ifndef _WIN32
// Without XDG's folder the list goes under the home's .cache.
TEST_F(DeviceCache, TheHomeHoldsTheListWithoutXdgsFolder) {
  UnsetEnvironment("XDG_CACHE_HOME");
  SetEnvironment("HOME", dir_.string());
  EXPECT_EQ(DeviceCachePath(), dir_ / ".cache" / "oxlo" / "devices");
  SetEnvironment("XDG_CACHE_HOME", (dir_ / "xdg").string());
  EXPECT_EQ(DeviceCachePath(), dir_ / "xdg" / "oxlo" / "devices");
}

// With the cache in a shared folder, another user's links at any name the
// writer might use are never followed, and a folder that is not this user's
// own, or that others may write in, is passed over.
TEST_F(DeviceCache, NothingPlantedInASharedFolderIsFollowed) {
  const fs::path victim = dir_ / "victim";
  std::ofstream(victim) << "precious\n";
  CacheIn(dir_);
  const fs::path folder = dir_ / "oxlo";

  // The folder itself a link to another folder.
  fs::create_directories(dir_ / "elsewhere");
  fs::create_directory_symlink(dir_ / "elsewhere", folder);
  RememberDevices(Devices({"02-00-00-00-00-01"}));
  EXPECT_TRUE(fs::is_empty(dir_ / "elsewhere"));
  fs::remove(folder);

  // Links at the list's name and at the names an earlier writer used.
  fs::create_directory(folder);
  fs::permissions(folder, fs::perms::owner_all);
  for (const std::string& name : {std::string("devices.") + std::to_string(::getpid()),
                                  std::string("devices.tmp"), std::string(".devices.tmp")}) {
    fs::create_symlink(victim, folder / name);
  }
  RememberDevices(Devices({"02-00-00-00-00-02"}));
  EXPECT_EQ(Read(victim), "precious\n");
  EXPECT_EQ(Read(folder / "devices"), "02-00-00-00-00-02\n");
  fs::create_symlink(victim, folder / "list-link");
  fs::rename(folder / "list-link", folder / "devices");
  RememberDevices(Devices({"02-00-00-00-00-03"}));
  EXPECT_EQ(Read(victim), "precious\n");
  EXPECT_FALSE(fs::is_symlink(folder / "devices"));
  EXPECT_EQ(Read(folder / "devices"), "02-00-00-00-00-03\n");

  // A folder others may write in is skipped.
  for (const fs::perms others : {fs::perms::group_write, fs::perms::others_write}) {
    fs::permissions(folder, fs::perms::owner_all | others);
    RememberDevices(Devices({"02-00-00-00-00-04"}));
    EXPECT_EQ(Read(folder / "devices"), "02-00-00-00-00-03\n");
  }
  // So is one another user owns (only root can make one here).
  fs::permissions(folder, fs::perms::owner_all);
  if (::geteuid() == 0 && ::chown(folder.c_str(), 65534, 65534) == 0) {
    RememberDevices(Devices({"02-00-00-00-00-05"}));
    EXPECT_EQ(Read(folder / "devices"), "02-00-00-00-00-03\n");
  }
}
#endif

}  // namespace
}  // namespace oxlo::cli
