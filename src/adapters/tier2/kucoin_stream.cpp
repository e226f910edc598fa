/*
 * Works out where a session connects, writes its subscribe messages and turns its text frames into
 * trades. The same two topic builders serve the subscribe messages and the parser's lookup table,
 * so an incoming topic is matched against exactly what was asked for. While a frame is read, a row
 * holds its size in contracts and has no symbol. Both are settled only once the whole frame has
 * been read, because the members of a JSON object may come in any order.
 */
#include "adapters/tier2/kucoin_stream.hpp"

#include <algorithm>

#include <boost/json/object.hpp>
#include <fmt/format.h>

#include "adapters/json_rows.hpp"
#include "adapters/tier2/kucoin_rows.hpp"
#include "adapters/url_component.hpp"
#include "adapters/ws/frame_trades.hpp"
#include "adapters/ws/ondemand_frame.hpp"
#include "adapters/ws/ondemand_read.hpp"
#include "adapters/ws/ondemand_trade_row.hpp"
#include "readers/lenient_json.hpp"
#include "types/json_write.hpp"

namespace kestrune::adapters {
namespace {

namespace ondemand = simdjson::ondemand;

constexpr std::int64_t least_ping_interval_ms = 10'000;
// Pings go out this much before the server's interval ends, so a late one still arrives in time.
constexpr std::int64_t ping_margin_ms = 2'000;

// A missing or non-string member gives an empty view, which kucoin_server treats as absent.
// Otherwise the view points into the JSON value's own string, so it must not outlive that value.
std::string_view text_at(const boost::json::value& object, std::string_view key) {
  const auto& value = member_at(object, key);
  return value.is_string() ? std::string_view(value.get_string()) : std::string_view{};
}

std::string spot_topic(std::string_view native) {
  return "/market/match:" + std::string(native);
}

std::string futures_topic(std::string_view native) {
  return "/contractMarket/execution:" + std::string(native);
}

// The row of "data"; false only when "data" is not well-formed JSON.
bool read_data(ondemand::value& value, bool spot, std::vector<types::Trade>& trades) {
  ondemand::object data;
  if (value.get_object().get(data) != simdjson::SUCCESS) {
    // A "data" that is no object adds no row but does not count as malformed; the parser then
    // drops the frame because nothing was added.
    return true;
  }
  types::Trade trade{.spot = spot, .venue = types::VenueId::kucoin};
  const auto& keys = spot ? kucoin_spot_trade_keys : kucoin_futures_trade_keys;
  std::optional<std::uint8_t> side;
  const bool whole = for_each_member(data, [&](ondemand::raw_json_string key, ondemand::value member) {
    read_word_side_member(key, member, keys, trade, side);
    return true;
  });
  // A row whose side was not read gives no trade, yet the frame still counts as well-formed.
  if (whole && side) {
    trade.side = *side;
    trades.push_back(std::move(trade));
  }
  return whole;
}

}  // namespace

std::expected<KucoinServer, std::string> kucoin_server(const boost::json::value& answer, std::int64_t now_ms) {
  const auto& data = member_at(answer, "data");
  const auto token = text_at(data, "token");
  const auto& server = first_row_at(data, {"instanceServers"});
  const auto endpoint = text_at(server, "endpoint");
  if (token.empty()) {
    return std::unexpected(std::string("kucoin: no token in the connection answer"));
  }
  if (endpoint.empty()) {
    return std::unexpected(std::string("kucoin: no WebSocket endpoint in the connection answer"));
  }
  if (!endpoint.starts_with("wss://")) {
    return std::unexpected(fmt::format("kucoin: WebSocket endpoint '{}' is not wss://", endpoint));
  }
  // The floor is applied before the margin, so the result cannot fall below 8 s: an interval of
  // 18000 gives 16000, while a missing one reads as 0, is raised to 10000 and gives 8000.
  const auto ping_ms = std::max(readers::json_i64(server, "pingInterval"), least_ping_interval_ms) - ping_margin_ms;
  return KucoinServer{.url = fmt::format("{}?token={}&connectId=kbw{}", endpoint, url_component(token), now_ms),
                      .ping_interval = std::chrono::milliseconds(ping_ms)};
}

std::vector<std::string> kucoin_subscribe_texts(bool spot, const StreamInstruments& instruments) {
  std::vector<std::string> texts;
  std::int64_t id = 0;
  for (const auto& [name, instrument] : instruments) {
    texts.push_back(types::write_json(
        boost::json::object{{"id", ++id},
                            {"privateChannel", false},
                            {"response", true},
                            {"topic", spot ? spot_topic(name) : futures_topic(name)},
                            {"type", "subscribe"}}));
  }
  return texts;
}

FrameParser kucoin_frame_parser(bool spot_session, const StreamInstruments& instruments) {
  // The table and the reader belong to the closure and last from frame to frame, so the instrument
  // pointer taken below stays valid for the whole call.
  return [topics = by_channel(instruments, spot_session ? spot_topic : futures_topic), reader = OndemandFrame()](
             const net::WsFrame& frame, bool spot, ParsedFrame& out) mutable {
    if (frame.kind != net::WsFrameKind::text) {
      return;
    }
    bool message = false;
    const StreamInstrument* instrument = nullptr;
    FrameTrades trades(out.trades);
    const bool whole = reader.read_object(frame.payload, [&](ondemand::raw_json_string key, ondemand::value& value) {
      if (key == "type") {
        message = ondemand_text(value) == "message";
      } else if (key == "topic") {
        // A topic that is not text becomes an empty view, which matches no entry since each topic
        // starts with a fixed prefix.
        const auto known = topics.find(ondemand_text(value).value_or(std::string_view{}));
        instrument = known == topics.end() ? nullptr : &known->second;
      } else if (key == "data") {
        // Should "data" appear twice, the earlier row is dropped, which keeps the frame at one row
        // at most.
        trades.restart();
        return read_data(value, spot, trades.rows());
      }
      return true;
    });
    // The row may already be in the output by the time the type or topic proves wrong, so it has
    // to be taken back here.
    if (!whole || !message || instrument == nullptr || trades.added().empty()) {
      trades.restart();
      return;
    }
    // The first row is the only one, as read_data adds at most one. A size of 5 contracts at 0.001
    // each becomes 0.005 base units.
    auto& trade = trades.added().front();
    trade.symbol = instrument->symbol;
    trade.sz *= instrument->contract_size;
  };
}

}  // namespace kestrune::adapters
