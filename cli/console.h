// What a program needs of the console or terminal it runs in, said once for
// Linux (console_posix.cpp) and Windows (console_windows.cpp), so oxlo and
// oxlo-sim read alike on both.
#pragma once

#include <string>
#include <vector>

namespace oxlo::cli {

// For the program's run. On Windows the console reads and writes UTF-8 and
// standard input, output and error pass bytes unchanged, so "\n" stays one
// byte in JSON and settings files as on Linux; the console's own code pages
// come back at the end, or at the Ctrl-C that ends the program. One a
// program. On Linux the terminal's locale decides: nothing to do.
class ConsoleSession {
 public:
  ConsoleSession();
  ~ConsoleSession();
  ConsoleSession(const ConsoleSession&) = delete;
  ConsoleSession& operator=(const ConsoleSession&) = delete;
};

// The program's arguments in UTF-8, in argc/argv form. Windows hands main
// them in the ANSI code page, which cannot hold every name, so there they
// are read from the wide command line; on Linux they are main's own.
class ProgramArguments {
 public:
  ProgramArguments(int argc, char** argv);
  ProgramArguments(const ProgramArguments&) = delete;
  ProgramArguments& operator=(const ProgramArguments&) = delete;

  int Count() const { return static_cast<int>(values_.size()) - 1; }
  char** Values() { return values_.data(); }

 private:
  std::vector<std::string> text_;
  // Ends with a null pointer, as argv does.
  std::vector<char*> values_;
};

// Whether standard error is a terminal (a console on Windows), where a
// status line can be drawn again in place with '\r'.
bool StandardErrorIsTerminal();

}  // namespace oxlo::cli
