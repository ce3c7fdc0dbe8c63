// Settings files and firmware images on disk: what is read, what is written
// and what is refused, for every kind of file a dialog or a command line can
// name.
#include "transport/files/files.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include "transport/windows_text.h"
#else
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#endif
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/system.h"

namespace oxlo::transport {
namespace {

namespace fs = std::filesystem;
using oxlo::testing::Utf8;

#ifdef _WIN32
// The system's text for a path that leads nowhere: its last part, or a
// folder on the way.
const std::string kNoSuchFile = ": " + windows::ErrorText(ERROR_FILE_NOT_FOUND);
const std::string kNoSuchFolder = ": " + windows::ErrorText(ERROR_PATH_NOT_FOUND);
// Where GetTempPathW puts a copy of standard input.
constexpr char kTemporaryFolderVariable[] = "TMP";
// The copy is deleted at its close; until then it has a name.
constexpr bool kCopyIsUnnamed = false;
#else
const std::string kNoSuchFile = ": No such file or directory";
const std::string kNoSuchFolder = kNoSuchFile;
constexpr char kTemporaryFolderVariable[] = "TMPDIR";
constexpr bool kCopyIsUnnamed = true;

// Ends the test program, rather than letting it hang, when something waits
// on a FIFO.
class Watchdog {
 public:
  Watchdog() { ::alarm(10); }
  ~Watchdog() { ::alarm(0); }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
};
#endif

class Files : public ::testing::Test {
 protected:
#ifndef _WIN32
  void TearDown() override {
    for (const int fd : sockets_) ::close(fd);
  }
#endif

  static void Put(const fs::path& file, const std::string& content) {
    std::ofstream(file, std::ios::binary) << content;
  }
  static std::string Get(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static std::size_t Entries(const fs::path& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {}));
  }
  // A link, where the system lets this user make one (Windows only with
  // the right to, or in developer mode).
  static bool Link(const fs::path& target, const fs::path& link) {
    std::error_code error;
    fs::create_symlink(target, link, error);
    return !error;
  }
  // A file of `size` bytes that takes no room on the disk (where the file
  // system can leave it sparse).
  fs::path Sparse(const char* name, std::uintmax_t size) {
    const fs::path file = dir_ / name;
    Put(file, "");
    fs::resize_file(file, size);
    return file;
  }
#ifndef _WIN32
  static bool IsFifo(const fs::path& file) {
    return fs::symlink_status(file).type() == fs::file_type::fifo;
  }
  fs::path Fifo(const char* name) {
    const fs::path file = dir_ / name;
    EXPECT_EQ(::mkfifo(file.c_str(), 0600), 0);
    return file;
  }
  // A listening Unix socket: open() on it fails rather than opening it.
  fs::path Socket(const char* name) {
    const fs::path file = dir_ / name;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, file.c_str(), sizeof(address.sun_path) - 1);
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    sockets_.push_back(fd);
    return file;
  }
  std::vector<int> sockets_;
#endif

  oxlo::testing::ScratchDir scratch_{"oxlo-files-"};
  const fs::path dir_ = scratch_.Path();
};

const Bytes kContent{0x02, 0x4E, 0x00, 0x03};

std::string Refusal(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "";
}

#ifdef _WIN32
// A named pipe with two instances waiting, one for each open of a test.
class NamedPipe {
 public:
  NamedPipe() {
    for (HANDLE& end : ends_) {
      end = ::CreateNamedPipeW(path_.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE,
                               PIPE_UNLIMITED_INSTANCES, 512, 512, 0, nullptr);
      EXPECT_NE(end, INVALID_HANDLE_VALUE);
    }
  }
  ~NamedPipe() {
    for (HANDLE end : ends_) ::CloseHandle(end);
  }
  NamedPipe(const NamedPipe&) = delete;
  NamedPipe& operator=(const NamedPipe&) = delete;
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_ = L"\\\\.\\pipe\\oxlo-files-" + std::to_wstring(::GetCurrentProcessId());
  std::array<HANDLE, 2> ends_{};
};
#endif

