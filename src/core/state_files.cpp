/*
 * Keeps each kind's groupware-to-Outlook id pairs in a state file per account, and turns a map
 * into trace text. StateFilePath builds the file name from an MD5 account key, creates the folder
 * and moves a file under the older unkeyed name onto the new name. LoadIdMap and SaveIdMap read
 * and write the CP932 line pairs and convert at that boundary, so the maps hold UTF-8. IdMapStore
 * ties one map to the file it last used. StoreIdMap works out the path and then loads or saves in
 * one call.
 */
#include "core/state_files.h"

#include <openssl/evp.h>
#include <stdio.h>
#include <sys/stat.h>

#include <optional>
#include <utility>

#include "core/run_settings.h"
#include "platform/cp932.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace core {
namespace {

constexpr std::string_view kStateFilePrefix = "meldo";

std::string UpperAsciiLetters(std::string text) {
  // On UTF-8 no byte of a multibyte character is an ASCII letter, so those stay intact.
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// Strips spaces, tabs, CR and LF at both ends, so a file with CRLF line ends loads the same ids as
// one with LF.
std::string_view TrimLine(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// The next line of `rest` without its "\n", which is consumed; a last line may lack it.
// False at the end of the text.
bool NextLine(std::string_view& rest, std::string_view& line) {
  if (rest.empty()) return false;
  // With "a\nb", the first call gives "a" and leaves "b", and the second gives "b" and leaves
  // nothing.
  size_t end = rest.find('\n');
  if (end == std::string_view::npos) {
    line = rest;
    rest = {};
  } else {
    line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
  }
  return true;
}

// Schedule values carry more than the Outlook item id after a second ".", which the pairing
// does not use.
std::string_view CutScheduleValue(std::string_view value) {
  // Example: "A.B.C" gives "A.B", while "A.B" or "A" comes back whole.
  size_t first = value.find('.');
  if (first == std::string_view::npos) return value;
  size_t second = value.find('.', first + 1);
  return second == std::string_view::npos ? value : value.substr(0, second);
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  // A missing path, a folder or a failed stat all count as no file, so only a regular older file
  // is moved.
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string AccountKeyInput(std::string_view request_url, std::string_view user_id,
                            std::string_view account_name) {
  std::string text(request_url);
  // NamedByUserId picks which of the two names follows the URL; the other one is ignored.
  text += NamedByUserId(user_id) ? user_id : account_name;
  return platform::Utf8ToCp932(UpperAsciiLetters(std::move(text)));
}

std::string AccountKey(std::string_view request_url, std::string_view user_id,
                       std::string_view account_name) {
  const std::string input = AccountKeyInput(request_url, user_id, account_name);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // A failed digest yields an empty key, and the state file name then ends in "_" alone.
  if (EVP_Digest(input.data(), input.size(), digest, &size, EVP_md5(), nullptr) != 1) return "";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) {
    // High nibble first: a digest byte 0x3C adds "3" and then "C".
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0x0F];
  }
  return hex;
}

std::string StateFilePath(const std::string& settings_folder, DataKind kind,
                          std::string_view request_url, std::string_view user_id,
                          std::string_view account_name) {
  const std::string folder = platform::WithTrailingSlash(settings_folder);
  // The folder is created before the rename and before any load or save; the result is not
  // checked.
  platform::CreateFolderTree(folder);
  std::string older = folder;
  older += kStateFilePrefix;
  older += StateFileSuffix(kind);
  std::string path = older + "_" + AccountKey(request_url, user_id, account_name);
  // A rename instead of copy and delete: at every moment one of the names holds the pairs.
  if (IsRegularFile(older)) rename(older.c_str(), path.c_str());
  return path;
}

bool LoadIdMap(const std::string& path, DataKind kind, IdMap& map) {
  std::optional<std::string> bytes = platform::ReadWholeFile(path);
  // An unreadable file leaves `map` untouched.
  if (!bytes) return false;
  std::string_view rest = *bytes;
  std::string_view key;
  std::string_view value;
  // Lines are taken two at a time; a last key line with no value line ends the loop without adding
  // an entry.
  while (NextLine(rest, key) && NextLine(rest, value)) {
    key = TrimLine(key);
    value = TrimLine(value);
    if (kind == DataKind::kSchedule) value = CutScheduleValue(value);
    // Because operator[] is used, a later pair in the file overwrites an earlier pair with the
    // same key, as well as what `map` already held.
    map[platform::Cp932ToUtf8(key)] = platform::Cp932ToUtf8(value);
  }
  return true;
}

bool SaveIdMap(const std::string& path, const IdMap& map) {
  std::string bytes;
  // std::map iterates in byte order of its keys, so the file comes out sorted by groupware id.
  for (const auto& [key, value] : map) {
    bytes += platform::Utf8ToCp932(key);
    bytes += '\n';
    bytes += platform::Utf8ToCp932(value);
    bytes += '\n';
  }
  return platform::ReplaceFileAtomically(path, bytes);
}

bool StoreIdMap(DataKind kind, bool load, IdMap& map, const std::string& settings_folder,
                std::string_view request_url, std::string_view user_id,
                std::string_view account_name) {
  const std::string path = StateFilePath(settings_folder, kind, request_url, user_id, account_name);
  return load ? LoadIdMap(path, kind, map) : SaveIdMap(path, map);
}

bool IdMapStore::Load(const std::string& path) {
  // The same path keeps the map, so a reload merges the file into it; a new path starts from
  // empty.
  if (path != path_) map_.clear();
  path_ = path;
  return LoadIdMap(path, kind_, map_);
}

bool IdMapStore::Save(const std::string& path) {
  // Recording the path here makes a later Load of the same file keep the map instead of clearing
  // it.
  path_ = path;
  return SaveIdMap(path, map_);
}

std::string BankDump(DataKind kind, const IdMap& map) {
  std::string text(BankDumpHeader(kind));
  for (const auto& [key, value] : map) {
    text += key;
    // The dump is in UTF-8, unlike the file, which is in CP932.
    text += "   ";
    text += value;
    text += '\n';
  }
  return text;
}

}  // namespace core
