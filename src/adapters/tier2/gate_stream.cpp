/*
 * Subscribes to Gate's trade channels and turns the pushed frames into trades by the same rules as
 * the REST rows. Each row is first copied into a GateRow, because members can come in any order
 * and the on-demand parser passes over them once. Channel, event and instrument are judged after
 * the whole frame has been read, and trade_of then applies the market's rules. Only finished
 * trades reach the output, so a refused frame leaves nothing to undo. The instrument map, keyed by
 * Gate's names, serves both to subscribe and to look up rows.
 */
#include "adapters/tier2/gate_stream.hpp"

#include <cmath>
#include <optional>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "adapters/tier2/gate_rows.hpp"
#include "adapters/ws/ondemand_frame.hpp"
#include "adapters/ws/ondemand_read.hpp"
#include "adapters/ws/ondemand_trade_row.hpp"
#include "net/endpoints.hpp"
#include "readers/lenient_json.hpp"
#include "types/checked_math.hpp"
#include "types/json_write.hpp"

namespace kestrune::adapters {
namespace {

namespace ondemand = simdjson::ondemand;

// Both markets' stream rows name the trade "id".
constexpr std::string_view id_key = trade_identity(types::VenueId::gate, false).stream;
// read_row tests a single id key for both markets, so the build must stop if the two ever differ.
static_assert(trade_identity(types::VenueId::gate, true).stream == id_key);

// The subscription and the parser's channel test both take the name from here, so they cannot
// drift apart.
std::string_view trades_channel(bool spot) {
  return spot ? "spot.trades" : "futures.trades";
}

// One row as read off the wire, before its instrument is known.
struct GateRow {
  std::string name;  // "contract", else "currency_pair"
  // Makes "contract" win in either order: a later "currency_pair" is ignored, and a later
  // "contract" overwrites.
  bool has_contract = false;
  // Needed for spot only; futures take the side from the sign of signed_size.
  std::optional<std::uint8_t> side;
  std::optional<double> signed_size;  // futures "size": a number or a decimal text
  // The spot size, used as it stands, with no multiplier.
  double amount = 0;
  double price = 0;
  std::optional<double> time_ms;  // "create_time_ms", when present and not null
  // "create_time" in seconds, used for futures when time_ms is empty.
  std::int64_t time_s = 0;
  std::int64_t id = 0;
};

std::optional<double> ondemand_signed_size(ondemand::value& value) {
  ondemand::json_type type{};
  // Asking for the type does not consume the value, so it can still be read once below.
  if (value.type().get(type) != simdjson::SUCCESS) {
    return std::nullopt;
  }
  if (type == ondemand::json_type::string) {
    // A text that cannot be read is replaced by "x", which is no decimal, and so goes the way of
    // any other malformed size.
    return readers::parse_decimal_f64(ondemand_text(value).value_or(std::string_view{"x"}));
  }
  if (type == ondemand::json_type::number) {
    return ondemand_f64(value);
  }
  return std::nullopt;
}

bool read_row(ondemand::object& object, GateRow& row) {
  // Starts from defaults, so a member this row lacks cannot keep a value from an earlier use of
  // the buffer.
  row = GateRow{};
  return for_each_member(object, [&](ondemand::raw_json_string key, ondemand::value& value) {
    if (key == "contract") {
      if (const auto name = ondemand_text(value)) {
        // Copied because the name is looked up only after the whole frame has been read, when the
        // parser's view may no longer hold.
        row.name.assign(*name);
        row.has_contract = true;
      }
    } else if (key == "currency_pair") {
      if (const auto name = ondemand_text(value); name && !row.has_contract) {
        row.name.assign(*name);
      }
    } else if (key == "side") {
      row.side = ondemand_side(value, "buy", "sell");
    } else if (key == "size") {
      row.signed_size = ondemand_signed_size(value);
    } else if (key == "amount") {
      row.amount = ondemand_f64(value);
    } else if (key == "price") {
      row.price = ondemand_f64(value);
    } else if (key == "create_time_ms") {
      bool null = false;
      // A null counts as absent; read as a number it would fill time_ms and block the fallback to
      // "create_time".
      if (value.is_null().get(null) == simdjson::SUCCESS && null) {
        row.time_ms.reset();
      } else {
        row.time_ms = ondemand_f64(value);
      }
    } else if (key == "create_time") {
      row.time_s = ondemand_i64(value);
    } else if (key == id_key) {
      row.id = ondemand_trade_id(value, TradeIdKind::integer);
    }
    return true;
  });
}

// The row as a trade of the market, as gate_spot_trade_row and gate_futures_trade_row read it.
std::optional<types::Trade> trade_of(const GateRow& row, bool spot, const StreamInstrument& instrument) {
  types::Trade trade{.symbol = instrument.symbol, .px = row.price, .id = row.id, .spot = spot, .venue = types::VenueId::gate};
  if (spot) {
    if (!row.side) {
      return std::nullopt;
    }
    trade.side = *row.side;
    trade.sz = row.amount;
    // Spot has no fallback to "create_time": without "create_time_ms" the time is 0.
    trade.ts = types::saturating_cast<std::int64_t>(row.time_ms.value_or(0));
    return trade;
  }
  if (!row.signed_size || *row.signed_size == 0 || !std::isfinite(*row.signed_size)) {
    return std::nullopt;
  }
  trade.side = *row.signed_size > 0 ? 0 : 1;
  // A size of 25 with a contract_size of 0.01 gives side 0 and sz 0.25.
  trade.sz = std::fabs(*row.signed_size) * instrument.contract_size;
  trade.ts = row.time_ms ? types::saturating_cast<std::int64_t>(*row.time_ms) : types::sat_mul(row.time_s, 1000);
  return trade;
}

}  // namespace

std::string gate_subscribe_text(std::string_view channel, std::string_view contract, std::int64_t now_ms) {
  // Milliseconds are cut to whole seconds: 1,700,000,000,999 is sent as 1,700,000,000.
  return types::write_json(boost::json::object{{"channel", channel},
                                               {"event", "subscribe"},
                                               {"payload", boost::json::array{contract}},
                                               {"time", now_ms / 1000}});
}

WsStreamConfig gate_stream_config(bool spot, const StreamInstruments& instruments, std::int64_t now_ms) {
  WsStreamConfig config;
  config.url = spot ? std::string(net::endpoint_base(net::Endpoint::gate_spot_ws)) + "/ws/v4/"
                    : std::string(net::endpoint_base(net::Endpoint::gate_futures_ws)) + "/v4/ws/usdt";
  for (const auto& [name, instrument] : instruments) {
    config.subscribe.push_back(gate_subscribe_text(trades_channel(spot), name, now_ms));
  }
  // The ping text is built once, ahead of its use, so its time is a fixed 0 and not a clock
  // reading.
  config.ping = WsPing{gate_ping_interval,
                       types::write_json(boost::json::object{{"channel", spot ? "spot.ping" : "futures.ping"}, {"time", 0}})};
  config.idle = gate_idle;
  return config;
}

FrameParser gate_frame_parser(StreamInstruments instruments) {
  return [instruments = std::move(instruments), reader = OndemandFrame(), rows = std::vector<GateRow>()](
             const net::WsFrame& frame, bool spot, ParsedFrame& out) mutable {
    if (frame.kind != net::WsFrameKind::text) {
      return;
    }
    bool channel = false;
    bool update = false;
    // Cleared on entry because the buffer outlives the call and still holds the last frame's rows.
    rows.clear();
    const auto read_one = [&](ondemand::object& object) {
      rows.emplace_back();
      return read_row(object, rows.back());
    };
    const bool whole = reader.read_object(frame.payload, [&](ondemand::raw_json_string key, ondemand::value& value) {
      if (key == "channel") {
        channel = ondemand_text(value) == trades_channel(spot);
      } else if (key == "event") {
        update = ondemand_text(value) == "update";
      } else if (key == "result") {
        // A repeated "result" replaces the earlier rows.
        rows.clear();
        ondemand::object single;
        // "result" may be one row or a list; when it is no object, the same value is still there
        // to be read as a list.
        if (value.get_object().get(single) == simdjson::SUCCESS) {
          return read_one(single);
        }
        return for_each_object_in(value, read_one);
      }
      return true;
    });
    if (!whole || !channel || !update) {
      return;
    }
    for (const auto& row : rows) {
      const auto instrument = instruments.find(row.name);
      // An unknown name drops this row alone; the other rows of the frame still count.
      if (instrument == instruments.end()) {
        continue;
      }
      if (auto trade = trade_of(row, spot, instrument->second)) {
        out.trades.push_back(std::move(*trade));
      }
    }
  };
}

}  // namespace kestrune::adapters
