// A journalled trade's stored plan, trade log and session context, parted by 0xff, as the review reads them back:
// whatever they hold, the trade's derived fields stay in range, its markdown report is whole and its JSON
// document reads back as JSON.
#include <cmath>

#include "bt/review/review_markdown.hpp"
#include "bt/review/review_records.hpp"
#include "fuzz/fuzz_input.hpp"
#include "fuzz/fuzz_json.hpp"
#include "types/json_write.hpp"

namespace {

using namespace kestrune::bt;
using kestrune::fuzz::check;
using kestrune::fuzz::parsed_json;

bool non_negative(const std::optional<double>& x) { return !x || std::isnan(*x) || *x >= 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto messages = kestrune::fuzz::split_messages(std::string_view(reinterpret_cast<const char*>(data), size));
  ReviewTrade trade{.id = 1, .plan_ms = 1741944600000, .mode = "shitcoins", .side = "long", .net_r = 0.5,
                    .decision_bars = 3};
  trade.plan = parsed_json(messages[0]).value_or(nullptr);
  trade.events = messages.size() > 1 ? parsed_json(messages[1]).value_or(nullptr) : nullptr;
  trade.context = messages.size() > 2 ? parsed_json(messages[2]) : std::nullopt;

  derive_trade_fields(trade);
  // The weighted figure follows the sign of the shares, which the stored plan may hold below 0.
  check(non_negative(trade.planned_rr1) && non_negative(trade.stop_pct));
  check(!trade.planned_rr1 || trade.stop_pct);
  check(!trade.events.is_array() || trade.manual_closes + trade.sl_moves <= trade.events.as_array().size());

  const std::vector trades{trade};
  const auto markdown = write_review_markdown(trades, {}, 0);
  check(markdown.ends_with("the path after it._\n"));
  check(parsed_json(kestrune::types::write_json(review_json(trades, {}, 0))).has_value());
  return 0;
}
