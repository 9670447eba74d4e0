// A shell that opens nothing: it records what it was asked to open and answers `result`.
#pragma once

#include <string>
#include <vector>

#include "platform/shell.h"

namespace testing_support {

class RecordingShell : public platform::Shell {
 public:
  bool Open(const std::string& target) override {
    opened.push_back(target);
    return result;
  }
  std::vector<std::string> opened;
  bool result = true;
};

}  // namespace testing_support
