// The frames of the local message socket through which other programs of the user write to
// the log console: kind (4 bytes, little endian), length of the text (4 bytes, little endian),
// then the text in UTF-8. Qt-free, so senders and tests can build frames without a window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ui {

// Kinds the program acts on; any other kind is read and dropped.
inline constexpr std::uint32_t kMessageStatusLine = 1;   // a status line, timestamped
inline constexpr std::uint32_t kMessageConsoleText = 2;  // console text as it stands
inline constexpr std::uint32_t kMessageFlag = 10;        // known, ignored
// The longest text a frame may carry; a frame announcing more is broken.
inline constexpr std::size_t kMaxMessageBytes = 64 * 1024;
inline constexpr std::size_t kMessageHeaderBytes = 8;

// The frame for `text` (which the caller keeps within kMaxMessageBytes).
std::string EncodeMessageFrame(std::uint32_t kind, std::string_view text);

struct FramedMessage {
  std::uint32_t kind = 0;
  std::string text;
};

// Takes the bytes of one connection as they arrive and hands out whole messages.
class MessageFrameReader {
 public:
  enum class Result {
    kNeedMore,  // no whole frame yet
    kMessage,   // `*message` holds the next message
    kDropped,   // a whole frame was read and dropped: its text is not UTF-8
    kBroken,    // the frame announces more than kMaxMessageBytes: the stream cannot be
                // followed further and the reader stays broken
  };

  void Feed(std::string_view bytes);
  // The next result from what was fed. The text of a message ends at its first NUL byte
  // (senders that hand over C strings include the terminator).
  Result Next(FramedMessage* message);
  // Bytes fed and not yet taken (at most one frame's worth once Next said kNeedMore).
  std::size_t buffered() const { return buffer_.size() - read_; }

 private:
  std::string buffer_;
  std::size_t read_ = 0;
  bool broken_ = false;
};

}  // namespace ui
