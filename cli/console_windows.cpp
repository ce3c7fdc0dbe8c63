#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "cli/console.h"
#include "transport/windows_text.h"

namespace oxlo::cli {

namespace {

// The console's code pages before the run; 0 without a console, as
// GetConsoleCP gives then: nothing to set or give back.
UINT inputPage = 0;
UINT outputPage = 0;

// The console outlives the program: the shell that started it keeps its pages.
void RestorePages() {
  if (inputPage != 0) ::SetConsoleCP(inputPage);
  if (outputPage != 0) ::SetConsoleOutputCP(outputPage);
}

// A Ctrl-C that ends the program runs no destructor: the pages go back
// here, and the default handler ends the program as before.
BOOL WINAPI OnConsoleEvent(DWORD) {
  RestorePages();
  return FALSE;
}

}  // namespace

ConsoleSession::ConsoleSession() {
  inputPage = ::GetConsoleCP();
  outputPage = ::GetConsoleOutputCP();
  if (inputPage != 0) ::SetConsoleCP(CP_UTF8);
  if (outputPage != 0) ::SetConsoleOutputCP(CP_UTF8);
  ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
  for (const int fd : {0, 1, 2}) {
    // A program started without standard streams has nothing to set.
    if (::_get_osfhandle(fd) != -1) ::_setmode(fd, _O_BINARY);
  }
}

ConsoleSession::~ConsoleSession() {
  ::SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
  RestorePages();
}

ProgramArguments::ProgramArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide != nullptr) {
    for (int i = 0; i < count; ++i) text_.push_back(transport::windows::Utf8(wide[i]));
    ::LocalFree(wide);
  } else {
    text_.assign(argv, argv + argc);
  }
  for (std::string& text : text_) values_.push_back(text.data());
  values_.push_back(nullptr);
}

bool StandardErrorIsTerminal() {
  DWORD mode = 0;
  return ::GetConsoleMode(reinterpret_cast<HANDLE>(::_get_osfhandle(2)), &mode) != 0;
}

}  // namespace oxlo::cli
