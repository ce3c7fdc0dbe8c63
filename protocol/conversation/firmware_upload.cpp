/*
 * Runs one firmware upload as a state machine. NextMessage reads up to a chunk, adds it to the
 * running checksum and returns a data message, or the end message with total length and checksum
 * once the reader yields nothing. OnReply and OnTimeout move the state on. The sequence grows only
 * on an accepted data reply, so each chunk gets the next number.
 */
#include "protocol/conversation/firmware_upload.h"

#include <algorithm>
#include <stdexcept>

namespace oxlo {

ReplyVerdict EvaluateFirmwareReply(const FirmwareReply& reply, std::uint32_t waitingOn) {
  // A reply without a status byte is rejected before its echo is looked at.
  if (!reply.status) return ReplyVerdict::kRejected;
  // The device echoes the number of the message it answers: any other echo
  // is a copy of an earlier answer (or noise), never this message's verdict.
  if (static_cast<std::uint32_t>(reply.sequenceEcho) != waitingOn) return ReplyVerdict::kIgnored;
  return reply.status == 0x00 ? ReplyVerdict::kAccepted : ReplyVerdict::kRejected;
}

FirmwareUpload::FirmwareUpload(const MacField& target, ImageReader read, FirmwareTimeouts timeouts,
                               std::uint64_t maxImageSize)
    : target_(target),
      read_image_(std::move(read)),
      timeouts_(timeouts),
      max_image_size_(std::min(maxImageSize, kMaxImageSize)) {}

Bytes FirmwareUpload::NextMessage() {
  if (state_ != kReadyToSend) throw std::logic_error("no firmware message is due");
  std::array<std::uint8_t, kFirmwareChunkSize> chunk{};
  std::size_t filled = 0;
  try {
    while (filled < chunk.size()) {
      const std::size_t got = read_image_(std::span(chunk).subspan(filled));
      if (got == 0) break;
      // The reader may return less than asked; reading goes on until the chunk is full or it
      // returns 0. min guards against a count above the space left.
      filled += std::min(got, chunk.size() - filled);
    }
    if (read_ + filled > max_image_size_) throw FirmwareImageTooLarge();
    if (read_ + filled == 0) throw FirmwareImageEmpty();
  } catch (...) {
    state_ = kFailed;
    throw;
  }
  // Each byte enters the checksum with its position in the whole image.
  for (std::size_t i = 0; i < filled; ++i) image_checksum_.Add(chunk[i], read_ + i);
  read_ += filled;

  // A short last chunk still goes as data; the end message follows on the next call.
  if (filled == 0) {
    state_ = kAwaitingEndReply;
    return BuildFirmwareEnd(target_, sequence_, static_cast<std::uint32_t>(read_),
                            image_checksum_.Value());
  }
  state_ = kAwaitingDataReply;
  return BuildFirmwareData(target_, sequence_, std::span(chunk).first(filled));
}

std::chrono::milliseconds FirmwareUpload::ReplyTimeout() const {
  return state_ == kAwaitingEndReply ? timeouts_.end : timeouts_.data;
}

ReplyVerdict FirmwareUpload::OnReply(ByteView reply) {
  if (state_ != kAwaitingDataReply && state_ != kAwaitingEndReply) {
    throw std::logic_error("no firmware reply is awaited");
  }
  // Another device's reply is ignored before parsing.
  if (!FromFirmwareTarget(reply, target_)) return ReplyVerdict::kIgnored;
  ReplyVerdict verdict;
  try {
    verdict = EvaluateFirmwareReply(ParseFirmwareReply(reply), sequence_);
  } catch (...) {
    state_ = kFailed;
    throw;
  }
  if (verdict == ReplyVerdict::kIgnored) return verdict;
  if (verdict == ReplyVerdict::kRejected) {
    state_ = kFailed;
  } else if (state_ == kAwaitingEndReply) {
    state_ = kSucceeded;
  } else {
    // Only an accepted data reply advances the sequence and the progress position.
    ++sequence_;
    acknowledged_ = read_;
    state_ = kReadyToSend;
  }
  return verdict;
}

void FirmwareUpload::OnTimeout() {
  if (state_ == kAwaitingDataReply || state_ == kAwaitingEndReply) state_ = kFailed;
}

}  // namespace oxlo
