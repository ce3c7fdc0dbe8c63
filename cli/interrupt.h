// The operator's Ctrl-C during a long run, taken gently: the first one is
// only noted, so the work under way can end cleanly; a second one ends the
// program at once. One at a time: it is the program's one piece of signal
// state (SIGINT on Linux, the console's Ctrl-C and Ctrl-Break on Windows).
#pragma once

namespace oxlo::cli {

class GentleInterrupt {
 public:
  GentleInterrupt();
  ~GentleInterrupt();
  GentleInterrupt(const GentleInterrupt&) = delete;
  GentleInterrupt& operator=(const GentleInterrupt&) = delete;

  // Whether Ctrl-C came since construction.
  bool Asked() const;
};

}  // namespace oxlo::cli
