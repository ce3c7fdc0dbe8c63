// Files on Windows: wide paths at every call, CreateFileW for the kind of
// what a path names, the replacing rename through ReplaceFileW (which keeps
// the replaced file's permissions and attributes) or MoveFileExW, and a
// temporary file that deletes itself at its close. The C library's
// descriptors are kept over the handles, so the rest reads as on Linux.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <random>

#include "transport/files/file_system.h"
#include "transport/files/files.h"
#include "transport/windows_text.h"

namespace oxlo::transport::disk {
namespace {

// Lets these opens succeed while others hold the file open, and lets others rename or delete it
// meanwhile.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Owns one HANDLE and closes it at destruction; INVALID_HANDLE_VALUE means none, which is also
// what a failed CreateFileW returns, so testing the object tests the open.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (*this) ::CloseHandle(handle_);
  }
  // A move leaves the source empty so only one owner closes it; move assignment is not allowed.
  Handle(Handle&& other) noexcept : handle_(other.release()) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle& operator=(Handle&&) = delete;
  explicit operator bool() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }
  HANDLE release() {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle;
  }

 private:
  HANDLE handle_;
};

std::string LastError() {
  return windows::ErrorText(::GetLastError());
}

const char* KindOfType(DWORD type) {
  if (type == FILE_TYPE_CHAR) return "a character device";
  if (type == FILE_TYPE_PIPE) return "a FIFO (named pipe)";
  return "a special file";
}

// What `path` names when it is neither a regular file nor missing.
const char* SpecialKind(const fs::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return nullptr;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return "a directory";
  // Access 0 asks only enough to query the type, and FILE_FLAG_BACKUP_SEMANTICS lets a directory
  // be opened too; a path that cannot be opened gives nullptr, nothing to refuse.
  const Handle handle(::CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle) return nullptr;
  const DWORD type = ::GetFileType(handle.get());
  // Only FILE_TYPE_DISK counts as a regular file.
  return type == FILE_TYPE_DISK ? nullptr : KindOfType(type);
}

// The C library's descriptor over `handle`, which it then owns.
Descriptor Adopt(Handle& handle, int flags) {
  // _O_BINARY is always added so bytes pass unchanged; the handle is released only once a
  // descriptor owns it, else the Handle still closes it.
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle.get()), flags | _O_BINARY);
  if (fd >= 0) handle.release();
  return Descriptor(fd);
}

std::wstring RandomSuffix() {
  static constexpr wchar_t kLetters[] =
      L"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device random;
  // The array ends in its terminating L'\0', so the last index picked is size minus 2: 62 letters,
  // indices 0 to 61.
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kLetters) - 2);
  std::wstring suffix;
  for (int i = 0; i < 8; ++i) suffix += kLetters[pick(random)];
  return suffix;
}

// A new file under `prefix` + a random suffix; `flags` for CreateFileW.
Handle CreateUnguessable(const fs::path& folder, const std::wstring& prefix, DWORD access,
                         DWORD share, DWORD flags, fs::path& created) {
  // CREATE_NEW fails on a name that exists; only that failure tries a new name, for 101 tries at
  // most, after which the invalid handle is returned with its error.
  for (int attempt = 0;; ++attempt) {
    created = folder / (prefix + RandomSuffix());
    Handle handle(
        ::CreateFileW(created.c_str(), access, share, nullptr, CREATE_NEW, flags, nullptr));
    if (handle || ::GetLastError() != ERROR_FILE_EXISTS || attempt == 100) return handle;
  }
}

}  // namespace

Descriptor OpenRegular(const fs::path& file, std::uint64_t& size) {
  const DWORD attributes = ::GetFileAttributesW(file.c_str());
  // A directory is refused first with its own text, before any open is tried.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    throw NotRegular("cannot read", file, "a directory");
  }
  // Opening a pipe or a device never waits, as the kind is looked at first.
  Handle handle(::CreateFileW(file.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle) throw FileError("cannot open", file, LastError());
  // Pipes and character devices are refused by their type, whatever their name.
  const DWORD type = ::GetFileType(handle.get());
  if (type != FILE_TYPE_DISK) throw NotRegular("cannot read", file, KindOfType(type));
  LARGE_INTEGER length{};
  if (!::GetFileSizeEx(handle.get(), &length)) throw FileError("cannot read", file, LastError());
  Descriptor fd = Adopt(handle, _O_RDONLY);
  // Only _open_osfhandle failing leaves fd empty, and its errno is reported.
  if (!fd) throw FileError("cannot read", file, errno);
  size = static_cast<std::uint64_t>(length.QuadPart);
  return fd;
}

