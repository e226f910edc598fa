/*
 * Turns Binance's order-book answers and stream frames into the shared depth types and fetches the
 * snapshot over REST. The snapshot and the stream event use different member names but share
 * read_depth_levels for their two sides. The two readers differ in strictness: a snapshot comes
 * out of any answer, with empty sides if need be, while a frame that is not a depth update gives
 * none.
 */
#include "adapters/depth_feed.hpp"

#include <system_error>

#include <boost/json/parse.hpp>

#include "adapters/binance/binance_stream.hpp"
#include "adapters/binance/binance_urls.hpp"
#include "readers/lenient_json.hpp"

namespace kestrune::adapters {
namespace {

// Lives at namespace scope so that member can return a reference to it when a key is absent.
const boost::json::value no_levels;

// The result points into object or at no_levels, so it must not outlive object.
const boost::json::value& member(const boost::json::object& object, std::string_view key) {
  const auto* found = object.if_contains(key);
  return found != nullptr ? *found : no_levels;
}

double element_or_zero(const boost::json::array& pair, std::size_t index) {
  return index < pair.size() ? readers::json_f64(pair[index]) : 0.0;
}

}  // namespace

// A malformed element still takes its place as price 0 and quantity 0, which keeps one level per
// list element: [7, []] gives two levels of zeros. A value that is no list gives no levels.
DepthLevels read_depth_levels(const boost::json::value& levels) {
  DepthLevels read;
  const auto* list = levels.if_array();
  if (list == nullptr) {
    return read;
  }
  read.reserve(list->size());
  for (const auto& element : *list) {
    const auto* pair = element.if_array();
    read.push_back({.price = pair != nullptr ? element_or_zero(*pair, 0) : 0.0,
                    .quantity = pair != nullptr ? element_or_zero(*pair, 1) : 0.0});
  }
  return read;
}

DepthSnapshot read_depth_snapshot(const boost::json::value& answer) {
  DepthSnapshot snapshot{.last_update_id = readers::json_i64(answer, "lastUpdateId")};
  if (const auto* object = answer.if_object()) {
    snapshot.bids = read_depth_levels(member(*object, "bids"));
    snapshot.asks = read_depth_levels(member(*object, "asks"));
  }
  return snapshot;
}

std::optional<DepthEvent> read_depth_event(std::string_view frame) {
  std::error_code parse_error;
  // With an error code passed in, a syntax error is reported through parse_error instead of being
  // thrown.
  const auto root = boost::json::parse(frame, parse_error);
  if (parse_error || !root.is_object()) {
    return std::nullopt;
  }
  // The event is looked for under "data", so a bare event without that wrapper gives none.
  const auto* event = root.get_object().if_contains("data");
  if (event == nullptr || !event->is_object()) {
    return std::nullopt;
  }
  const auto& data = event->get_object();
  const auto* type = data.if_contains("e");
  if (type == nullptr || !type->is_string() || type->get_string() != "depthUpdate") {
    return std::nullopt;
  }
  return DepthEvent{.first_id = readers::json_i64(*event, "U"),
                    .final_id = readers::json_i64(*event, "u"),
                    .previous_final_id = readers::json_i64(*event, "pu"),
                    .bids = read_depth_levels(member(data, "b")),
                    .asks = read_depth_levels(member(data, "a"))};
}

std::string depth_stream_url(std::string_view symbol) { return binance_depth_stream_url(symbol); }

// The coroutine owns its copy of symbol, while rest is a reference that must outlive the call. A
// failed request passes its error on; a successful answer of the wrong shape becomes a snapshot
// with empty sides, not an error.
VenueCall<DepthSnapshot> depth_snapshot(RestSource& rest, std::string symbol) {
  auto answer = co_await rest.get(types::VenueId::binance, binance_depth_snapshot_url(symbol), depth_snapshot_weight);
  if (!answer) {
    co_return std::unexpected(std::move(answer.error()));
  }
  co_return read_depth_snapshot(*answer);
}

}  // namespace kestrune::adapters
