#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "cli/standard_streams.h"

namespace oxlo::cli {

int DescriptorBuffer::WriteOut(const char* next, const char* end, std::size_t& kept) {
  kept = 0;
  while (next < end) {
    const ssize_t written = ::write(fd_, next, static_cast<std::size_t>(end - next));
    if (written >= 0) {
      next += written;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // A descriptor someone left non-blocking: wait until it takes more.
      pollfd wait{fd_, POLLOUT, 0};
      ::poll(&wait, 1, -1);
    } else if (errno != EINTR) {
      return errno;
    }
  }
  return 0;
}

}  // namespace oxlo::cli
