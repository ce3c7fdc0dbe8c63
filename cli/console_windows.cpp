#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "cli/console.h"
#include "transport/windows_text.h"

namespace oxlo::cli {

// GetConsoleCP gives 0 without a console: nothing to set or give back then.
ConsoleSession::ConsoleSession()
    : input_page_(::GetConsoleCP()), output_page_(::GetConsoleOutputCP()) {
  if (input_page_ != 0) ::SetConsoleCP(CP_UTF8);
  if (output_page_ != 0) ::SetConsoleOutputCP(CP_UTF8);
  for (const int fd : {0, 1, 2}) {
    // A program started without standard streams has nothing to set.
    if (::_get_osfhandle(fd) != -1) ::_setmode(fd, _O_BINARY);
  }
}

// The console outlives the program: the shell that started it keeps its pages.
ConsoleSession::~ConsoleSession() {
  if (input_page_ != 0) ::SetConsoleCP(input_page_);
  if (output_page_ != 0) ::SetConsoleOutputCP(output_page_);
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
