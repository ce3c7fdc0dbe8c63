#include <signal.h>

#include <csignal>

#include "cli/interrupt.h"

namespace oxlo::cli {
namespace {

volatile std::sig_atomic_t interrupted = 0;
struct sigaction previous {};

}  // namespace

GentleInterrupt::GentleInterrupt() {
  interrupted = 0;
  struct sigaction action {};
  action.sa_handler = [](int) { interrupted = 1; };
  // The handler goes with the first one: the second ends the program.
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, &previous);
}

GentleInterrupt::~GentleInterrupt() {
  ::sigaction(SIGINT, &previous, nullptr);
}

bool GentleInterrupt::Asked() const {
  return interrupted != 0;
}

}  // namespace oxlo::cli
