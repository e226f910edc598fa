// The finder's two long scans. A 25 MiB documentation page to title and text, beside one memchr pass over the
// same bytes for "<" (the least any scan of its tags does); the goal is at least a tenth of that pass's speed.
// The stored state of 500 coins read by the typed cursor, beside Boost.JSON's parse of the same text into a value
// tree; the goal is at least half of the parse's speed.
#include <cstring>
#include <string>

#include <benchmark/benchmark.h>
#include <boost/json/parse.hpp>
#include <fmt/format.h>

#include "unlock_docs/doc_records.hpp"
#include "unlock_docs/page_text.hpp"

namespace kestrune::unlock_docs {
namespace {

// Repeats one numbered section, with a heading, a table, a list, an entity and a script, so the
// page mixes the markup a reader must handle with a script's text between tags.
std::string big_page() {
  std::string page = "<html><head><title>Docs</title><style>p{}</style></head><body><nav>menu</nav>";
  // The size is tested before each append, so the loop ends on the first whole section that
  // reaches 26,214,400 bytes (25 times 2 to the 20th); the page runs over by less than one section
  // plus the closing tags.
  for (int block = 0; page.size() < 25u << 20; ++block) {
    page += fmt::format(
        "<div class=\"section\"><h2>Part {}</h2><p>The <b>team</b> allocation of 20% vests monthly after a "
        "12 month cliff &amp; a 10% unlock at TGE.</p><table><tr><td>Team</td><td>20%</td></tr></table>"
        "<ul><li>Investors</li><li>Ecosystem</li></ul><script>track({})</script></div>\n",
        block, block);
  }
  return page + "</body></html>";
}

// Builds 500 coins, each with one page, four schedule groups and twelve unlocks, so the text holds
// 2000 groups and 6000 unlocks. It goes through write_docs_state, so the typed reader gets the
// writer's own form and both state benchmarks read identical text.
std::string big_state() {
  DocsState state{.last_find = 1, .last_read = 2};
  for (int index = 0; index < 500; ++index) {
    const auto key = fmt::format("C{}", index);
    DocCoin coin{.coin = key,
                 .name = fmt::format("Coin {}", index),
                 .gecko = fmt::format("coin-{}", index),
                 .symbol = key + "USDT",
                 .price = 1.5,
                 .circ = 1e9,
                 .total = 2e9,
                 .links = {fmt::format("https://c{}.example", index)},
                 .pages = {{fmt::format("https://docs.c{}.example/tokenomics", index), "Tokenomics", 40, 12000}},
                 .stage = "read",
                 .hash = 123456789,
                 .read_hash = 123456789,
                 .status = "ok"};
    // The four groups at 25 percent each add up to the whole supply. Each group copies its url
    // from the coin's first page, so the coin has to be filled in before this.
    Schedule schedule{.found = true, .tge_date = "2025-01-31", .total_supply = 2e9};
    for (int group = 0; group < 4; ++group) {
      schedule.groups.push_back({.name = fmt::format("Group {}", group),
                                 .category = "insiders",
                                 .share_pct = 25,
                                 .at_tge_pct = 10,
                                 .cliff_months = 12,
                                 .vesting = "monthly",
                                 .vest_months = 24,
                                 .quote = "25% to the group, 10% at TGE, 12 month cliff, then 24 months",
                                 .url = coin.pages[0].url});
    }
    coin.schedule = schedule;
    for (int month = 0; month < 12; ++month) {
      // The time is worked out in 64 bits: month 11 adds 28,927,206,000 ms, far past what 32 bits
      // hold. The two allocations of 5e6 add up to the unlock's 1e7 tokens.
      coin.unlocks.push_back({.id = fmt::format("docs-c{}-{}", index, month),
                              .coin = key,
                              .name = coin.name,
                              .ts = 1'740'000'000'000 + month * 2'629'746'000LL,
                              .tokens = 1e7,
                              .circ = 1e9,
                              .allocs = {{"Group 0", "insiders", 5e6}, {"Group 1", "insiders", 5e6}}});
    }
    // The coin is moved only now, after its name and page url were copied into the unlocks and
    // groups; key is a separate string, so the move leaves it intact.
    state.coins.emplace(key, std::move(coin));
  }
  return write_docs_state(state);
}

// The page is built before the loop, so its cost is not timed. The byte count is iterations times
// page size, which makes the reported rate comparable with the memchr pass.
void BM_HtmlToText(benchmark::State& bench) {
  const auto page = big_page();
  for (auto _ : bench) {
    auto text = html_to_text(page);
    benchmark::DoNotOptimize(text);
  }
  bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * page.size()));
}

void BM_HtmlToTextAnchorMemchr(benchmark::State& bench) {
  const auto page = big_page();
  for (auto _ : bench) {
    std::size_t count = 0;
    // The length shrinks by the offset of at: after a hit at offset 0 the search resumes at offset
    // 1 over size - 1 bytes. Without the ++at the same "<" would be found forever.
    for (const char* at = page.data(); (at = static_cast<const char*>(
                                            std::memchr(at, '<', page.size() - (at - page.data())))) != nullptr;
         ++at) {
      ++count;
    }
    // Nothing else reads count, so without this the compiler could drop the whole search.
    benchmark::DoNotOptimize(count);
  }
  bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * page.size()));
}

// Times the typed read alone, with the text made beforehand. A read error ends the benchmark with
// its message, so a failed read can't show up as a fast one.
void BM_DocsStateRead(benchmark::State& bench) {
  const auto text = big_state();
  for (auto _ : bench) {
    auto state = read_docs_state_text(text);
    if (!state) {
      bench.SkipWithError(state.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(state);
  }
  bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * text.size()));
}

// Uses the same big_state text and the same byte formula as the typed read, so the two rates can
// be divided directly. The value tree's destruction falls inside the timed loop, as the typed
// state's does.
void BM_DocsStateReadAnchorBoostParse(benchmark::State& bench) {
  const auto text = big_state();
  for (auto _ : bench) {
    auto value = boost::json::parse(text);
    benchmark::DoNotOptimize(value);
  }
  bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * text.size()));
}

BENCHMARK(BM_HtmlToText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HtmlToTextAnchorMemchr)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocsStateRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocsStateReadAnchorBoostParse)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrune::unlock_docs
