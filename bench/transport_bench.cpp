// The fixed cost of the library road: every request that presents a client certificate loads
// the transport library, sets its parameters and unloads it again.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include "meldnet2/meldnet2.h"

namespace {

void BM_LoadSetParamUnload(benchmark::State& state) {
  for (auto _ : state) {
    void* library = dlopen(MELDO_TRANSPORT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      state.SkipWithError(dlerror());
      return;
    }
    auto set_param = reinterpret_cast<HTTP_SetParam_Function>(dlsym(library, "HTTP_SetParam"));
    set_param("DIRECT", "", "", "subject");
    dlclose(library);
  }
}
BENCHMARK(BM_LoadSetParamUnload)->Unit(benchmark::kMillisecond);

}  // namespace
