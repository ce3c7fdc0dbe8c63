#include <windows.h>

#include <atomic>

#include "cli/interrupt.h"

namespace oxlo::cli {
namespace {

// The console calls the handler on a thread of its own.
std::atomic<bool> interrupted{false};

BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  // Declining the second one leaves it to the default handler, which ends
  // the program.
  return interrupted.exchange(true) ? FALSE : TRUE;
}

}  // namespace

GentleInterrupt::GentleInterrupt() {
  interrupted = false;
  ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

GentleInterrupt::~GentleInterrupt() {
  ::SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
}

bool GentleInterrupt::Asked() const {
  return interrupted;
}

}  // namespace oxlo::cli
