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

class StoreDb;

// Makes the changes made through the objects of one store, from its start to Commit, one
// transaction: another program sees none of them before Commit, and all of them are undone
// when it ends without Commit (a failure part way, an interrupted import). It takes the
// store's write lock at once, so that other writers wait for the whole of it (up to their busy
// time-out). One at a time per opened store; `app` must come from OpenLocalStore. Throws
// ComError when `app` is no local store, when the lock is not had within the busy time-out,
// or from Commit when the store refuses the commit.
class StoreTransaction {
 public:
  explicit StoreTransaction(Application& app);
  ~StoreTransaction();
  StoreTransaction(const StoreTransaction&) = delete;
  StoreTransaction& operator=(const StoreTransaction&) = delete;

  void Commit();

 private:
  std::shared_ptr<StoreDb> db_;
  bool open_ = false;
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
