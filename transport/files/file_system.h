// The system's side of the files: opening, links, temporary files and the
// replacing rename. files_posix.cpp and files_windows.cpp each give it, so
// the checks and messages of files.cpp are written once. Descriptors are
// the C library's on both (on Windows, the CRT's over a file handle).
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>

#include "protocol/wire/bytes.h"
#include "transport/descriptor.h"

namespace oxlo::transport::disk {

namespace fs = std::filesystem;

// "<what> <file>: <reason>", the file in UTF-8.
std::runtime_error FileError(const std::string& what, const fs::path& file,
                             const std::string& reason);
// With the C library's text for `error` (an errno value).
std::runtime_error FileError(const std::string& what, const fs::path& file, int error);
// "<what> <file>: it is <kind>, not a regular file".
std::runtime_error NotRegular(const std::string& what, const fs::path& file, const char* kind);

// Opens a regular file for reading, never waiting on what it names (a FIFO's
// writer, say); its size in `size`. Anything else is refused. Throws.
Descriptor OpenRegular(const fs::path& file, std::uint64_t& size);
// The file a write to `file` lands in: the end of its chain of links.
fs::path WriteTarget(const fs::path& file);
// Throws when `target` (where a write of `file` goes) exists and is no
// regular file: renaming over it would replace a FIFO or device node.
void RefuseSpecialTarget(const fs::path& file, const fs::path& target);
// A new file beside `target`, under a name nobody can guess, left in
// `temporary`. Throws.
Descriptor CreateTemporaryBeside(const fs::path& file, const fs::path& target, fs::path& temporary);
void Remove(const fs::path& temporary);
// Makes the written temporary file durable and puts it in place of
// `target`, keeping the replaced file's permissions. Closes `fd`; removes
// the temporary file and throws when any step fails.
void ReplaceWith(Descriptor fd, const fs::path& temporary, const fs::path& target,
                 const fs::path& file);
// A temporary file without a name (or one removed at its close), for reading
// back what is written to it. Throws.
Descriptor UnnamedTemporary(const std::string& forWhat);

// Read and write of a part; the C library's -1 and errno on an error.
std::int64_t ReadSome(int fd, std::uint8_t* to, std::size_t size);
std::int64_t WriteSome(int fd, const std::uint8_t* from, std::size_t size);
std::int64_t ReadSomeAt(int fd, std::uint8_t* to, std::size_t size, std::uint64_t offset);
// Standard input or output as bytes, unchanged (no newline translation).
int StandardStream(int fd);

}  // namespace oxlo::transport::disk