// A replacing rename would replace the link itself, not what it leads to.
fs::path WriteTarget(const fs::path& file) {
  const DWORD attributes = ::GetFileAttributesW(file.c_str());
  // A missing file or one that is no reparse point is written where it is named.
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    return file;
  }
  const Handle handle(::CreateFileW(file.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle) {
    throw FileError("cannot write", file,
                    "it is a link whose target cannot be opened: " + LastError());
  }
  std::wstring target(MAX_PATH, L'\0');
  // When the buffer is too small the call returns the size it needs, so the buffer grows and the
  // call repeats; on success the length excludes the terminator and is below the buffer's size.
  for (;;) {
    const DWORD length =
        ::GetFinalPathNameByHandleW(handle.get(), target.data(), static_cast<DWORD>(target.size()),
                                    FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) throw FileError("cannot write", file, LastError());
    if (length < target.size()) {
      target.resize(length);
      break;
    }
    target.resize(length + 1);
  }
  // The final path comes as \\?\C:\... or \\?\UNC\server\share\...
  if (target.starts_with(L"\\\\?\\UNC\\")) return fs::path(L"\\\\" + target.substr(8));
  // \\?\C:\dir\f becomes C:\dir\f.
  if (target.starts_with(L"\\\\?\\")) return fs::path(target.substr(4));
  return fs::path(target);
}

void RefuseSpecialTarget(const fs::path& file, const fs::path& target) {
  const char* kind = SpecialKind(target);
  if (kind == nullptr) return;
  if (target == file) throw NotRegular("cannot write", file, kind);
  throw FileError("cannot write", file,
                  "it links to " + PathText(target) + ", " + kind + ", not a regular file");
}

Descriptor CreateTemporaryBeside(const fs::path& file, const fs::path& target,
                                 fs::path& temporary) {
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(L".");
  // Share mode 0: nobody else opens the temporary file while it is written.
  Handle handle =
      CreateUnguessable(folder, L"." + target.filename().wstring() + L".",
                        GENERIC_READ | GENERIC_WRITE, 0, FILE_ATTRIBUTE_NORMAL, temporary);
  if (!handle) throw FileError("cannot write", file, LastError());
  Descriptor fd = Adopt(handle, 0);
  if (!fd) {
    Remove(temporary);
    throw FileError("cannot write", file, errno);
  }
  return fd;
}

void Remove(const fs::path& temporary) {
  ::DeleteFileW(temporary.c_str());
}

void ReplaceWith(Descriptor fd, const fs::path& temporary, const fs::path& target,
                 const fs::path& file) {
  const auto fail = [&](const std::string& reason) {
    Remove(temporary);
    return FileError("cannot write", file, reason);
  };
  // _commit flushes the written bytes to the disk before the file is put in place.
  if (::_commit(fd.get()) != 0) throw fail(std::strerror(errno));
  // Closed here, so a failing close is reported.
  if (::_close(fd.release()) != 0) throw fail(std::strerror(errno));
  // ReplaceFileW is tried only when the target exists, as it replaces an existing file; when it
  // fails the move below is tried instead.
  if (::GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES &&
      ::ReplaceFileW(target.c_str(), temporary.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                     nullptr, nullptr)) {
    return;
  }
  // A new file, or a file system without ReplaceFileW.
  if (!::MoveFileExW(temporary.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    throw fail(LastError());
  }
}

Descriptor UnnamedTemporary(const std::string& forWhat) {
  std::wstring folder(MAX_PATH + 1, L'\0');
  const DWORD length = ::GetTempPathW(static_cast<DWORD>(folder.size()), folder.data());
  // The returned length excludes the terminator, or is the size needed when the buffer is too
  // small, so a length above the buffer's size is a failure too.
  if (length == 0 || length > folder.size()) {
    throw FileError("cannot create a temporary file for", forWhat, LastError());
  }
  folder.resize(length);
  fs::path created;
  Handle handle =
      CreateUnguessable(fs::path(folder), L"oxlo-image-", GENERIC_READ | GENERIC_WRITE, kShareAll,
                        FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, created);
  if (!handle) throw FileError("cannot create a temporary file for", forWhat, LastError());
  Descriptor fd = Adopt(handle, 0);
  if (!fd) throw FileError("cannot create a temporary file for", forWhat, errno);
  return fd;
}

std::int64_t ReadSome(int fd, std::uint8_t* to, std::size_t size) {
  // _read takes an unsigned count and returns an int, so one call asks at most INT_MAX bytes;
  // callers loop for the rest.
  return ::_read(fd, to, static_cast<unsigned>(std::min<std::size_t>(size, INT_MAX)));
}

std::int64_t WriteSome(int fd, const std::uint8_t* from, std::size_t size) {
  return ::_write(fd, from, static_cast<unsigned>(std::min<std::size_t>(size, INT_MAX)));
}

std::int64_t ReadSomeAt(int fd, std::uint8_t* to, std::size_t size, std::uint64_t offset) {
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  OVERLAPPED at{};
  // The 64-bit offset is split into two 32-bit words: 0x100000010 gives Offset 0x10 and OffsetHigh
  // 1.
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  // At most 1 GiB per call so the count fits a DWORD; callers loop for the rest.
  const auto part = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  if (!::ReadFile(handle, to, part, &got, &at)) {
    // Reading at or past the end reports ERROR_HANDLE_EOF, turned into 0 as for pread; any other
    // failure becomes EIO, since Win32 calls set no errno.
    if (::GetLastError() == ERROR_HANDLE_EOF) return 0;
    errno = EIO;
    return -1;
  }
  return got;
}

int StandardStream(int fd) {
  ::_setmode(fd, _O_BINARY);
  return fd;
}

}  // namespace oxlo::transport::disk
