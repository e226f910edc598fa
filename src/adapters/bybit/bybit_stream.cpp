/*
 * Builds the subscribe requests and connection settings of the trade stream, and the function that
 * turns each text frame into trades. The topic text made by topic_of is both what is asked for and
 * what a frame is matched by, so the two stay in step. A frame is read in one pass: read_row
 * collects trades that have no name yet, and the instrument found by the topic gives them its
 * symbol once the frame has been read to its end. "topic" and "data" may therefore come in either
 * order.
 */
#include "adapters/bybit/bybit_stream.hpp"

#include <optional>

#include <boost/json/array.hpp>

#include "adapters/ws/frame_trades.hpp"
#include "adapters/ws/ondemand_frame.hpp"
#include "adapters/ws/ondemand_read.hpp"
#include "adapters/ws/ondemand_trade_row.hpp"
#include "adapters/ws/subscribe_texts.hpp"
#include "net/endpoints.hpp"

namespace kestrune::adapters {
namespace {

namespace ondemand = simdjson::ondemand;

constexpr std::string_view trade_topic = "publicTrade";

// One row of a trade push; false only when the row is not well-formed JSON.
bool read_row(ondemand::object& row, bool spot, std::vector<types::Trade>& trades) {
  types::Trade trade{.spot = spot, .venue = types::VenueId::bybit};
  std::optional<std::uint8_t> side;
  bool has_symbol = false;
  const bool whole = for_each_member(row, [&](ondemand::raw_json_string key, ondemand::value& value) {
    if (key == "S") {
      side = ondemand_side(value, "Buy", "Sell");
    } else if (key == "s") {
      has_symbol = ondemand_text(value).has_value();  // the name comes from the topic's instrument
    } else if (key == "p") {
      trade.px = ondemand_f64(value);
    } else if (key == "v") {
      trade.sz = ondemand_f64(value);
    } else if (key == "T") {
      trade.ts = ondemand_i64(value);
    } else if (key == trade_identity(types::VenueId::bybit, spot).stream) {
      trade.id = ondemand_trade_id(value, TradeIdKind::text);
    }
    return true;
  });
  // A row without an exact side or a text symbol is skipped, yet the result stays true so that the
  // rows after it are still read. Only broken JSON gives false.
  if (whole && side && has_symbol) {
    trade.side = *side;
    trades.push_back(std::move(trade));
  }
  return whole;
}

std::string topic_of(std::string_view symbol) {
  return std::string(trade_topic) + "." + std::string(symbol);
}

}  // namespace

std::vector<std::string> bybit_subscribe_texts(const std::vector<std::string>& symbols) {
  boost::json::array topics;
  for (const auto& symbol : symbols) {
    topics.emplace_back(topic_of(symbol));
  }
  return op_subscribe_texts(topics, bybit_subscribe_group);
}

WsStreamConfig bybit_stream_config(bool spot, const std::vector<std::string>& symbols) {
  WsStreamConfig config;
  config.url = std::string(net::endpoint_base(net::Endpoint::bybit_ws)) + (spot ? "/v5/public/spot" : "/v5/public/linear");
  config.subscribe = bybit_subscribe_texts(symbols);
  config.ping = WsPing{bybit_ping_interval, std::string(bybit_ping_text)};
  config.idle = bybit_idle;
  return config;
}

FrameParser bybit_frame_parser(const StreamInstruments& instruments) {
  // The map and the reader live in the closure and are kept from frame to frame; reading changes
  // the reader, hence mutable.
  return [topics = by_channel(instruments, topic_of), reader = OndemandFrame()](const net::WsFrame& frame,
                                                                                bool spot, ParsedFrame& out) mutable {
    if (frame.kind != net::WsFrameKind::text) {
      return;
    }
    const StreamInstrument* instrument = nullptr;
    FrameTrades trades(out.trades);
    const bool whole = reader.read_object(frame.payload, [&](ondemand::raw_json_string key, ondemand::value& value) {
      if (key == "topic") {
        const auto known = topics.find(ondemand_text(value).value_or(std::string_view{}));
        // The pointer leads into the closure's own map, so it stays valid until the symbol is
        // copied below. An unknown topic sets it back to null.
        instrument = known == topics.end() ? nullptr : &known->second;
      } else if (key == "data") {
        trades.restart();
        return for_each_object_in(value, [&](ondemand::object& row) { return read_row(row, spot, trades.rows()); });
      }
      return true;
    });
    // Trades already collected are taken back here, because broken JSON or an unknown topic may
    // show only after "data" has been read.
    if (!whole || instrument == nullptr) {
      trades.restart();
      return;
    }
    for (auto& trade : trades.added()) {
      trade.symbol = instrument->symbol;
    }
  };
}

}  // namespace kestrune::adapters
