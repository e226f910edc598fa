// The order book over Binance's REST snapshot and diff-depth frames, with the book's sequence rules: parts by
// 0xff are the snapshot's answer, then stream frames applied in turn until the attempt fails or asks for a
// reload, as the depth task does. The first byte picks the tick and the heat buckets. Whatever arrives, the
// book keeps only levels with a quantity above 0, and a heat snapshot's buckets stay ascending.
#include <array>
#include <mutex>

#include <boost/json/parse.hpp>

#include "adapters/depth_feed.hpp"
#include "book/depth_sync.hpp"
#include "fuzz/fuzz_input.hpp"

namespace {

void check_book(const kestrune::book::BookState& book) {
  for (const auto* side : {&book.bids, &book.asks}) {
    for (const auto& [key, quantity] : *side) {
      kestrune::fuzz::check(quantity > 0);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrune;
  constexpr std::array ticks{0.1, 0.01, 1.0, 1e-8, 0.5};
  const auto choice = fuzz::choose(std::string_view(reinterpret_cast<const char*>(data), size), ticks.size());
  const auto messages = fuzz::split_messages(choice.rest);
  book::BookState book;
  book.tick = ticks[choice.index];
  book.bucket_ticks = choice.flags % 8;
  book.range_frac = 0.02;
  boost::system::error_code error;
  const auto answer = boost::json::parse(messages.front(), error);
  if (error) {
    return 0;
  }
  book::DepthSync sync;
  sync.load_snapshot(book, adapters::read_depth_snapshot(answer));
  check_book(book);
  for (std::size_t index = 1; index < messages.size(); ++index) {
    const auto effect = sync.on_frame(book, messages[index]);
    if (!effect || *effect == book::FrameEffect::reload) {
      break;
    }
    const std::lock_guard lock(book.mutex);
    check_book(book);
    book.last_poll_ms = 0;
    book.last_heat_ms = 0;
    (void)book::housekeep(book, static_cast<std::int64_t>(index) * 1000);
    for (const auto& snapshot : book.history) {
      for (std::size_t at = 1; at < snapshot.levels.size(); ++at) {
        fuzz::check(snapshot.levels[at - 1].bucket < snapshot.levels[at].bucket);
      }
    }
  }
  return 0;
}
