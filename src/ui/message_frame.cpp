/*
 * Frames messages as a 4-byte little-endian kind, a 4-byte little-endian length and the text, and
 * reads them back from bytes fed in pieces. The reader keeps a buffer with a read offset: Feed
 * appends and Next takes one whole frame at a time.
 */
#include "ui/message_frame.h"

#include "platform/utf8.h"

namespace ui {
namespace {

void PutLittleEndian(std::uint32_t value, std::string& out) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::uint32_t GetLittleEndian(const char* bytes) {
  std::uint32_t value = 0;
  // Builds from the highest byte down, so bytes 01 00 00 00 give 1.
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  return value;
}

bool IsUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    std::size_t length = platform::Utf8SequenceLength(text.substr(at));
    // A byte of 0x80 or above that counts as a sequence of one is taken as not UTF-8.
    if (length == 1 && static_cast<unsigned char>(text[at]) >= 0x80) return false;
    at += length;
  }
  return true;
}

}  // namespace

std::string EncodeMessageFrame(std::uint32_t kind, std::string_view text) {
  std::string frame;
  frame.reserve(kMessageHeaderBytes + text.size());
  PutLittleEndian(kind, frame);
  PutLittleEndian(static_cast<std::uint32_t>(text.size()), frame);
  frame.append(text);
  return frame;
}

void MessageFrameReader::Feed(std::string_view bytes) {
  if (broken_) return;
  // Read bytes are erased only once they are half the buffer: with 100 buffered and 50 read, the
  // 50 go.
  if (read_ > 0 && read_ >= buffer_.size() / 2) {
    buffer_.erase(0, read_);
    read_ = 0;
  }
  buffer_.append(bytes);
}

MessageFrameReader::Result MessageFrameReader::Next(FramedMessage* message) {
  if (broken_) return Result::kBroken;
  std::size_t available = buffer_.size() - read_;
  if (available < kMessageHeaderBytes) return Result::kNeedMore;
  const char* header = buffer_.data() + read_;
  std::uint32_t kind = GetLittleEndian(header);
  std::uint32_t length = GetLittleEndian(header + 4);
  // An oversized length breaks the reader for good; each later Feed and Next is ignored.
  if (length > kMaxMessageBytes) {
    broken_ = true;
    buffer_.clear();
    read_ = 0;
    return Result::kBroken;
  }
  if (available - kMessageHeaderBytes < length) return Result::kNeedMore;
  std::string_view text(buffer_.data() + read_ + kMessageHeaderBytes, length);
  read_ += kMessageHeaderBytes + length;
  // The text stops at its first NUL, though the whole length was consumed.
  text = text.substr(0, text.find('\0'));
  if (!IsUtf8(text)) return Result::kDropped;
  message->kind = kind;
  message->text.assign(text);
  return Result::kMessage;
}

}  // namespace ui
