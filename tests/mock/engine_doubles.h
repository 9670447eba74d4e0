// Small stand-ins for the engine's groupware side in tests that do not talk to a server.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/sync_engine.h"

namespace testing_support {

// Notices that show nothing: they are kept in `shown`, and nothing counts as collected.
class NoNotices : public core::Notices {
 public:
  int NoticeBox(std::string_view text, std::string_view, unsigned) override {
    shown.emplace_back(text);
    return 0;
  }
  bool HasCollected() const override { return false; }
  void ClearCollected() override {}
  std::vector<std::string> shown;
};

// A session whose every call succeeds without a server.
class NoSession : public core::GroupwareSession {
 public:
  void Configure(const core::RunSettings&) override {}
  int QueryVersion(std::string*) override { return 0; }
  int LoadFacilities() override { return 0; }
  int LoadUsers() override { return 0; }
  std::int64_t TimeDifference() const override { return 0; }
};

}  // namespace testing_support
