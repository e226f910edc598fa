/*
 * Sets up a deal session and parses its frames. Rows are collected in contracts as "data" is met,
 * while the channel and contract name are noted on the side; after the last member the frame is
 * either accepted, giving its rows their symbol and base size, or withdrawn in full. This delay is
 * needed because "data" may come before the members that say what it belongs to.
 */
#include "adapters/tier2/mexc_stream.hpp"

#include <boost/json/object.hpp>

#include "adapters/ws/frame_trades.hpp"
#include "adapters/ws/ondemand_frame.hpp"
#include "adapters/ws/ondemand_read.hpp"
#include "net/endpoints.hpp"
#include "types/json_write.hpp"

namespace kestrune::adapters {
namespace {

namespace ondemand = simdjson::ondemand;

// One deal as read off the wire, in contracts; false only when it is not well-formed JSON.
bool read_deal(ondemand::object& row, bool spot, std::vector<types::Trade>& trades) {
  // The symbol stays unset here, since the contract's name sits outside the row; the parser fills
  // it in.
  types::Trade trade{.spot = spot, .venue = types::VenueId::mexc};
  // Zero is no valid side code, so a row without "T" adds no trade.
  std::int64_t code = 0;
  const bool whole = for_each_member(row, [&](ondemand::raw_json_string key, ondemand::value& value) {
    if (key == "T") {
      code = ondemand_i64(value);
    } else if (key == "p") {
      trade.px = ondemand_f64(value);
    } else if (key == "v") {
      trade.sz = ondemand_f64(value);
    } else if (key == "t") {
      trade.ts = ondemand_i64(value);
    }
    return true;
  });
  // The push waits for the end of the row, so a row that breaks off midway leaves nothing behind.
  if (whole && (code == 1 || code == 2)) {
    trade.side = static_cast<std::uint8_t>(code - 1);
    trades.push_back(std::move(trade));
  }
  return whole;
}

}  // namespace

std::vector<std::string> mexc_subscribe_texts(const StreamInstruments& instruments) {
  std::vector<std::string> texts;
  for (const auto& [name, instrument] : instruments) {
    texts.push_back(types::write_json(boost::json::object{{"method", "sub.deal"}, {"param", {{"symbol", name}}}}));
  }
  return texts;
}

WsStreamConfig mexc_stream_config(const StreamInstruments& instruments) {
  WsStreamConfig config;
  config.url = std::string(net::endpoint_base(net::Endpoint::mexc_contract_ws)) + "/edge";
  config.subscribe = mexc_subscribe_texts(instruments);
  config.ping = WsPing{mexc_ping_interval, std::string(mexc_ping_text)};
  config.idle = mexc_idle;
  return config;
}

FrameParser mexc_frame_parser(StreamInstruments instruments) {
  // The name is a string kept between frames, so its storage can be reused.
  return [instruments = std::move(instruments), reader = OndemandFrame(), name = std::string()](
             const net::WsFrame& frame, bool spot, ParsedFrame& out) mutable {
    if (frame.kind != net::WsFrameKind::text) {
      return;
    }
    bool deals = false;
    // Without this, a frame that has no "symbol" would be booked under the previous frame's
    // contract.
    name.clear();
    FrameTrades trades(out.trades);
    const bool whole = reader.read_object(frame.payload, [&](ondemand::raw_json_string key, ondemand::value& value) {
      if (key == "channel") {
        deals = ondemand_text(value) == "push.deal";
      } else if (key == "symbol") {
        name.assign(ondemand_text(value).value_or(std::string_view{}));
      } else if (key == "data") {
        trades.restart();
        ondemand::object single;
        // One deal may come as a bare object, so that form is tried first; otherwise the value is
        // walked as a list of rows.
        if (value.get_object().get(single) == simdjson::SUCCESS) {
          return read_deal(single, spot, trades.rows());
        }
        return for_each_object_in(value, [&](ondemand::object& row) { return read_deal(row, spot, trades.rows()); });
      }
      return true;
    });
    const auto instrument = instruments.find(name);
    // One malformed row rejects the whole frame, including good rows read before it.
    if (!whole || !deals || instrument == instruments.end()) {
      trades.restart();
      return;
    }
    // One frame concerns one contract, so all its rows share an entry: deals of 10 and 3 contracts
    // at 0.01 become 0.1 and 0.03.
    for (auto& trade : trades.added()) {
      trade.symbol = instrument->second.symbol;
      trade.sz *= instrument->second.contract_size;
    }
  };
}

}  // namespace kestrune::adapters
