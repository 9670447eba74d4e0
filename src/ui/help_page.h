// The program's help page: an HTML file installed beside the program's data, or copied next to
// the program in the build tree. Qt-free; opened in the user's browser through the shell.
#pragma once

#include <string>
#include <string_view>

#include "platform/shell.h"

namespace ui {

// Shown by the caller when OpenHelpPage returns false.
inline constexpr std::string_view kHelpMissingText = "ヘルプファイルが見つかりませんでした。";
// The anchor of the section on Outlook data that cannot be reached.
inline constexpr std::string_view kHelpFaqAnchor = "faq";

// The help page for the program in `program_folder` (platform::ProgramFolder()):
// "<program_folder>/../share/meldo/help/index.html" when installed, else
// "<program_folder>/help/index.html" (the build tree); the absolute path without "..", or
// empty when neither is a readable file.
std::string HelpPagePath(const std::string& program_folder);

// The page's "file://" address (the path percent-encoded), with "#<anchor>" when `anchor` is
// not empty; empty when the page is missing.
std::string HelpPageUrl(const std::string& program_folder, std::string_view anchor = {});

// Opens the help page (at `anchor`) in the user's browser. False when the page is missing or
// the shell could not hand it over.
bool OpenHelpPage(platform::Shell& shell, const std::string& program_folder,
                  std::string_view anchor = {});

}  // namespace ui
