// The operator's stop, waited for on the main thread: SIGINT or SIGTERM on
// Linux (stop_request_posix.cpp), Ctrl-C or Ctrl-Break at the console on
// Windows (stop_request_windows.cpp).
#pragma once

namespace oxlo::sim {

class StopRequest {
 public:
  // Before any other thread starts: on Linux the signals are blocked here,
  // which keeps them away from the threads started later.
  StopRequest();
  ~StopRequest();
  StopRequest(const StopRequest&) = delete;
  StopRequest& operator=(const StopRequest&) = delete;

  // Returns once a stop came.
  void Wait();
};

}  // namespace oxlo::sim
