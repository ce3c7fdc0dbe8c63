// Settings files and firmware images on disk, for the window and `oxlo`
// alike. Only regular files are read or replaced: a directory, FIFO, socket
// or device is refused at once, before anything would wait on it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "protocol/conversation/firmware_upload.h"
#include "protocol/wire/bytes.h"
#include "transport/descriptor.h"

namespace oxlo::transport {

// A path from UTF-8 text (an argument, a setting), and back: a plain
// std::string would be read in the system's narrow encoding, which on
// Windows is not UTF-8.
std::filesystem::path PathFromUtf8(std::string_view utf8);
std::string PathText(const std::filesystem::path& path);

// Up to `limit` bytes from the start of `file`. Throws std::runtime_error
// naming the file and the reason.
Bytes ReadFileStart(const std::filesystem::path& file, std::size_t limit);

// Whether `file` names this process's standard input ("-", /dev/stdin,
// /dev/fd/0 or /proc/self/fd/0).
bool IsStandardInput(const std::filesystem::path& file);

// Up to `limit` bytes of standard input, whatever it is (a pipe, a terminal,
// a file): what `-` reads. Throws std::runtime_error.
Bytes ReadStandardInputStart(std::size_t limit);

// Throws the error WriteFileAtomically would give for what `file` names now,
// so a caller can refuse before doing the work whose result it would write.
void CheckReplaceable(const std::filesystem::path& file);

// Throws what writing `file` at the end of a long run would throw, now: the
// checks of CheckReplaceable, and a file created (and removed again) in the
// folder the file goes into.
void CheckWritable(const std::filesystem::path& file);

// Whether `file` names this process's standard output ("-", /dev/stdout,
// /dev/fd/1 or /proc/self/fd/1): what goes there is written to descriptor 1,
// never renamed over whatever the descriptor leads to (a log it appends to).
bool IsStandardOutput(const std::filesystem::path& file);

// Writes all of `bytes` to `fd`; 0 once every byte went, else the error.
int WriteAll(int fd, ByteView bytes);

// Writes all of `bytes` to standard output. Throws std::runtime_error.
void WriteStandardOutput(ByteView bytes);

// Writes a file in the same folder, then renames it over `file`: `file` is
// either the old one or the whole new one, never a part. Keeps the mode of
// the file it replaces. Through a symbolic link the link's target is written
// (created when missing) and the link stays. Throws std::runtime_error naming
// the file; an existing target that is not a regular file is left alone.
void WriteFileAtomically(const std::filesystem::path& file, ByteView bytes);

// A firmware image read piece by piece, so a large one is never held whole.
class ImageFile {
 public:
  // Throws std::runtime_error when it cannot be opened or is not a regular
  // file, and UnusableFirmwareImage when it holds no byte or more than
  // `maxSize` bytes: lengths travel as signed 32-bit numbers.
  explicit ImageFile(const std::filesystem::path& file,
                     std::uint64_t maxSize = FirmwareUpload::kMaxImageSize);

  // The image on standard input, copied to an unnamed temporary file first:
  // its size is known before anything is sent, and memory stays bounded.
  // Reading stops once it holds more than `maxSize` bytes; nothing at all
  // (an empty pipe) is refused as an empty file is.
  static ImageFile FromStandardInput(std::uint64_t maxSize = FirmwareUpload::kMaxImageSize);

  // Another reader of the same image, from its start: each upload of a
  // fleet reads the image whole.
  ImageFile Reader() const;

  std::uint64_t Size() const { return size_; }
  // Fills `buffer` as far as the file goes; 0 at its end. Throws on a read error.
  std::size_t Read(std::span<std::uint8_t> buffer);
  // Once the whole image has been read; a Read afterwards throws.
  void Close() { fd_.reset(); }

 private:
  ImageFile() = default;

  std::filesystem::path path_;
  // Shared by the readers of one image; each keeps its own place.
  std::shared_ptr<const Descriptor> fd_;
  std::uint64_t size_ = 0;
  std::uint64_t offset_ = 0;
};

// The image `file` names; `-` (IsStandardInput) reads standard input.
ImageFile OpenImage(const std::filesystem::path& file,
                    std::uint64_t maxSize = FirmwareUpload::kMaxImageSize);

}  // namespace oxlo::transport
