// What the finder reads of CoinGecko and of the review command: a market page's rows, a coin's details as its
// links, and a review, parted by 0xff. At most four links, each starting with "http".
#include <boost/json/parse.hpp>

#include "fuzz/fuzz_input.hpp"
#include "unlock_docs/coin_search.hpp"
#include "unlock_docs/docs_commands.hpp"
#include "unlock_docs/finder_run.hpp"

namespace {

std::optional<boost::json::value> parsed(std::string_view text) {
  boost::system::error_code error;
  auto value = boost::json::parse(text, error);
  return error ? std::nullopt : std::optional<boost::json::value>(std::move(value));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrune;
  const auto messages = fuzz::split_messages(std::string_view(reinterpret_cast<const char*>(data), size));
  const auto part = [&](std::size_t index) { return index < messages.size() ? messages[index] : std::string_view(); };
  if (const auto page = parsed(part(0)); page && page->is_array()) {
    for (const auto& element : page->get_array()) {
      (void)unlock_docs::read_gecko_market(element);
    }
  }
  if (const auto details = parsed(part(1))) {
    const auto links = unlock_docs::details_links(*details);
    if (links.size() > unlock_docs::max_coin_links) {
      __builtin_trap();
    }
    for (const auto& link : links) {
      if (!link.starts_with("http")) {
        __builtin_trap();
      }
    }
  }
  if (const auto review = parsed(part(2))) {
    (void)unlock_docs::read_review(*review);
  }
  return 0;
}
