#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "cli/standard_streams.h"
#include "transport/windows_text.h"

namespace oxlo::cli {
namespace {

// How many bytes at the end begin a UTF-8 character the buffer does not
// hold whole yet.
std::size_t UnfinishedCharacter(const char* begin, const char* end) {
  const auto size = static_cast<std::size_t>(end - begin);
  for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
    const auto byte = static_cast<unsigned char>(end[-static_cast<std::ptrdiff_t>(back)]);
    if ((byte & 0xC0) == 0x80) continue;
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return length > back ? back : 0;
  }
  return 0;
}

// The errno whose text says what Linux would say of the same failure.
int ErrorNumber(DWORD error) {
  switch (error) {
    // The reader went: Windows says "no data", Wine "not connected".
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED:
      return EPIPE;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    default:
      return EIO;
  }
}

}  // namespace

int DescriptorBuffer::WriteOut(const char* next, const char* end, std::size_t& kept) {
  kept = 0;
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd_));
  if (handle == INVALID_HANDLE_VALUE) return EBADF;
  DWORD mode = 0;
  if (::GetConsoleMode(handle, &mode)) {
    // The console takes UTF-16 whatever its code page; a character cut off
    // by the buffer's end waits for its rest, or it would show as two wrong ones.
    kept = UnfinishedCharacter(next, end);
    // Room for the rest must be left behind it.
    if (kept >= buffer_.size()) kept = 0;
    const std::wstring wide = transport::windows::Wide(
        std::string_view(next, static_cast<std::size_t>(end - next) - kept));
    const wchar_t* at = wide.data();
    std::size_t left = wide.size();
    while (left > 0) {
      DWORD done = 0;
      const auto part = static_cast<DWORD>(std::min<std::size_t>(left, 1 << 14));
      if (!::WriteConsoleW(handle, at, part, &done, nullptr) || done == 0) return EIO;
      at += done;
      left -= done;
    }
    return 0;
  }
  while (next < end) {
    DWORD done = 0;
    const auto part = static_cast<DWORD>(std::min<std::ptrdiff_t>(end - next, 1 << 20));
    if (!::WriteFile(handle, next, part, &done, nullptr)) return ErrorNumber(::GetLastError());
    // A pipe someone left non-blocking takes nothing while full: wait a little.
    if (done == 0) ::Sleep(1);
    next += done;
  }
  return 0;
}

}  // namespace oxlo::cli
