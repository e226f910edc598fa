/*
 * Supplies the two parts a WebSocket session needs for OKX trades: its configuration and the
 * function that reads each frame. The instrument table given to the parser must be keyed by the
 * same ids that the subscribe arguments carry, because pushes are matched back by that text. Rows
 * are parsed straight into the frame's output and taken out again when the frame proves unusable.
 */
#include "adapters/okx/okx_stream.hpp"

#include <boost/json/object.hpp>

#include "adapters/okx/okx_rows.hpp"
#include "adapters/ws/frame_trades.hpp"
#include "adapters/ws/ondemand_frame.hpp"
#include "adapters/ws/ondemand_read.hpp"
#include "adapters/ws/ondemand_trade_row.hpp"
#include "adapters/ws/push_arg.hpp"
#include "adapters/ws/subscribe_texts.hpp"
#include "net/endpoints.hpp"
#include "types/symbols.hpp"

namespace kestrune::adapters {
namespace {

namespace ondemand = simdjson::ondemand;

constexpr std::string_view pong_text = "pong";

}  // namespace

boost::json::array okx_subscribe_args(const std::vector<std::string>& symbols, bool spot) {
  boost::json::array args;
  for (const auto& symbol : symbols) {
    args.push_back(boost::json::object{{"channel", "trades"}, {"instId", types::okx_inst_id(symbol, spot)}});
  }
  return args;
}

WsStreamConfig okx_stream_config(bool spot, const std::vector<std::string>& symbols) {
  WsStreamConfig config;
  config.url = std::string(net::endpoint_base(net::Endpoint::okx_ws)) + "/ws/v5/public";
  config.subscribe = op_subscribe_texts(okx_subscribe_args(symbols, spot), okx_subscribe_group);
  config.ping = WsPing{okx_ping_interval, std::string(okx_ping_text)};
  config.idle = okx_idle;
  return config;
}

FrameParser okx_frame_parser(StreamInstruments instruments) {
  // The reader and inst_id live in the closure and are reused from frame to frame, so one parser
  // serves one session, one frame at a time.
  return [instruments = std::move(instruments), reader = OndemandFrame(), inst_id = std::string()](
             const net::WsFrame& frame, bool spot, ParsedFrame& out) mutable {
    // The reply to the ping is bare text, not JSON, so it is turned away before the reader.
    if (frame.kind != net::WsFrameKind::text || frame.payload == pong_text) {
      return;
    }
    // Starts false for each frame, while inst_id may still hold the previous frame's id; a frame
    // without "arg" is therefore refused by this flag.
    bool trades_channel = false;
    FrameTrades trades(out.trades);
    const bool whole = reader.read_object(frame.payload, [&](ondemand::raw_json_string key, ondemand::value& value) {
      if (key == "arg") {
        return read_push_arg(value, "trades", trades_channel, inst_id);
      }
      if (key == "data") {
        // If "data" appears twice, the later one replaces the rows of the earlier.
        trades.restart();
        return for_each_object_in(value, [&](ondemand::object& row) {
          // Sizes stay in contracts until the instrument is known.
          return read_word_side_row(row, okx_trade_keys, {.spot = spot, .venue = types::VenueId::okx}, trades.rows());
        });
      }
      return true;
    });
    // Looked up only after the whole object is read, since "data" may come before "arg".
    const auto instrument = instruments.find(inst_id);
    if (!whole || !trades_channel || instrument == instruments.end()) {
      trades.restart();
      return;
    }
    for (auto& trade : trades.added()) {
      trade.symbol = instrument->second.symbol;
      trade.sz *= instrument->second.contract_size;
    }
  };
}

}  // namespace kestrune::adapters
