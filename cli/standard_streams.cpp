/*
 * Sends std::cout and std::cerr through fixed-size buffers on descriptors 1 and 2 that record the
 * first failed write. Flush is the only place that writes, reached from overflow when the buffer
 * fills and from sync on each flush. StandardStreams swaps these buffers in when it is built and
 * restores the old ones when it is destroyed; Finish flushes both and turns lost output into a
 * failure exit code.
 */
#include "cli/standard_streams.h"

#include <cstring>
#include <iostream>

#include "cli/exit_codes.h"

namespace oxlo::cli {

DescriptorBuffer::DescriptorBuffer(int fd, std::size_t size) : fd_(fd), buffer_(size) {
  setp(buffer_.data(), buffer_.data() + buffer_.size());
}

DescriptorBuffer::int_type DescriptorBuffer::overflow(int_type c) {
  // After an error Flush empties the buffer and fails, so c is dropped and eof makes the stream go
  // bad.
  if (!Flush()) return traits_type::eof();
  // Called with eof, overflow only flushes; not_eof reports that the flush worked.
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  // Flush keeps fewer bytes than the buffer holds (0 on POSIX, at most 3 on a console), so there
  // is always room for c.
  pbump(1);
  return c;
}

int DescriptorBuffer::sync() {
  return Flush() ? 0 : -1;
}

bool DescriptorBuffer::Flush() {
  std::size_t kept = 0;
  if (error_ == 0) error_ = WriteOut(pbase(), pptr(), kept);
  // Once a write has failed, nothing is kept, so each later flush throws away what was buffered.
  if (error_ != 0) kept = 0;
  // What the write left for later goes to the front, ahead of what follows.
  if (kept > 0) std::memmove(buffer_.data(), pptr() - kept, kept);
  setp(buffer_.data(), buffer_.data() + buffer_.size());
  pbump(static_cast<int>(kept));
  return error_ == 0;
}

StandardStreams::StandardStreams()
    : out_(1), err_(2), old_out_(std::cout.rdbuf(&out_)), old_err_(std::cerr.rdbuf(&err_)) {}

StandardStreams::~StandardStreams() {
  std::cout.flush();
  std::cerr.flush();
  std::cout.rdbuf(old_out_);
  std::cerr.rdbuf(old_err_);
}

int StandardStreams::Finish(int exitCode) {
  std::cout.flush();
  std::cerr.flush();
  // Only a failure on stdout is reported, because a failing stderr could not carry the message.
  const bool lost = out_.Error() != 0 || err_.Error() != 0;
  if (out_.Error() != 0) {
    std::cerr << "oxlo: cannot write the output: " << std::strerror(out_.Error()) << std::endl;
  }
  if (!lost) return exitCode;
  return exitCode == kExitOk ? kExitFailure : exitCode;
}

}  // namespace oxlo::cli
