// The local store runs the Outlook contract suite; the store file lives in the test's folder,
// so opening the same folder again reopens the same store.
#include "outlook/localstore/local_store.h"
#include "outlook/outlook_contract_test.h"

namespace outlook::contract {
namespace {

std::shared_ptr<Application> OpenLocal(const std::string& folder, platform::FixedClock& clock) {
  return localstore::OpenLocalStore(folder + "store.db", clock);
}

INSTANTIATE_TEST_SUITE_P(LocalStore, OutlookContractTest,
                         ::testing::Values(StoreFactory{"LocalStore", OpenLocal}), FactoryName);

}  // namespace
}  // namespace outlook::contract
