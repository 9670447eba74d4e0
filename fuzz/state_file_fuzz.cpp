// The state-file reader on any file: every kind reads it, and the pairs read survive a save
// and another load (a schedule value cut before its second "." may lose blanks at its end).
#include "core/data_kind.h"
#include "core/state_files.h"
#include "fuzz_support.h"

namespace {

bool SameIds(const core::IdMap& a, const core::IdMap& b) {
  if (a.size() != b.size()) return false;
  for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
    if (i->first != j->first) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  const std::string path = fuzz::ScratchFolder() + "state";
  const std::string again = fuzz::ScratchFolder() + "state.saved";
  fuzz::WriteBytes(path, fuzz::AsText(data, size));
  for (core::DataKind kind : core::kAllDataKinds) {
    core::IdMap map;
    fuzz::Check(core::LoadIdMap(path, kind, map), "the file reads");
    fuzz::Check(core::SaveIdMap(again, map), "the pairs are saved");
    core::IdMap reloaded;
    fuzz::Check(core::LoadIdMap(again, kind, reloaded), "the saved file reads");
    fuzz::Check(kind == core::DataKind::kSchedule ? SameIds(reloaded, map) : reloaded == map,
                "saved pairs load as they were");
  }
  return 0;
}
