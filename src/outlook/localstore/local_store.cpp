// Work in progress: the store is being written.
#include "outlook/localstore/local_store.h"

namespace outlook::localstore {

std::string DefaultStorePath() { return {}; }

std::shared_ptr<Application> OpenLocalStore(const std::string&, const platform::Clock&,
                                            const StoreOptions&) {
  throw ComError(error::kStoreUnavailable, "the local store is not built yet");
}

}  // namespace outlook::localstore
