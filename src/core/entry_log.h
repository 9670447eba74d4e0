// The entry lines that the readers and writers of every kind write to the log console. A long
// answer must not flood the console (each line scrolls the window): the first 49 entries go
// out one by one, then a notice says that the rest is batched; the batched lines follow in one
// piece at the end, and meanwhile a "．" every 100 entries (and a line break every 1000) shows
// that the work goes on.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/host.h"

namespace core {

// Written once to the console, at the 50th entry of a batch.
inline constexpr std::string_view kManyEntriesNotice =
    "データが多いため処理を優先します・・・しばらくお待ちください。";
// Entries up to this count are written as lines of their own.
inline constexpr int kEntriesLoggedOneByOne = 49;

// Counts the entries of one batch (one answer, one document, one folder walk) and writes their
// lines through the host's console operations (StatusLine, ConsoleText). Lines held back are
// never lost: Restart and the destructor write them out first.
class EntryCounterLog {
 public:
  explicit EntryCounterLog(Host& host) : host_(host) {}
  ~EntryCounterLog() { Flush(); }
  EntryCounterLog(const EntryCounterLog&) = delete;
  EntryCounterLog& operator=(const EntryCounterLog&) = delete;

  // Starts a new batch: writes what is held back and sets the counter to 0.
  void Restart();
  // Counts one entry and writes or holds back its line.
  void Add(std::string_view line);
  // Writes the lines held back, in one piece; the counter stays.
  void Flush();

  int count() const { return count_; }

 private:
  static constexpr size_t kHeldRoom = size_t{8} << 20;

  Host& host_;
  int count_ = 0;
  std::string held_;         // the lines from the 50th on, each ending in CR LF
  bool marks_open_ = false;  // progress marks stand on a line that is not yet ended
};

}  // namespace core
