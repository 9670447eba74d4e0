// Handing a folder, file or address to the desktop, as the shell's "open" does.
#pragma once

#include <string>

namespace platform {

class Shell {
 public:
  virtual ~Shell() = default;
  // Opens `target` (a folder, a file or a URL) with the desktop's handler. True when the
  // handler was started; what it does afterwards is not awaited.
  virtual bool Open(const std::string& target) = 0;
};

// Starts xdg-open, detached from the program.
class DesktopShell : public Shell {
 public:
  bool Open(const std::string& target) override;
};

// Opens nothing and reports success: for runs without a desktop, and for tests.
class NullShell : public Shell {
 public:
  bool Open(const std::string&) override { return true; }
};

}  // namespace platform
