// One word for cmd and PowerShell alike: double quotes, inside which cmd
// still expands % and ! and PowerShell $ and `, and PowerShell also ends a
// string at a typographic quote. Text holding any of them is not quotable.
#include <algorithm>
#include <array>
#include <string_view>

#include "cli/output.h"

namespace oxlo::cli {

std::string ShellQuote(std::string_view text) {
  // Backslashes before the closing quote would escape it when the program
  // splits its command line: doubled, they stand for themselves.
  const std::size_t trailing = text.size() - (text.find_last_not_of('\\') + 1);
  return "\"" + std::string(text) + std::string(trailing, '\\') + "\"";
}

bool ShellQuotable(std::string_view text) {
  if (text.find_first_of("\"%!$`") != std::string_view::npos) return false;
  // U+2018 to U+201E: PowerShell's other quotes.
  static constexpr std::array<std::string_view, 7> kQuotes{
      "\xE2\x80\x98", "\xE2\x80\x99", "\xE2\x80\x9A", "\xE2\x80\x9B",
      "\xE2\x80\x9C", "\xE2\x80\x9D", "\xE2\x80\x9E"};
  return std::none_of(kQuotes.begin(), kQuotes.end(), [&](std::string_view quote) {
    return text.find(quote) != std::string_view::npos;
  });
}

}  // namespace oxlo::cli
