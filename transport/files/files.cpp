/*
 * Builds the platform-neutral file operations on the disk layer: error texts, read and write loops
 * that retry interrupted calls, the checks and temporary-file-then-rename of atomic writes, and
 * ImageFile. WriteFileAtomically and CheckWritable both resolve links to the write target, refuse
 * a special target, then create a temporary file beside it. An image from standard input is first
 * copied into an unnamed temporary file so its size is known before any upload starts. Readers of
 * one image share a descriptor and read by offset, so none disturbs another's place.
 */
#include "transport/files/files.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "transport/files/file_system.h"

namespace oxlo::transport {

namespace fs = std::filesystem;

std::filesystem::path PathFromUtf8(std::string_view utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string PathText(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

namespace disk {

std::runtime_error FileError(const std::string& what, const fs::path& file,
                             const std::string& reason) {
  return std::runtime_error(what + " " + PathText(file) + ": " + reason);
}

std::runtime_error FileError(const std::string& what, const fs::path& file, int error) {
  return FileError(what, file, std::string(std::strerror(error)));
}

std::runtime_error NotRegular(const std::string& what, const fs::path& file, const char* kind) {
  return FileError(what, file, std::string("it is ") + kind + ", not a regular file");
}

}  // namespace disk

namespace {

using disk::FileError;

// Reads until `buffer` is full or the file ends; -1 with errno on an error.
std::int64_t ReadFully(int fd, std::span<std::uint8_t> buffer) {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    const std::int64_t got = disk::ReadSome(fd, buffer.data() + filled, buffer.size() - filled);
    // An interrupted read is retried, not reported; 0 means the source ended, so a result below
    // the buffer's size says it ran out.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  return static_cast<std::int64_t>(filled);
}

}  // namespace

int WriteAll(int fd, ByteView bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const std::int64_t n = disk::WriteSome(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;  // no progress: never spin on it
    written += static_cast<std::size_t>(n);
  }
  return 0;
}

Bytes ReadFileStart(const fs::path& file, std::size_t limit) {
  std::uint64_t size = 0;
  const Descriptor fd = disk::OpenRegular(file, size);
  // Made at the full limit and shrunk to what came: a 10-byte file read with limit 4096 gives 10
  // bytes.
  Bytes bytes(limit);
  const std::int64_t got = ReadFully(fd.get(), bytes);
  if (got < 0) throw FileError("cannot read", file, errno);
  bytes.resize(static_cast<std::size_t>(got));
  return bytes;
}

void CheckReplaceable(const fs::path& file) {
  disk::RefuseSpecialTarget(file, disk::WriteTarget(file));
}

void CheckWritable(const fs::path& file) {
  const fs::path target = disk::WriteTarget(file);
  disk::RefuseSpecialTarget(file, target);
  fs::path temporary;
  Descriptor fd = disk::CreateTemporaryBeside(file, target, temporary);
  // Closed before the removal, so the probe leaves nothing open and nothing behind.
  fd.reset();
  disk::Remove(temporary);
}

bool IsStandardInput(const fs::path& file) {
  // Compared as paths, lexically: only these exact spellings count, so "./-" names a file called
  // "-".
  return file == "-" || file == "/dev/stdin" || file == "/dev/fd/0" || file == "/proc/self/fd/0";
}

Bytes ReadStandardInputStart(std::size_t limit) {
  Bytes bytes(limit);
  const std::int64_t got = ReadFully(disk::StandardStream(0), bytes);
  // The text converts to a path, giving "cannot read standard input: <reason>".
  if (got < 0) throw FileError("cannot read", "standard input", errno);
  bytes.resize(static_cast<std::size_t>(got));
  return bytes;
}

bool IsStandardOutput(const fs::path& file) {
  return file == "-" || file == "/dev/stdout" || file == "/dev/fd/1" || file == "/proc/self/fd/1";
}

void WriteStandardOutput(ByteView bytes) {
  if (const int error = WriteAll(disk::StandardStream(1), bytes)) {
    throw FileError("cannot write", "standard output", error);
  }
}

void WriteFileAtomically(const fs::path& file, ByteView bytes) {
  const fs::path target = disk::WriteTarget(file);
  disk::RefuseSpecialTarget(file, target);
  fs::path temporary;
  Descriptor fd = disk::CreateTemporaryBeside(file, target, temporary);
  if (const int error = WriteAll(fd.get(), bytes)) {
    // The descriptor is closed and the partly written temporary file removed before throwing, so
    // the target is left as it was.
    fd.reset();
    disk::Remove(temporary);
    throw FileError("cannot write", file, error);
  }
  // ReplaceWith owns the descriptor from here and removes the temporary file itself when a step
  // fails.
  disk::ReplaceWith(std::move(fd), temporary, target, file);
}

namespace {

UnusableFirmwareImage ImageTooLarge(const std::string& name, const std::string& holds,
                                    std::uint64_t maxSize) {
  return UnusableFirmwareImage("The firmware image is too large: " + name + " holds " + holds +
                               " bytes, an image at most " + std::to_string(maxSize) + ".");
}

UnusableFirmwareImage ImageEmpty(const std::string& name) {
  return UnusableFirmwareImage("The firmware image is empty: " + name + " holds no byte.");
}

}  // namespace

ImageFile::ImageFile(const fs::path& file, std::uint64_t maxSize) : path_(file) {
  fd_ = std::make_shared<const Descriptor>(disk::OpenRegular(file, size_));
  // Both limits are checked on the size from the open, before any byte is read.
  if (size_ > maxSize) throw ImageTooLarge(PathText(file), std::to_string(size_), maxSize);
  if (size_ == 0) throw ImageEmpty(PathText(file));
}

ImageFile ImageFile::FromStandardInput(std::uint64_t maxSize) {
  ImageFile image;
  image.path_ = "standard input";
  // Unnamed from the start: nothing is left behind, whatever ends the program.
  Descriptor fd = disk::UnnamedTemporary("standard input");
  const int in = disk::StandardStream(0);
  // A 64 KiB buffer keeps memory bounded whatever the image's size.
  std::vector<std::uint8_t> chunk(64 * 1024);
  for (;;) {
    const std::int64_t got = ReadFully(in, chunk);
    if (got < 0) throw FileError("cannot read", image.path_, errno);
    if (got == 0) break;
    image.size_ += static_cast<std::uint64_t>(got);
    // Checked after each chunk, before it is copied: with maxSize 100 the first full chunk already
    // throws, so at most one chunk past the limit is read.
    if (image.size_ > maxSize) {
      throw ImageTooLarge("standard input", "more than " + std::to_string(maxSize), maxSize);
    }
    if (const int error =
            WriteAll(fd.get(), ByteView(chunk.data(), static_cast<std::size_t>(got)))) {
      throw FileError("cannot copy", image.path_, error);
    }
  }
  // An empty pipe ends the loop at once with size 0 and is refused like an empty file.
  if (image.size_ == 0) throw ImageEmpty("standard input");
  image.fd_ = std::make_shared<const Descriptor>(std::move(fd));
  return image;
}

// The copy shares fd_ but starts at offset 0; as Read reads by position, the readers never move
// one another's place.
ImageFile ImageFile::Reader() const {
  ImageFile reader;
  reader.path_ = path_;
  reader.fd_ = fd_;
  reader.size_ = size_;
  return reader;
}

std::size_t ImageFile::Read(std::span<std::uint8_t> buffer) {
  // After Close fd_ is null, so the message carries the text for EBADF.
  if (!fd_) throw FileError("cannot read", path_, EBADF);
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    const std::int64_t got = disk::ReadSomeAt(fd_->get(), buffer.data() + filled,
                                              buffer.size() - filled, offset_ + filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw FileError("cannot read", path_, errno);
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  // The offset moves by what came, so at the end it equals the size and the next Read returns 0.
  offset_ += filled;
  return filled;
}

ImageFile OpenImage(const fs::path& file, std::uint64_t maxSize) {
  return IsStandardInput(file) ? ImageFile::FromStandardInput(maxSize) : ImageFile(file, maxSize);
}

}  // namespace oxlo::transport