// Settings files and images are read alike: a regular file, or a link to
// one, is read; anything else is refused at once, naming the file and what
// it is.
TEST_F(Files, OnlyRegularFilesAreReadAndNothingWaitsOnAFifo) {
  Put(dir_ / "plain.oxl", "0123456789");
  fs::create_directory(dir_ / "folder");
  struct Case {
    fs::path file;
    std::string refusal;  // after the path; empty when read
  };
  std::vector<Case> cases = {
      {dir_ / "plain.oxl", ""},
      {dir_ / "folder", ": it is a directory, not a regular file"},
      {dir_ / "none.oxl", kNoSuchFile},
  };
  if (Link("plain.oxl", dir_ / "link.oxl") && Link("gone.oxl", dir_ / "dangling.oxl")) {
    cases.push_back({dir_ / "link.oxl", ""});
    cases.push_back({dir_ / "dangling.oxl", kNoSuchFile});
  }
#ifdef _WIN32
  const NamedPipe pipe;
  cases.push_back({pipe.Path(), ": it is a FIFO (named pipe), not a regular file"});
  cases.push_back({"NUL", ": it is a character device, not a regular file"});
#else
  cases.push_back({Fifo("pipe.oxl"), ": it is a FIFO (named pipe), not a regular file"});
  cases.push_back({Socket("socket.oxl"), ": it is a socket, not a regular file"});
  cases.push_back({"/dev/null", ": it is a character device, not a regular file"});
  const Watchdog watchdog;
#endif
  for (const Case& c : cases) {
    const std::string verb = c.refusal.starts_with(": it is") ? "cannot read " : "cannot open ";
    const std::string expected = c.refusal.empty() ? "" : verb + Utf8(c.file) + c.refusal;
    EXPECT_EQ(Refusal([&] {
                EXPECT_EQ(ReadFileStart(c.file, 4), (Bytes{'0', '1', '2', '3'}));
              }),
              expected)
        << c.file;
    EXPECT_EQ(Refusal([&] { EXPECT_EQ(ImageFile(c.file).Size(), 10u); }), expected) << c.file;
  }
}

// A name outside the system's narrow code page is used and reported whole.
TEST_F(Files, ANameInAnyScriptIsWrittenReadAndNamedAsItIs) {
  const std::u8string name = u8"Ger\u00e4t-\u00dc.oxl";
  const fs::path file = dir_ / fs::path(name);
  WriteFileAtomically(file, kContent);
  ASSERT_EQ(Entries(dir_), 1u);
  EXPECT_TRUE(fs::directory_iterator(dir_)->path().filename().u8string() == name);
  EXPECT_EQ(ReadFileStart(file, 10), kContent);
  EXPECT_EQ(ImageFile(file).Size(), kContent.size());
  const fs::path missing = dir_ / fs::path(u8"Fehlt-\u00dc.oxl");
  EXPECT_EQ(Refusal([&] { ReadFileStart(missing, 4); }),
            "cannot open " + Utf8(missing) + kNoSuchFile);
}

TEST_F(Files, TheStartOfAFileAndAnImagePieceByPiece) {
  const fs::path file = dir_ / "image.bin";
  Put(file, std::string(300, 'x'));
  EXPECT_EQ(ReadFileStart(file, 4).size(), 4u);
  EXPECT_EQ(ReadFileStart(file, 1000).size(), 300u);

  ImageFile image(file);
  EXPECT_EQ(image.Size(), 300u);
  std::array<std::uint8_t, 128> buffer{};
  EXPECT_EQ(image.Read(buffer), 128u);
  EXPECT_EQ(image.Read(buffer), 128u);
  EXPECT_EQ(image.Read(buffer), 44u);
  EXPECT_EQ(image.Read(buffer), 0u);
  image.Close();
  EXPECT_THROW(image.Read(buffer), std::runtime_error);
}

