/*
 * Converts text between UTF-8 and UTF-16 and turns Windows error codes into readable UTF-8. Both
 * converters use the two-call pattern: the first call, with no output buffer, returns the needed
 * length, and the second fills a string of exactly that length.
 */
#include "transport/windows_text.h"

#include <windows.h>

namespace oxlo::transport::windows {

std::wstring Wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  // The length is given explicitly, so the count includes no terminator. If conversion fails, size
  // is 0 and the result is an empty string rather than an error.
  const int size =
      ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
  if (size > 0) {
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                          size);
  }
  return wide;
}

std::string Utf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) {
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size,
                          nullptr, nullptr);
  }
  return utf8;
}

std::string ErrorText(unsigned long code) {
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate text, so it is freed with LocalFree
  // once it has been copied. A code with no system text gets a fallback that names the number.
  if (length == 0 || text == nullptr) return "Unknown error " + std::to_string(code);
  std::wstring message(text, length);
  ::LocalFree(text);
  // Trailing CR, LF, spaces and periods are cut, so the text can be placed inside a longer
  // message.
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                              message.back() == L' ' || message.back() == L'.')) {
    message.pop_back();
  }
  return Utf8(message);
}

}  // namespace oxlo::transport::windows
