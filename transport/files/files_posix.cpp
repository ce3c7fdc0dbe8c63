// Files on Linux: descriptors, lstat for links and kinds, mkstemp, fsync
// and rename.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "transport/files/file_system.h"
#include "transport/files/files.h"

namespace oxlo::transport {

namespace disk {
namespace {

// As many links as the kernel follows before it gives ELOOP.
constexpr int kMaxLinks = 40;

const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  return "a special file";
}

mode_t ModeForNewFile(const fs::path& file) {
  struct stat existing {};
  if (::stat(file.c_str(), &existing) == 0) return existing.st_mode & 07777;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

// Anything else is refused before it is opened, and opening never waits: a
// FIFO put in place after the first look is caught by the second.
Descriptor OpenRegular(const fs::path& file, std::uint64_t& size) {
  struct stat status {};
  if (::stat(file.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
    throw NotRegular("cannot read", file, KindOf(status.st_mode));
  }
  Descriptor fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) throw FileError("cannot open", file, errno);
  if (::fstat(fd.get(), &status) != 0) throw FileError("cannot read", file, errno);
  if (!S_ISREG(status.st_mode)) throw NotRegular("cannot read", file, KindOf(status.st_mode));
  // Reads then block as they would on any regular file, never EAGAIN.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    throw FileError("cannot read", file, errno);
  }
  size = static_cast<std::uint64_t>(status.st_size);
  return fd;
}

// A rename would replace the link itself.
fs::path WriteTarget(const fs::path& file) {
  fs::path at = file;
  for (int hops = 0;; ++hops) {
    struct stat status {};
    if (::lstat(at.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return at;
    if (hops == kMaxLinks) throw FileError("cannot write", file, ELOOP);
    std::error_code error;
    const fs::path next = fs::read_symlink(at, error);
    if (error) throw FileError("cannot write", file, error.value());
    at = next.is_absolute() ? next : at.parent_path() / next;
  }
}

void RefuseSpecialTarget(const fs::path& file, const fs::path& target) {
  struct stat status {};
  if (::stat(target.c_str(), &status) != 0 || S_ISREG(status.st_mode)) return;
  if (target == file) throw NotRegular("cannot write", file, KindOf(status.st_mode));
  throw FileError(
      "cannot write", file,
      "it links to " + PathText(target) + ", " + KindOf(status.st_mode) + ", not a regular file");
}

Descriptor CreateTemporaryBeside(const fs::path& file, const fs::path& target,
                                 fs::path& temporary) {
  const fs::path folder = target.has_parent_path() ? target.parent_path() : ".";
  std::string name = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
  Descriptor fd(::mkstemp(name.data()));
  if (!fd) throw FileError("cannot write", file, errno);
  temporary = name;
  return fd;
}

void Remove(const fs::path& temporary) {
  ::unlink(temporary.c_str());
}

void ReplaceWith(Descriptor fd, const fs::path& temporary, const fs::path& target,
                 const fs::path& file) {
  const auto fail = [&](int error) {
    Remove(temporary);
    return FileError("cannot write", file, error);
  };
  if (::fchmod(fd.get(), ModeForNewFile(target)) != 0 || ::fsync(fd.get()) != 0) throw fail(errno);
  // Closed here, so a failing close (a full disk over NFS) is reported.
  if (::close(fd.release()) != 0) throw fail(errno);
  if (::rename(temporary.c_str(), target.c_str()) != 0) throw fail(errno);
}

Descriptor UnnamedTemporary(const std::string& forWhat) {
  const char* folder = std::getenv("TMPDIR");
  std::string name =
      std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/oxlo-image-XXXXXX";
  Descriptor fd(::mkostemp(name.data(), O_CLOEXEC));
  if (!fd) throw FileError("cannot create a temporary file for", forWhat, errno);
  ::unlink(name.c_str());
  return fd;
}

std::int64_t ReadSome(int fd, std::uint8_t* to, std::size_t size) {
  return ::read(fd, to, size);
}

std::int64_t WriteSome(int fd, const std::uint8_t* from, std::size_t size) {
  return ::write(fd, from, size);
}

std::int64_t ReadSomeAt(int fd, std::uint8_t* to, std::size_t size, std::uint64_t offset) {
  return ::pread(fd, to, size, static_cast<off_t>(offset));
}

int StandardStream(int fd) {
  return fd;
}

}  // namespace disk
}  // namespace oxlo::transport
