// What the simulator tests share: scratch directories, firmware images and
// a reader that hands an image to FirmwareUpload.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "protocol/conversation/firmware_upload.h"
#include "protocol/wire/bytes.h"
#include "tests/support/system.h"

namespace oxlo::sim::testing {

// A fresh directory under the test temp dir, removed with everything in it.
class TempDir : public oxlo::testing::ScratchDir {
 public:
  TempDir() : ScratchDir("oxlo-sim-") {}
};

// Bytes that differ from chunk to chunk, so a chunk stored twice or in the
// wrong place shows.
inline Bytes Image(std::size_t size, std::uint8_t salt = 0) {
  Bytes image(size);
  for (std::size_t i = 0; i < size; ++i) {
    image[i] = static_cast<std::uint8_t>(i * 131 + i / 256 + salt);
  }
  return image;
}

inline FirmwareUpload::ImageReader ReaderOver(const Bytes& image) {
  return [&image, offset = std::size_t{0}](std::span<std::uint8_t> buffer) mutable {
    const std::size_t n = std::min(buffer.size(), image.size() - offset);
    if (n > 0) std::memcpy(buffer.data(), image.data() + offset, n);
    offset += n;
    return n;
  };
}

inline Bytes ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace oxlo::sim::testing
