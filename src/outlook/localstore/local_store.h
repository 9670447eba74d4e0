// The Outlook profile on Linux: calendar, tasks and contacts in one SQLite file.
//
// Several processes may use one store at once (the program during a sync, pimstore from a
// shell): every Save and Delete is one transaction, and a writer waits for another one up to
// the busy time-out.
#pragma once

#include <memory>
#include <string>

#include "outlook/outlook.h"
#include "platform/clock.h"

namespace outlook::localstore {

struct StoreOptions {
  // How long a write waits for another process's write to end.
  int busy_timeout_ms = 5000;
};

// $MELDO_PIM_STORE when set, else $XDG_DATA_HOME/orvane-pim/store.db (XDG_DATA_HOME defaults
// to ~/.local/share).
std::string DefaultStorePath();

// Opens the store at `path`, creating it (and its folder) when missing. Throws ComError, and
// leaves the file as it was, when the file is not a store, is from a newer version of the
// program, is locked beyond the time-out or cannot be written. `clock` gives the
// modification times and must outlive the application.
std::shared_ptr<Application> OpenLocalStore(const std::string& path, const platform::Clock& clock,
                                            const StoreOptions& options = {});

}  // namespace outlook::localstore
