// Text at the edge of the Windows API: our strings are UTF-8, Windows'
// wide ones UTF-16; the ANSI code page is never used.
#pragma once

#include <string>
#include <string_view>

namespace oxlo::transport::windows {

std::wstring Wide(std::string_view utf8);
std::string Utf8(std::wstring_view wide);
// The system's text for a Windows or Winsock error code, in UTF-8, without
// the line end it comes with.
std::string ErrorText(unsigned long code);

}  // namespace oxlo::transport::windows