// Standard input (a pipe, whose size nobody knows ahead) is copied aside
// first: its size is known before a byte is sent, each reader of a fleet
// reads it whole from its start, nothing stays behind in the temporary
// folder, and copying stops once the image is larger than it may be.
TEST_F(Files, AnImageFromStandardInputIsReadWholeByEachReader) {
  const auto fromPipe = [&](const std::string& content, std::uint64_t maxSize) {
    const auto ends = oxlo::testing::Pipe();
    EXPECT_EQ(static_cast<std::size_t>(::write(ends[1], content.data(), content.size())),
              content.size());
    ::close(ends[1]);
    const int savedInput = ::dup(0);
    ::dup2(ends[0], 0);
    ::close(ends[0]);
    const char* folder = std::getenv(kTemporaryFolderVariable);
    const std::optional<std::string> savedFolder =
        folder != nullptr ? std::optional<std::string>(folder) : std::nullopt;
    oxlo::testing::SetEnvironment(kTemporaryFolderVariable, Utf8(dir_));
    std::optional<ImageFile> image;
    std::string refused;
    try {
      image.emplace(OpenImage("-", maxSize));
    } catch (const std::runtime_error& error) {
      refused = error.what();
    }
    if (savedFolder) {
      oxlo::testing::SetEnvironment(kTemporaryFolderVariable, *savedFolder);
    } else {
      oxlo::testing::UnsetEnvironment(kTemporaryFolderVariable);
    }
    ::dup2(savedInput, 0);
    ::close(savedInput);
    return std::make_pair(std::move(image), refused);
  };
  std::string content(300, 'x');
  content[299] = 'y';
  {
    auto [image, refused] = fromPipe(content, 300);
    ASSERT_TRUE(image) << refused;
    EXPECT_EQ(image->Size(), 300u);
    if (kCopyIsUnnamed) {
      EXPECT_EQ(Entries(dir_), 0u);
    }
    ImageFile first = image->Reader();
    ImageFile second = image->Reader();
    std::array<std::uint8_t, 200> buffer{};
    EXPECT_EQ(first.Read(buffer), 200u);
    EXPECT_EQ(second.Read(buffer), 200u);
    EXPECT_EQ(first.Read(buffer), 100u);
    EXPECT_EQ(buffer[99], 'y');
    EXPECT_EQ(first.Read(buffer), 0u);
    EXPECT_EQ(second.Read(buffer), 100u);
    EXPECT_EQ(buffer[99], 'y');
  }
  EXPECT_EQ(Entries(dir_), 0u);

  EXPECT_EQ(fromPipe(content, 299).second,
            "The firmware image is too large: standard input holds more than 299 bytes, an "
            "image at most 299.");
  EXPECT_EQ(Entries(dir_), 0u);
  // A download that failed upstream leaves the pipe empty.
  EXPECT_EQ(fromPipe("", 300).second, "The firmware image is empty: standard input holds no byte.");
  EXPECT_EQ(Entries(dir_), 0u);
}

// A device would store an empty image as its firmware.
TEST_F(Files, AnEmptyImageIsRefusedWhenItIsOpened) {
  const fs::path empty = dir_ / "empty.bin";
  Put(empty, "");
  EXPECT_EQ(Refusal([&] { ImageFile{empty}; }),
            "The firmware image is empty: " + Utf8(empty) + " holds no byte.");
  EXPECT_THROW(OpenImage(empty), UnusableFirmwareImage);
}

// Lengths travel as signed 32-bit numbers: the largest image they can
// describe opens, one byte more is refused before a byte of it is read.
TEST_F(Files, AnImageOf2GiBOrMoreIsRefusedByItsSize) {
  const fs::path largest = Sparse("largest.bin", 0x7FFFFFFF);
  EXPECT_EQ(ImageFile(largest).Size(), FirmwareUpload::kMaxImageSize);
  const fs::path over = Sparse("over.bin", 0x80000000);
  EXPECT_EQ(Refusal([&] { ImageFile{over}; }),
            "The firmware image is too large: " + Utf8(over) +
                " holds 2147483648 bytes, an image at most 2147483647.");
}

