/*
 * Checks how the platform folder helpers derive the roaming app data, user data and documents
 * folders from HOME, XDG_CONFIG_HOME, XDG_DATA_HOME and user-dirs.dirs, and also covers folder
 * creation and trailing-slash handling. ScopedEnv lets each case set or remove variables and puts
 * them back when it goes out of scope, so the cases do not leak into each other. The documents
 * cases build a throwaway home with its own config folder, so the real user's files are never
 * read. Every expected folder ends in exactly one slash.
 */
#include "platform/folders.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <map>
#include <optional>
#include <string>

#include "mock/temp_folder.h"

namespace platform {
namespace {

using testing_support::TempFolder;
using testing_support::WriteFile;

// Sets or clears environment variables and puts the old values back afterwards.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  // Each variable goes back to the value it had before its first Set, or is removed if it had
  // none.
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  // `value` nothing: the variable is removed.
  void Set(const std::string& name, std::optional<std::string> value) {
    // Only the first Set of a name records the old value. A second Set of the same name must not
    // save the first override as the original.
    if (!saved_.count(name)) {
      const char* old = getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A relative or empty XDG_CONFIG_HOME falls back to $HOME/.config, and extra trailing slashes
// collapse to one.
TEST(FoldersTest, RoamingAppDataFollowsAnAbsoluteXdgConfigHome) {
  struct Case {
    std::optional<std::string> config_home;
    std::string expected;
  };
  const Case cases[] = {
      {"/srv/cfg", "/srv/cfg/"},
      {"/srv/cfg//", "/srv/cfg/"},
      {"cfg", "/home/someone/.config/"},  // relative: ignored
      {"./cfg", "/home/someone/.config/"},
      {"", "/home/someone/.config/"},
      {std::nullopt, "/home/someone/.config/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config_home.value_or("(unset)"));
    // The ScopedEnv lives inside the loop so that each case restores the environment before the
    // next one starts.
    ScopedEnv env;
    env.Set("HOME", "/home/someone");
    env.Set("XDG_CONFIG_HOME", c.config_home);
    EXPECT_EQ(RoamingAppDataFolder(), c.expected);
  }
}

TEST(FoldersTest, UserDataFollowsAnAbsoluteXdgDataHome) {
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {"/srv/data", "/srv/data/"},
      {"data", "/home/someone/.local/share/"},  // relative: ignored
      {std::nullopt, "/home/someone/.local/share/"},
  };
  for (const auto& [data_home, expected] : cases) {
    ScopedEnv env;
    env.Set("HOME", "/home/someone");
    env.Set("XDG_DATA_HOME", data_home);
    EXPECT_EQ(UserDataFolder(), expected) << data_home.value_or("(unset)");
  }
}

TEST(FoldersTest, DocumentsComesFromUserDirsOrDefaultsToHomeDocuments) {
  struct Case {
    const char* name;
    std::optional<std::string> user_dirs;  // nothing: no file
    std::string expected;                  // relative to $HOME, or absolute
  };
  const Case cases[] = {
      {"no file", std::nullopt, "Documents/"},
      {"empty file", "", "Documents/"},
      {"under home",
       "# written by xdg-user-dirs-update\n"
       "XDG_DESKTOP_DIR=\"$HOME/Desk\"\n"
       "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n"
       "XDG_MUSIC_DIR=\"$HOME/Music\"\n",
       "Docs/"},
      {"absolute", "XDG_DOCUMENTS_DIR=\"/srv/shared docs\"\n", "/srv/shared docs/"},
      {"with a trailing slash", "XDG_DOCUMENTS_DIR=\"$HOME/Docs/\"\n", "Docs/"},
      {"other folders only", "XDG_DOWNLOAD_DIR=\"$HOME/Down\"\n", "Documents/"},
      {"commented out", "# XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n", "Documents/"},
      {"relative", "XDG_DOCUMENTS_DIR=\"Docs\"\n", "Documents/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder home;
    ScopedEnv env;
    // The temporary path ends in a slash, and HOME is set without it. "$HOME/Docs" therefore
    // expands to a path with a single slash.
    const std::string home_path = home.path().substr(0, home.path().size() - 1);
    env.Set("HOME", home_path);
    // Pointing XDG_CONFIG_HOME into the temporary home keeps the real user's user-dirs.dirs out of
    // the test.
    env.Set("XDG_CONFIG_HOME", home.path() + "cfg");
    ASSERT_EQ(mkdir((home.path() + "cfg").c_str(), 0700), 0);
    if (c.user_dirs) WriteFile(home.path() + "cfg/user-dirs.dirs", *c.user_dirs);
    // Absolute expectations are used as given, and relative ones are joined to the temporary home.
    const std::string expected = c.expected[0] == '/' ? c.expected : home.path() + c.expected;
    EXPECT_EQ(DocumentsFolder(), expected);
  }
}

TEST(FoldersTest, DocumentsReadsUserDirsFromTheDefaultConfigFolder) {
  TempFolder home;
  ScopedEnv env;
  env.Set("HOME", home.path().substr(0, home.path().size() - 1));
  // With XDG_CONFIG_HOME removed, user-dirs.dirs must be found under $HOME/.config.
  env.Set("XDG_CONFIG_HOME", std::nullopt);
  ASSERT_EQ(mkdir((home.path() + ".config").c_str(), 0700), 0);
  WriteFile(home.path() + ".config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
  EXPECT_EQ(DocumentsFolder(), home.path() + "Papers/");
}

TEST(FoldersTest, CreateFolderTreeMakesEveryMissingParent) {
  TempFolder root;
  const std::string deep = root.path() + "a/b/c";
  EXPECT_TRUE(CreateFolderTree(deep));
  EXPECT_TRUE(IsFolder(deep));
  // Creating a folder that already exists still reports success.
  EXPECT_TRUE(CreateFolderTree(deep));  // already there
  EXPECT_TRUE(CreateFolderTree(root.path() + "a/b/d/"));
  EXPECT_TRUE(IsFolder(root.path() + "a/b/d"));
  // Doubled slashes inside the path still give the nested folders.
  EXPECT_TRUE(CreateFolderTree(root.path() + "x//y"));
  EXPECT_TRUE(IsFolder(root.path() + "x/y"));
}

TEST(FoldersTest, CreateFolderTreeFailsWhenAFileIsInTheWay) {
  TempFolder root;
  WriteFile(root.path() + "file", "x");
  // A file anywhere along the path makes creation fail, as does an empty path.
  EXPECT_FALSE(CreateFolderTree(root.path() + "file"));
  EXPECT_FALSE(CreateFolderTree(root.path() + "file/sub"));
  EXPECT_FALSE(CreateFolderTree(root.path() + "file/sub/deeper"));
  EXPECT_FALSE(CreateFolderTree(""));
}

// A run of trailing slashes collapses to one, "/" stays as it is, and relative paths gain a slash
// as well.
TEST(FoldersTest, WithTrailingSlashLeavesExactlyOne) {
  const std::pair<std::string, std::string> cases[] = {
      {"/a/b", "/a/b/"}, {"/a/b/", "/a/b/"}, {"/a/b///", "/a/b/"}, {"/", "/"}, {"rel", "rel/"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(WithTrailingSlash(in), out) << in;
}

}  // namespace
}  // namespace platform
