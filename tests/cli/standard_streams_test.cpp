// Output through a descriptor: what is written arrives whole, and a write
// the system refuses is remembered with its errno.
#include "cli/standard_streams.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "tests/support/system.h"

namespace oxlo::cli {
namespace {

TEST(DescriptorBuffer, PassesTextLongerThanItselfThroughInOrder) {
  const auto fds = oxlo::testing::Pipe();
  std::string text;
  for (int i = 0; i < 3000; ++i) text += std::to_string(i) + ' ';
  {
    DescriptorBuffer buffer(fds[1], 64);
    std::ostream out(&buffer);
    out << text << std::flush;
    EXPECT_TRUE(out.good());
    EXPECT_EQ(buffer.Error(), 0);
  }
  ::close(fds[1]);
  std::string received;
  char chunk[4096];
  for (int n = 0; (n = static_cast<int>(::read(fds[0], chunk, sizeof chunk))) > 0;) {
    received.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  EXPECT_EQ(received, text);
}

#ifdef _WIN32
// Windows has no device that is always full; a pipe nobody reads any more
// refuses every write.
TEST(DescriptorBuffer, APipeWithoutAReaderFailsTheStreamWithItsErrno) {
  const auto fds = oxlo::testing::Pipe();
  ::close(fds[0]);
  for (const std::size_t length : {10, 5000}) {  // flushed at the end, or on the way
    SCOPED_TRACE(length);
    DescriptorBuffer buffer(fds[1], 4096);
    std::ostream out(&buffer);
    out << std::string(length, 'x');
    out.flush();
    EXPECT_TRUE(out.bad());
    // Said as on Linux ("Broken pipe"), not as the C library's EINVAL.
    EXPECT_EQ(buffer.Error(), EPIPE);
  }
  ::close(fds[1]);
}
#else
TEST(DescriptorBuffer, AFullDeviceFailsTheStreamWithItsErrno) {
  const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (const std::size_t length : {10, 5000}) {  // flushed at the end, or on the way
    SCOPED_TRACE(length);
    DescriptorBuffer buffer(fd, 4096);
    std::ostream out(&buffer);
    out << std::string(length, 'x');
    out.flush();
    EXPECT_TRUE(out.bad());
    EXPECT_EQ(buffer.Error(), ENOSPC);
  }
  ::close(fd);
}
#endif

}  // namespace
}  // namespace oxlo::cli
