#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>

#include "cli/device_cache.h"
#include "cli/device_cache_system.h"

namespace oxlo::cli {
namespace {

struct HandleCloser {
  void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

Handle Own(HANDLE handle) {
  return Handle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

bool WriteWhole(HANDLE file, const std::string& text) {
  const char* next = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    DWORD done = 0;
    const auto part = static_cast<DWORD>(std::min<std::size_t>(left, 1 << 20));
    if (!::WriteFile(file, next, part, &done, nullptr) || done == 0) return false;
    next += done;
    left -= done;
  }
  return true;
}

}  // namespace

std::optional<std::filesystem::path> DeviceCachePath() {
  // The wide form: the folder's name may lie outside the ANSI code page.
  const DWORD size = ::GetEnvironmentVariableW(L"LOCALAPPDATA", nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring value(size, L'\0');
  const DWORD length = ::GetEnvironmentVariableW(L"LOCALAPPDATA", value.data(), size);
  if (length == 0 || length >= size) return std::nullopt;
  value.resize(length);
  const std::filesystem::path folder(value);
  // A relative folder would put the list wherever the program was started.
  if (!folder.is_absolute()) return std::nullopt;
  return folder / "oxlo" / "devices";
}

namespace cache {

// The folder is in the user's own profile, which no other user may write
// in, so its owner is not looked at. Held open without sharing deletion, it
// can be neither renamed nor replaced while the list goes in; a link or
// junction in its place is passed over, and the names in it are taken as
// they are (a link at the list's name is replaced, not followed).
void ReplaceList(const std::filesystem::path& file, const std::string& text) {
  const std::filesystem::path folder = file.parent_path();
  ::CreateDirectoryW(folder.c_str(), nullptr);
  const Handle held = Own(::CreateFileW(
      folder.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION status{};
  if (!held || !::GetFileInformationByHandle(held.get(), &status) ||
      (status.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (status.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return;
  }
  const std::filesystem::path partial = folder / TemporaryName();
  Handle out = Own(::CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!out) return;
  const bool written = WriteWhole(out.get(), text);
  const bool closed = ::CloseHandle(out.release()) != 0;
  if (!written || !closed ||
      !::MoveFileExW(partial.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    ::DeleteFileW(partial.c_str());
  }
}

}  // namespace cache
}  // namespace oxlo::cli
