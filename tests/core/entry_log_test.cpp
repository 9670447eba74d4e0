#include "core/entry_log.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "mock/scripted_host.h"

namespace core {
namespace {

using testing_support::HostCall;
using testing_support::ScriptedHost;

std::string Entry(int n) { return "entry " + std::to_string(n); }

std::vector<std::string> Texts(const ScriptedHost& host, HostCall::Kind kind) {
  std::vector<std::string> texts;
  for (const HostCall& call : host.CallsOf(kind)) texts.push_back(call.text);
  return texts;
}

// What the console shows after `count` entries and the flush: the first 49 as lines, the
// notice at the 50th, a mark per 100 entries and a break per 1000, then the held lines.
TEST(EntryCounterLogTest, ConsoleOutputByNumberOfEntries) {
  struct Case {
    int count;
    int marks;          // "．" written
    int breaks;         // line breaks after a thousand
    bool break_before;  // the held block starts on a new line (marks stand open)
  } cases[] = {
      {0, 0, 0, false},     {1, 0, 0, false},     {49, 0, 0, false},   {50, 0, 0, false},
      {99, 0, 0, false},    {100, 1, 0, true},    {101, 1, 0, true},   {999, 9, 0, true},
      {1000, 10, 1, false}, {1001, 10, 1, false}, {1100, 11, 1, true}, {2150, 21, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    ScriptedHost host;
    EntryCounterLog log(host);
    for (int i = 1; i <= c.count; ++i) log.Add(Entry(i));
    EXPECT_EQ(log.count(), c.count);
    log.Flush();

    std::vector<std::string> expected_lines;
    for (int i = 1; i <= std::min(c.count, 49); ++i) expected_lines.push_back(Entry(i));
    if (c.count >= 50) expected_lines.push_back(std::string(kManyEntriesNotice));
    EXPECT_EQ(Texts(host, HostCall::kStatusLine), expected_lines);

    std::vector<std::string> console = Texts(host, HostCall::kConsoleText);
    std::string held;
    if (c.count >= 50) {
      ASSERT_FALSE(console.empty());
      held = console.back();
      console.pop_back();
    }
    std::vector<std::string> expected_marks;
    for (int hundred = 1; hundred <= c.marks; ++hundred) {
      expected_marks.push_back("．");
      if (hundred % 10 == 0) expected_marks.push_back("\r\n");
    }
    EXPECT_EQ(console, expected_marks);
    EXPECT_EQ(static_cast<int>(std::count(console.begin(), console.end(), "\r\n")), c.breaks);

    std::string expected_held = c.break_before ? "\r\n" : "";
    for (int i = 50; i <= c.count; ++i) expected_held += Entry(i) + "\r\n";
    EXPECT_EQ(held, expected_held);
  }
}

TEST(EntryCounterLogTest, HeldLinesWaitForTheEndOfTheBatch) {
  ScriptedHost host;
  EntryCounterLog log(host);
  for (int i = 1; i <= 60; ++i) log.Add(Entry(i));
  // Nothing of entries 50..60 reached the console yet.
  EXPECT_TRUE(host.CallsOf(HostCall::kConsoleText).empty());
  EXPECT_EQ(host.CallsOf(HostCall::kStatusLine).size(), 50u);
  log.Flush();
  log.Flush();  // nothing left to write
  ASSERT_EQ(host.CallsOf(HostCall::kConsoleText).size(), 1u);
}

TEST(EntryCounterLogTest, RestartWritesHeldLinesAndCountsAgain) {
  ScriptedHost host;
  {
    EntryCounterLog log(host);
    for (int i = 1; i <= 51; ++i) log.Add(Entry(i));
    log.Restart();
    EXPECT_EQ(log.count(), 0);
    // The lines of the first batch are out before the second batch starts.
    ASSERT_EQ(Texts(host, HostCall::kConsoleText),
              std::vector<std::string>{Entry(50) + "\r\n" + Entry(51) + "\r\n"});
    log.Add("second 1");
    EXPECT_EQ(host.calls().back().kind, HostCall::kStatusLine);
    EXPECT_EQ(host.calls().back().text, "second 1");
    for (int i = 2; i <= 50; ++i) log.Add("second " + std::to_string(i));
    // The notice comes once per batch.
    EXPECT_EQ(host.calls().back().text, kManyEntriesNotice);
  }
  // Leaving the scope writes the held line of the second batch.
  EXPECT_EQ(host.calls().back().kind, HostCall::kConsoleText);
  EXPECT_EQ(host.calls().back().text, "second 50\r\n");
}

}  // namespace
}  // namespace core
