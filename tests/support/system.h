// What tests need of the operating system, in one form for Linux and
// Windows: a scratch folder, environment variables and a pipe.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>
#else
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#endif

namespace oxlo::testing {

// A fresh folder under the test temp folder, removed with everything in it.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& prefix = "oxlo-") {
    const std::filesystem::path base(::testing::TempDir());
    std::random_device random;
    // create_directory says whether it made the folder, so two runs at
    // once never share one.
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::uint64_t tag = (std::uint64_t{random()} << 32) | random();
      std::filesystem::path candidate = base / (prefix + std::to_string(tag));
      if (std::filesystem::create_directory(candidate)) {
        path_ = std::move(candidate);
        return;
      }
    }
    throw std::runtime_error("no fresh scratch folder under " + base.string());
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }

  // File names in the folder, sorted.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::filesystem::path path_;
};

// A path's text as UTF-8, whatever the system's own form is.
inline std::string Utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

// Sets (UTF-8 `value`) or removes a variable of this process's environment.
inline void SetEnvironment(const char* name, const std::string& value) {
#ifdef _WIN32
  // The wide form, so a value outside the ANSI code page arrives whole.
  const std::filesystem::path wideName(name);
  const std::filesystem::path wideValue(std::u8string(value.begin(), value.end()));
  ::_wputenv_s(wideName.c_str(), wideValue.c_str());
#else
  ::setenv(name, value.c_str(), 1);
#endif
}
inline void UnsetEnvironment(const char* name) {
#ifdef _WIN32
  // An empty value removes the variable.
  ::_putenv_s(name, "");
#else
  ::unsetenv(name);
#endif
}

// A new pipe, not inherited by programs this one starts: [0] reads, [1] writes.
inline std::array<int, 2> Pipe() {
  int ends[2] = {-1, -1};
#ifdef _WIN32
  const int made = ::_pipe(ends, 1 << 16, _O_BINARY | _O_NOINHERIT);
#else
  const int made = ::pipe2(ends, O_CLOEXEC);
#endif
  if (made != 0) throw std::runtime_error("no pipe");
  return {ends[0], ends[1]};
}

// Whether `fd` is an open descriptor of this process.
inline bool IsOpen(int fd) {
#ifdef _WIN32
  return ::_get_osfhandle(fd) != -1;
#else
  return ::fcntl(fd, F_GETFD) != -1;
#endif
}

}  // namespace oxlo::testing
