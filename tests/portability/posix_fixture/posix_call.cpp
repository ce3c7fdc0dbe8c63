// What the portability check must refuse: a POSIX header and call in window code.
#include <unistd.h>

bool OnATerminal() {
  return ::isatty(1) == 1;
}
