// Parse time per URL for the kinds of URLs a navigation sees.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/url/url.h"
#include "wpt_text.h"

namespace {

using shell::url::Url;

std::vector<std::string> navigation_mix() {
  std::string long_query = "https://workbay.velmora.com/search?";
  for (int i = 0; i < 40; ++i)
    long_query += "field" + std::to_string(i) + "=value%20" + std::to_string(i) + "&";
  long_query += "utm_source=desktop#results";
  return {
      "https://workbay.velmora.com/",
      "https://workbay.velmora.com/app/projects/1234/boards?view=kanban&filter=open#card-77",
      long_query,
      "https://b\xC3\xBC"
      "cher.example/kategorie/neu",
      "https://xn--bcher-kva.example/kategorie/neu",
      "http://192.168.0.1:8080/status",
      "http://0x7f.1/",
      "http://[2001:db8::1]:8443/api/v2/",
      "https://workbay.velmora.app/a/b/../c/./d/../../e/%2e%2e/f",
      "HTTPS://WorkBay.Velmora.COM:443/Path With Spaces/\xC3\xA9t\xC3\xA9",
      "file:///C:/Users/someone/Documents/report.pdf",
      "data:text/html;charset=utf-8,%3Ch1%3EHello%3C%2Fh1%3E",
      "blob:https://workbay.velmora.com/6f1c2b3a-0d4e-4f5a-9b8c-7d6e5f4a3b2c",
      "mailto:support@velmora.com?subject=Hello",
  };
}

void BM_ParseNavigationMix(benchmark::State& state) {
  const auto urls = navigation_mix();
  for (auto _ : state) {
    for (const auto& u : urls) {
      auto r = Url::parse(u);
      benchmark::DoNotOptimize(r);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(urls.size()));
}
BENCHMARK(BM_ParseNavigationMix);

void BM_ParseRelative(benchmark::State& state) {
  const auto base = Url::parse("https://workbay.velmora.com/app/projects/1234/boards?view=kanban");
  const std::vector<std::string> refs = {"../5678/boards",
                                         "?view=list",
                                         "#card-9",
                                         "/assets/app.js?v=3",
                                         "//cdn.velmora.com/font.woff2",
                                         "./a/../b/./c"};
  for (auto _ : state) {
    for (const auto& r : refs) {
      auto u = Url::parse(r, &*base);
      benchmark::DoNotOptimize(u);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(refs.size()));
}
BENCHMARK(BM_ParseRelative);

// One kind at a time, to see which part of the mix costs what.
void BM_ParseOne(benchmark::State& state) {
  const auto urls = navigation_mix();
  const std::string& u = urls[static_cast<std::size_t>(state.range(0))];
  for (auto _ : state) {
    auto r = Url::parse(u);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(u.substr(0, 40));
}
BENCHMARK(BM_ParseOne)->DenseRange(0, 13);

// The address the shell parses most, and a host that needs IDNA.
void parse_repeatedly(benchmark::State& state, const std::string& u) {
  for (auto _ : state) {
    auto r = Url::parse(u);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}
void BM_ParseApplicationUrl(benchmark::State& state) {
  parse_repeatedly(state, "https://workbay.velmora.com/");
}
BENCHMARK(BM_ParseApplicationUrl);
void BM_ParseNonAsciiHost(benchmark::State& state) {
  parse_repeatedly(state,
                   "https://b\xC3\xBC"
                   "cher.example/kategorie/neu");
}
BENCHMARK(BM_ParseNonAsciiHost);

// A file of the WPT data (July 2026 copy).
nlohmann::json load(const char* name) {
  std::ifstream in(std::string(VELMORA_WPT_DIR "/") + name, std::ios::binary);
  return nlohmann::json::parse(
      test::replace_lone_surrogates(std::string(std::istreambuf_iterator<char>(in), {})));
}

// Every input of the WPT URL data, against its base (parsed beforehand),
// failures included: the conformance inputs as a mix of odd cases.
struct WptCase {
  std::string input;
  std::shared_ptr<Url> base;
};

std::vector<WptCase> wpt_cases() {
  const auto data = load("urltestdata.json");
  std::vector<WptCase> cases;
  for (const auto& c : data) {
    if (!c.is_object()) continue;
    WptCase w{c["input"].get<std::string>(), nullptr};
    if (!c["base"].is_null()) {
      auto b = Url::parse(c["base"].get<std::string>());
      if (!b.ok()) continue;
      w.base = std::make_shared<Url>(std::move(*b));
    }
    cases.push_back(std::move(w));
  }
  return cases;
}

void BM_ParseWpt(benchmark::State& state) {
  const auto cases = wpt_cases();
  for (auto _ : state) {
    for (const auto& c : cases) {
      auto r = Url::parse(c.input, c.base.get());
      benchmark::DoNotOptimize(r);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(cases.size()));
}
BENCHMARK(BM_ParseWpt);

// Every host of the IDNA data (mapping, normalization, bidi and joiner
// rules, Punycode both ways, failures included) as an https URL's host.
void BM_ParseIdnaHosts(benchmark::State& state) {
  std::vector<std::string> urls;
  for (const char* file : {"IdnaTestV2.json", "toascii.json"}) {
    const nlohmann::json data = load(file);
    for (const auto& c : data)
      if (c.is_object()) urls.push_back("https://" + c["input"].get<std::string>() + "/");
  }
  for (auto _ : state) {
    for (const auto& u : urls) {
      auto r = Url::parse(u);
      benchmark::DoNotOptimize(r);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(urls.size()));
}
BENCHMARK(BM_ParseIdnaHosts);

}  // namespace
