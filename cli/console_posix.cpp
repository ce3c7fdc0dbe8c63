/*
 * On Linux the console session does nothing, and the arguments are main's own pointers followed by
 * a null pointer, so Count equals argc.
 */
#include <unistd.h>

#include "cli/console.h"

namespace oxlo::cli {

ConsoleSession::ConsoleSession() = default;
ConsoleSession::~ConsoleSession() = default;

ProgramArguments::ProgramArguments(int argc, char** argv) : values_(argv, argv + argc) {
  values_.push_back(nullptr);
}

bool StandardErrorIsTerminal() {
  return ::isatty(STDERR_FILENO) == 1;
}

}  // namespace oxlo::cli
