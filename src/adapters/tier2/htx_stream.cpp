/*
 * Builds the HTX subscription and a frame parser that turns WebSocket messages into trades and
 * pong replies. The parser inflates binary frames, then walks the JSON once, collecting rows, the
 * channel and any ping in whatever order they come. Only when the whole message has been read does
 * it act: it answers a ping, or looks the channel up and completes the rows with that instrument's
 * symbol and size. Buffers are kept between frames, so each message must start by clearing them.
 */
#include "adapters/tier2/htx_stream.hpp"

#include <optional>

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <fmt/format.h>

#include "adapters/ws/ondemand_frame.hpp"
#include "adapters/ws/ondemand_read.hpp"
#include "adapters/ws/ondemand_trade_row.hpp"
#include "net/endpoints.hpp"
#include "net/inflate.hpp"
#include "types/json_write.hpp"

namespace kestrune::adapters {
namespace {

namespace ondemand = simdjson::ondemand;

// One row as read off the wire, before its contract size is known.
struct HtxRow {
  types::Trade trade;
  // Stays empty until a known direction is read, which tells read_row whether to keep the row.
  std::optional<std::uint8_t> side;
  // Base units on spot, contracts on swaps. It is kept unscaled because "ch", which names the
  // instrument, may come after "tick" in the message.
  double amount = 0;
  std::optional<double> quantity;  // when present and not null
};

// A read error counts as not null, so the value then goes on to the number reader.
bool is_null(ondemand::value& value) {
  bool null = false;
  return value.is_null().get(null) == simdjson::SUCCESS && null;
}

bool read_row(ondemand::object& object, bool spot, std::vector<HtxRow>& rows) {
  HtxRow row{.trade = {.spot = spot, .venue = types::VenueId::htx}};
  // The stream's id member can differ from the REST one, so the key comes from the identity
  // table's stream entry.
  const auto id_key = trade_identity(types::VenueId::htx, spot).stream;
  // The on-demand parser moves forward through the text, so each value is read as its key passes
  // and the row is judged only after the last member.
  const bool whole = for_each_member(object, [&](ondemand::raw_json_string key, ondemand::value& value) {
    if (key == "direction") {
      row.side = ondemand_side(value, "buy", "sell");
    } else if (key == "price") {
      row.trade.px = ondemand_f64(value);
    } else if (key == "amount") {
      row.amount = ondemand_f64(value);
    } else if (key == "quantity") {
      row.quantity = is_null(value) ? std::nullopt : std::optional<double>(ondemand_f64(value));
    } else if (key == "ts") {
      row.trade.ts = ondemand_i64(value);
    } else if (key == id_key) {
      row.trade.id = ondemand_trade_id(value, TradeIdKind::integer);
    }
    return true;
  });
  // Two outcomes are kept apart: a row without a side is skipped and reading goes on, while a
  // broken row returns false and so gives up the whole message.
  if (whole && row.side) {
    row.trade.side = *row.side;
    rows.push_back(std::move(row));
  }
  return whole;
}

// "tick"."data", the message's rows.
bool read_tick(ondemand::value& value, bool spot, std::vector<HtxRow>& rows) {
  ondemand::object tick;
  // A tick that is not an object just brings no rows; returning true lets the rest of the message,
  // such as a ping, still be read.
  if (value.get_object().get(tick) != simdjson::SUCCESS) {
    return true;
  }
  return for_each_member(tick, [&](ondemand::raw_json_string key, ondemand::value member) {
    if (key == "data") {
      // Should "data" occur twice, the last one replaces the rows of the first instead of adding
      // to them.
      rows.clear();
      return for_each_object_in(member, [&](ondemand::object& row) { return read_row(row, spot, rows); });
    }
    return true;
  });
}

std::string trade_channel(std::string_view native) {
  return fmt::format("market.{}.trade.detail", native);
}

// {"pong":N} with the ping's own value, read off the whole message: pings are rare, so no hot path.
std::optional<net::WsFrame> pong_for(std::string_view message) {
  boost::system::error_code error;
  // On a parse error the value is null, so if_object gives a null pointer and the check below ends
  // in nullopt.
  const auto value = boost::json::parse(message, error);
  const auto* object = value.if_object();
  const auto* ping = object == nullptr ? nullptr : object->if_contains("ping");
  if (error || ping == nullptr) {
    return std::nullopt;
  }
  // The value is copied whatever its type: {"ping":1700000000000} is answered with
  // {"pong":1700000000000}.
  return net::WsFrame::text(types::write_json(boost::json::object{{"pong", *ping}}));
}

}  // namespace

std::vector<std::string> htx_subscribe_texts(const StreamInstruments& instruments) {
  std::vector<std::string> texts;
  for (const auto& [name, instrument] : instruments) {
    texts.push_back(types::write_json(boost::json::object{{"id", name}, {"sub", trade_channel(name)}}));
  }
  return texts;
}

WsStreamConfig htx_stream_config(bool spot, const StreamInstruments& instruments) {
  WsStreamConfig config;
  config.url = spot ? std::string(net::endpoint_base(net::Endpoint::htx_spot_ws)) + "/ws"
                    : std::string(net::endpoint_base(net::Endpoint::htx_swap_ws)) + "/linear-swap-ws";
  config.subscribe = htx_subscribe_texts(instruments);
  config.idle = htx_idle;
  return config;
}

FrameParser htx_frame_parser(const StreamInstruments& instruments) {
  // The channel table is built once per session. The reader, rows and channel are reused from
  // frame to frame, so one parser must not handle two frames at the same time.
  return [channels = by_channel(instruments, trade_channel), reader = OndemandFrame(), rows = std::vector<HtxRow>(),
          channel = std::string()](const net::WsFrame& frame, bool spot, ParsedFrame& out) mutable {
    // Owns the inflated bytes that message views, so it has to live until the frame is done.
    std::string inflated;
    std::string_view message = frame.payload;
    if (frame.kind == net::WsFrameKind::binary) {
      auto bytes = net::inflate_payload(frame.payload, net::Compression::gzip);
      if (!bytes) {
        return;
      }
      inflated = std::move(*bytes);
      // The view is taken after the move: a short string keeps its characters inside the object,
      // and a view of the old one would dangle.
      message = inflated;
    } else if (frame.kind != net::WsFrameKind::text) {
      return;
    }
    bool ping = false;
    // Without clearing, a message lacking "ch" or "tick" would be read with the previous message's
    // channel or rows.
    rows.clear();
    channel.clear();
    const bool whole = reader.read_object(message, [&](ondemand::raw_json_string key, ondemand::value& value) {
      if (key == "ping") {
        ping = true;
      } else if (key == "ch") {
        // A value that is not text leaves the channel empty, which matches no entry, as each key
        // starts with "market.".
        channel.assign(ondemand_text(value).value_or(std::string_view{}));
      } else if (key == "tick") {
        return read_tick(value, spot, rows);
      }
      return true;
    });
    // Rows may already have been collected when a later part proves broken; leaving here keeps
    // them out of the output.
    if (!whole) {
      return;
    }
    if (ping) {
      if (auto pong = pong_for(message)) {
        out.replies.push_back(std::move(*pong));
      }
      return;
    }
    // Only the trade channels the session subscribed carry its trades: a kline or depth tick does not.
    const auto instrument = channels.find(channel);
    if (instrument == channels.end()) {
      return;
    }
    for (auto& row : rows) {
      auto& trade = row.trade;
      trade.symbol = instrument->second.symbol;
      // On swaps a given quantity wins over the product: amount 3 with contract size 0.01 gives
      // 0.03 only when quantity is absent.
      trade.sz = spot ? row.amount : row.quantity.value_or(row.amount * instrument->second.contract_size);
      out.trades.push_back(std::move(trade));
    }
  };
}

}  // namespace kestrune::adapters
