/*
 * Builds the connection settings for Bitget's live trades and the function that turns pushed
 * frames into trades. The parser goes through a frame's members in whatever order they come,
 * writing rows straight to the output while it notes channel, action and instrument. Only after
 * the last member does it either name the rows' symbol or take them all back.
 */
#include "adapters/tier2/bitget_stream.hpp"

#include <boost/json/object.hpp>

#include "adapters/tier2/bitget_rows.hpp"
#include "adapters/ws/frame_trades.hpp"
#include "adapters/ws/ondemand_frame.hpp"
#include "adapters/ws/ondemand_read.hpp"
#include "adapters/ws/ondemand_trade_row.hpp"
#include "adapters/ws/push_arg.hpp"
#include "adapters/ws/subscribe_texts.hpp"
#include "net/endpoints.hpp"

namespace kestrune::adapters {

namespace ondemand = simdjson::ondemand;

boost::json::array bitget_subscribe_args(const std::vector<std::string>& symbols, bool spot) {
  boost::json::array args;
  for (const auto& symbol : symbols) {
    args.push_back(
        boost::json::object{{"channel", "trade"}, {"instId", symbol}, {"instType", spot ? "SPOT" : "USDT-FUTURES"}});
  }
  return args;
}

WsStreamConfig bitget_stream_config(bool spot, const std::vector<std::string>& symbols) {
  WsStreamConfig config;
  config.url = std::string(net::endpoint_base(net::Endpoint::bitget_ws)) + "/v2/ws/public";
  // 120 symbols make three texts, of 50, 50 and 20 arguments.
  config.subscribe = op_subscribe_texts(bitget_subscribe_args(symbols, spot), bitget_subscribe_group);
  config.ping = WsPing{bitget_ping_interval, std::string(bitget_ping_text)};
  config.idle = bitget_idle;
  return config;
}

FrameParser bitget_frame_parser(StreamInstruments instruments) {
  // The reader and inst_id are kept from frame to frame, so one parser must not run on two frames
  // at once. A frame without "arg" can leave the earlier name in inst_id, but trade_channel starts
  // false each time and such a frame is refused.
  return [instruments = std::move(instruments), reader = OndemandFrame(), inst_id = std::string()](
             const net::WsFrame& frame, bool spot, ParsedFrame& out) mutable {
    if (frame.kind != net::WsFrameKind::text) {
      return;
    }
    bool trade_channel = false;
    bool update = false;
    FrameTrades trades(out.trades);
    const bool whole = reader.read_object(frame.payload, [&](ondemand::raw_json_string key, ondemand::value& value) {
      if (key == "arg") {
        return read_push_arg(value, "trade", trade_channel, inst_id);
      }
      if (key == "action") {
        update = ondemand_text(value) == "update";
      } else if (key == "data") {
        // A repeated "data" replaces the rows of the first instead of adding to them.
        trades.restart();
        return for_each_object_in(value, [&](ondemand::object& row) {
          return read_word_side_row(row, bitget_trade_keys, {.spot = spot, .venue = types::VenueId::bitget},
                                    trades.rows());
        });
      }
      return true;
    });
    // Looked up only now because "arg" may come after "data"; for the same reason the rows were
    // read without a symbol.
    const auto instrument = instruments.find(inst_id);
    if (!whole || !trade_channel || !update || instrument == instruments.end()) {
      // The rows already stand in out.trades by this point, so a refused or broken frame has to
      // remove its own.
      trades.restart();
      return;
    }
    for (auto& trade : trades.added()) {
      trade.symbol = instrument->second.symbol;
    }
  };
}

}  // namespace kestrune::adapters
