// Texts of the string table that several parts of the program share.
#pragma once

#include <string_view>

namespace core {

// String 101: the application title, the caption of every message box.
inline constexpr std::string_view kApplicationTitle = "Orvane Sync for サイボウズ Office";
// String 100: names the settings folder.
inline constexpr std::string_view kSettingsFolderName = "Orvane Sync for サイボウズ Office 7";

}  // namespace core