// Windows files have no mode bits to keep.
TEST_F(Files, WritesANewFileOrReplacesAnOldOneKeepingItsMode) {
  const fs::path file = dir_ / "a.oxl";
  WriteFileAtomically(file, kContent);
  EXPECT_EQ(Get(file), std::string("\x02\x4E\x00\x03", 4));
#ifndef _WIN32
  ::chmod(file.c_str(), 0640);
#endif
  WriteFileAtomically(file, ByteView(kContent).first(2));
  EXPECT_EQ(Get(file), "\x02\x4E");
#ifndef _WIN32
  struct stat status {};
  ASSERT_EQ(::stat(file.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
#endif
  EXPECT_EQ(Entries(dir_), 1u);
}

#ifdef _WIN32
// Another program holding the file open without letting it be replaced (no
// delete sharing) makes the replacing fail: the old file stays whole, and the
// written copy is gone.
TEST_F(Files, AReplaceThatFailsKeepsTheOldFile) {
  const fs::path file = dir_ / "held.oxl";
  Put(file, "old");
  const HANDLE held = ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const std::string refusal = Refusal([&] { WriteFileAtomically(file, kContent); });
  ::CloseHandle(held);
  EXPECT_TRUE(refusal.starts_with("cannot write " + Utf8(file) + ": ")) << refusal;
  EXPECT_EQ(Get(file), "old");
  // Wine's ReplaceFileW leaves a file of its own (rfXXXX.tmp) when it fails.
  std::vector<std::string> left = scratch_.Entries();
  std::erase_if(left, [](const std::string& name) {
    return name.starts_with("rf") && name.ends_with(".tmp");
  });
  EXPECT_EQ(left, std::vector<std::string>{"held.oxl"});
}
#endif

// Through a link the file it names is replaced, whole and in its own
// folder, and the link stays a link; a dangling link gets its file.
TEST_F(Files, ALinkIsWrittenThroughToItsTarget) {
  const fs::path elsewhere = dir_ / "elsewhere";
  fs::create_directory(elsewhere);
  Put(elsewhere / "target.oxl", "old");
  if (!Link(fs::path("elsewhere") / "target.oxl", dir_ / "relative.oxl")) {
    GTEST_SKIP() << "this user may make no symbolic links here";
  }
  fs::create_symlink(dir_ / "relative.oxl", dir_ / "chain.oxl");
  fs::create_symlink(elsewhere / "new.oxl", dir_ / "dangling.oxl");
#ifndef _WIN32
  ::chmod((elsewhere / "target.oxl").c_str(), 0600);
#endif

  for (const char* link : {"relative.oxl", "chain.oxl"}) {
    WriteFileAtomically(dir_ / link, kContent);
    EXPECT_TRUE(fs::is_symlink(dir_ / link)) << link;
    EXPECT_EQ(Get(elsewhere / "target.oxl"), std::string("\x02\x4E\x00\x03", 4)) << link;
    Put(elsewhere / "target.oxl", "old");
  }
#ifndef _WIN32
  struct stat status {};
  ASSERT_EQ(::stat((elsewhere / "target.oxl").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);
#endif

  WriteFileAtomically(dir_ / "dangling.oxl", kContent);
  EXPECT_TRUE(fs::is_symlink(dir_ / "dangling.oxl"));
  EXPECT_EQ(Get(elsewhere / "new.oxl").size(), 4u);
  EXPECT_EQ(Entries(elsewhere), 2u);  // no temporary files left
  EXPECT_EQ(Entries(dir_), 4u);
}

// Renaming over a FIFO, socket or folder would replace it with a file: it
// is refused, directly or through a link, and nothing changes.
TEST_F(Files, AnExportTargetThatIsNoRegularFileIsRefusedAndKept) {
  const fs::path folder = dir_ / "folder";
  fs::create_directory(folder);
  Put(folder / "inside", "kept");
  struct Case {
    fs::path file;
    std::string refusal;
  };
  std::vector<Case> cases = {
      {folder, ": it is a directory, not a regular file"},
      {dir_ / "missing" / "a.oxl", kNoSuchFolder},
  };
#ifndef _WIN32
  // Windows has neither FIFOs nor sockets in its folders.
  const fs::path pipe = Fifo("pipe.oxl");
  const fs::path socket = Socket("socket.oxl");
  fs::create_symlink("pipe.oxl", dir_ / "to-pipe.oxl");
  fs::create_symlink("loop.oxl", dir_ / "loop.oxl");
  cases.push_back({pipe, ": it is a FIFO (named pipe), not a regular file"});
  cases.push_back({socket, ": it is a socket, not a regular file"});
  cases.push_back({dir_ / "to-pipe.oxl",
                   ": it links to " + pipe.string() + ", a FIFO (named pipe), not a regular file"});
  cases.push_back({dir_ / "loop.oxl", ": Too many levels of symbolic links"});
  const Watchdog watchdog;
#else
  if (Link("loop.oxl", dir_ / "loop.oxl")) {
    cases.push_back({dir_ / "loop.oxl", ": it is a link whose target cannot be opened: " +
                                            windows::ErrorText(ERROR_CANT_RESOLVE_FILENAME)});
  }
#endif
  const std::size_t entries = Entries(dir_);
  for (const Case& c : cases) {
    const std::string expected = "cannot write " + Utf8(c.file) + c.refusal;
    EXPECT_EQ(Refusal([&] { CheckReplaceable(c.file); }),
              c.file.filename() == "a.oxl" ? "" : expected)
        << c.file;
    EXPECT_EQ(Refusal([&] { WriteFileAtomically(c.file, kContent); }), expected) << c.file;
  }
#ifndef _WIN32
  EXPECT_TRUE(IsFifo(pipe));
  EXPECT_EQ(fs::symlink_status(socket).type(), fs::file_type::socket);
  EXPECT_TRUE(fs::is_symlink(dir_ / "to-pipe.oxl"));
#endif
  EXPECT_EQ(Get(folder / "inside"), "kept");
  EXPECT_EQ(Entries(dir_), entries);  // no temporary files left

  EXPECT_EQ(Refusal([&] { CheckReplaceable(dir_ / "new.oxl"); }), "");
}

}  // namespace
}  // namespace oxlo::transport
