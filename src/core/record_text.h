// The line form of records kept in files (the deleted-records lists): fields separated by tabs,
// with backslash, tab, CR and LF written as "\\", "\t", "\r" and "\n", so that one record is
// one line whatever its texts hold.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// Appends `text` in its escaped form.
void EscapeField(std::string_view text, std::string& out);
std::string UnescapeField(std::string_view text);
// The tab-separated fields of a line (escaped as they stand).
std::vector<std::string_view> SplitFields(std::string_view line);
// A decimal number of at most 12 characters with an optional "-"; false for anything else.
bool ParseNumberField(std::string_view text, std::int64_t* value);

// Reads a deleted-records file: the line `header`, then lines "[outlook]" and "[groupware]",
// each followed by the record lines of that list, handed to `on_record` (true for the Outlook
// list) in order. False when the text is no such file or `on_record` refuses a line.
bool ParseRecordSections(std::string_view text, std::string_view header,
                         const std::function<bool(bool outlook, std::string_view line)>& on_record);

}  // namespace core
