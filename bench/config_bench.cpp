// Cost of loading large descriptions: the loader's work must grow with the document, not faster.

#include <benchmark/benchmark.h>

#include <span>
#include <string>

#include "common/sink.hpp"
#include "config/load_config.hpp"
#include "tests/support/fixtures.hpp"

namespace kelmir {
namespace {

class QuietSink : public EventSink {
 public:
  void AppendLog(const std::wstring&) override {}
  void ShowMessage(const std::wstring&) override {}
};

void Load(benchmark::State& state, const std::string& document, bool expected) {
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(document.data()), document.size());
  QuietSink sink;
  for (auto _ : state) {
    UpdaterConfig config;
    if (LoadConfigDocument(bytes, config, sink) != expected) state.SkipWithError("wrong result");
  }
  state.counters["document_bytes"] = static_cast<double>(document.size());
}

void TwentyThousandSections(benchmark::State& state) {
  Load(state, test::ConfigDocument(test::TiledConfig(std::vector<std::int32_t>(20000, 32))), true);
}
BENCHMARK(TwentyThousandSections)->Unit(benchmark::kMillisecond);

// The densest tree 1 MiB can make: empty elements, one per 4 bytes.
void OneMebibyteOfElements(benchmark::State& state) {
  std::string document = test::ConfigDocument(test::NeutralConfig());
  std::string elements;
  for (std::size_t left = (std::size_t{1} << 20) - document.size(); left >= 4; left -= 4) {
    elements += "<a/>";
  }
  document.insert(document.find("<debug>"), elements);
  Load(state, document, true);
}
BENCHMARK(OneMebibyteOfElements)->Unit(benchmark::kMillisecond);

// Entity references that every read would expand again: refused before any read.
void EntityReferences(benchmark::State& state) {
  std::string references;
  for (int i = 0; i < 20000; ++i) references += "&e;";
  std::string document = test::ConfigDocument(test::NeutralConfig());
  document.insert(document.find("<UpdaterInfo"),
                  "<!DOCTYPE UpdaterInfo [<!ENTITY e \"" + std::string(1000, ' ') + "\">]>");
  document.insert(document.find("</deviceName>"), references);
  Load(state, document, false);
}
BENCHMARK(EntityReferences)->Unit(benchmark::kMillisecond);

// A start-up text of 1 MiB made only of line ends, each written as character references:
// every replacement must cost the same, wherever it lies (the target is well under 100 ms).
void OneMebibyteOfLineEnds(benchmark::State& state) {
  std::string document = test::ConfigDocument(test::NeutralConfig());
  const std::string lineEnd = "&#13;&#10;";
  std::string text;
  for (std::size_t left = std::size_t{1} << 20; left >= lineEnd.size(); left -= lineEnd.size()) {
    text += lineEnd;
  }
  document.insert(document.find("</UpdaterInfo>"), "<startupMessage>" + text + "</startupMessage>");
  Load(state, document, true);
}
BENCHMARK(OneMebibyteOfLineEnds)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kelmir

BENCHMARK_MAIN();
