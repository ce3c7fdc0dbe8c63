#include <pthread.h>
#include <signal.h>

#include "sim/stop_request.h"

namespace oxlo::sim {
namespace {

sigset_t StopSignals() {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  return stop;
}

}  // namespace

// Taken by sigwait on the main thread alone.
StopRequest::StopRequest() {
  const sigset_t stop = StopSignals();
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
}

StopRequest::~StopRequest() = default;

void StopRequest::Wait() {
  const sigset_t stop = StopSignals();
  int signal = 0;
  while (sigwait(&stop, &signal) != 0) {
  }
}

}  // namespace oxlo::sim
