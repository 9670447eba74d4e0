#include "core/entry_log.h"

#include <algorithm>

namespace core {

void EntryCounterLog::Restart() {
  Flush();
  count_ = 0;
}

void EntryCounterLog::Add(std::string_view line) {
  ++count_;
  if (count_ <= kEntriesLoggedOneByOne) {
    host_.StatusLine(line);
    return;
  }
  if (count_ == kEntriesLoggedOneByOne + 1) host_.StatusLine(kManyEntriesNotice);
  // Room for a long batch at once: grown by doubling, its megabytes would be copied and their
  // pages touched again at every step. Room that is not written to costs no memory.
  if (held_.size() + line.size() + 2 > held_.capacity()) {
    held_.reserve(std::max(2 * held_.capacity(), kHeldRoom));
  }
  held_.append(line);
  held_ += "\r\n";
  if (count_ % 100 == 0) {
    host_.ConsoleText("．");
    marks_open_ = true;
  }
  if (count_ % 1000 == 0) {
    host_.ConsoleText("\r\n");
    marks_open_ = false;
  }
}

void EntryCounterLog::Flush() {
  if (held_.empty()) return;
  // The held lines start on a line of their own, not behind the progress marks.
  if (marks_open_) held_.insert(0, "\r\n");
  marks_open_ = false;
  host_.ConsoleText(held_);
  held_.clear();
}

}  // namespace core
