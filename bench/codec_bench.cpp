// Throughput of the CP932 codec on Japanese-heavy text, the shape of schedule answers.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/cp932.h"

namespace {

// The line mixes full-width, kanji and half-width katakana text. It is repeated until the size
// reaches bytes, so the result can overshoot by up to one line less a byte.
std::string SampleUtf8(size_t bytes) {
  const std::string line =
      "<member><name>title</name><value><string>定例会議（営業部）～第３週 ｱｲｳ</string>"
      "</value></member>\r\n";
  std::string text;
  while (text.size() < bytes) text += line;
  return text;
}

void BM_Cp932ToUtf8(benchmark::State& state) {
  // Bytes per second are counted on the CP932 input, which is shorter than the UTF-8 sample for
  // the same text.
  const std::string cp932 = platform::Utf8ToCp932(SampleUtf8(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(platform::Cp932ToUtf8(cp932));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * cp932.size()));
}
// 1 << 20 asks for 1 MiB of UTF-8 sample, or a little more.
BENCHMARK(BM_Cp932ToUtf8)->Arg(1 << 20);

void BM_Utf8ToCp932(benchmark::State& state) {
  const std::string utf8 = SampleUtf8(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(platform::Utf8ToCp932(utf8));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * utf8.size()));
}
BENCHMARK(BM_Utf8ToCp932)->Arg(1 << 20);

}  // namespace
