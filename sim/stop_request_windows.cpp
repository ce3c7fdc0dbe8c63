#include <windows.h>

#include "sim/stop_request.h"

namespace oxlo::sim {
namespace {

// Set by the console's handler, which runs on a thread of its own.
HANDLE stopped = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD event) {
  // Closing the console or logging off keeps its default: the program ends
  // there and then, as nothing of the simulator's needs saving.
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  ::SetEvent(stopped);
  return TRUE;
}

}  // namespace

StopRequest::StopRequest() {
  stopped = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

StopRequest::~StopRequest() {
  ::SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
  ::CloseHandle(stopped);
}

void StopRequest::Wait() {
  ::WaitForSingleObject(stopped, INFINITE);
}

}  // namespace oxlo::sim
