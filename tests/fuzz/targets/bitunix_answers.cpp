// A Bitunix answer through the envelope check and, when its "data" is an array, the kline reader: only an
// object with a non-zero integer code fails, with its msg; a page reads whole, in order and with no taker
// volumes or trades, or fails with the error of its first element that does not read, every one before it read.
#include <boost/json/parse.hpp>

#include "bt/bitunix/bitunix_envelope.hpp"
#include "bt/bitunix/bitunix_klines.hpp"
#include "fuzz/fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kestrune::fuzz::check;
  boost::system::error_code error;
  const auto answer = boost::json::parse(std::string_view(reinterpret_cast<const char*>(data), size), error);
  if (error) {
    return 0;
  }
  const auto* envelope = answer.if_object();
  const auto* code = envelope != nullptr ? envelope->if_contains("code") : nullptr;
  const bool refused = code != nullptr && code->is_int64() && code->get_int64() != 0;
  const auto checked = kestrune::bt::check_bitunix_envelope(answer);
  check(checked.has_value() != refused);
  if (!checked) {
    check(checked.error().starts_with("Bitunix error: "));
  }
  const auto* page = envelope != nullptr ? envelope->if_contains("data") : nullptr;
  if (page == nullptr || !page->is_array()) {
    return 0;
  }
  const auto& elements = page->get_array();
  const auto candles = kestrune::bt::collect_bitunix_klines(elements);
  std::size_t index = 0;
  for (; index < elements.size(); ++index) {
    const auto one = kestrune::bt::parse_bitunix_kline(elements[index]);
    if (!one) {
      check(!candles && candles.error() == one.error());
      check(one.error() == "bad time" || one.error() == "bad number");
      return 0;
    }
    check(elements[index].at("time").is_string() || elements[index].at("time").is_int64());
    check(one->taker_buy_base == 0 && one->taker_buy_quote == 0 && one->trades == 0);
    check(candles.has_value() && (*candles)[index] == *one);
  }
  check(candles && candles->size() == elements.size());
  return 0;
}
