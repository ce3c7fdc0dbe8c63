/*
 * Quotes text for POSIX shells by closing and reopening single quotes around each quote: it's
 * becomes 'it'\''s'.
 */
#include "cli/output.h"

namespace oxlo::cli {

std::string ShellQuote(std::string_view text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

bool ShellQuotable(std::string_view) {
  return true;
}

}  // namespace oxlo::cli
