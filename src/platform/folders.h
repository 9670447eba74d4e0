// The special folders of the user and folder creation. Folder paths returned here end in "/".
#pragma once

#include <string>

namespace platform {

// The per-user application-data folder: $XDG_CONFIG_HOME, else $HOME/.config.
std::string RoamingAppDataFolder();

// The per-user data folder: $XDG_DATA_HOME, else $HOME/.local/share.
std::string UserDataFolder();

// The user's documents folder: XDG_DOCUMENTS_DIR from user-dirs.dirs, else $HOME/Documents.
std::string DocumentsFolder();

// The folder of the running program file ("" when it cannot be read).
std::string ProgramFolder();

bool FolderExists(const std::string& path);

// Creates `path` and every missing parent. True when the folder exists afterwards.
bool CreateFolderTree(const std::string& path);

// `folder` with exactly one trailing "/".
std::string WithTrailingSlash(std::string folder);

}  // namespace platform
