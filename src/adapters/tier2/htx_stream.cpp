#include "adapters/tier2/htx_stream.hpp"

#include <optional>

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>

#include "adapters/ws/ondemand_frame.hpp"
#include "adapters/ws/ondemand_read.hpp"
#include "net/endpoints.hpp"
#include "net/inflate.hpp"
#include "types/json_write.hpp"

namespace kestrune::adapters {
namespace {

namespace ondemand = simdjson::ondemand;

// One row as read off the wire, before its contract size is known.
struct HtxRow {
  types::Trade trade;
  std::optional<std::uint8_t> side;
  double amount = 0;
  std::optional<double> quantity;  // when present and not null
  std::optional<std::int64_t> trade_id;
  std::int64_t id = 0;
};

bool is_null(ondemand::value value) {
  bool null = false;
  return value.is_null().get(null) == simdjson::SUCCESS && null;
}

bool read_row(ondemand::object object, bool spot, std::vector<HtxRow>& rows) {
  HtxRow row{.trade = {.spot = spot, .venue = types::VenueId::htx}};
  const bool whole = for_each_member(object, [&](ondemand::raw_json_string key, ondemand::value value) {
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
    } else if (key == "tradeId") {
      row.trade_id = is_null(value) ? std::nullopt : std::optional<std::int64_t>(ondemand_i64(value));
    } else if (key == "id") {
      row.id = ondemand_i64(value);
    }
    return true;
  });
  if (whole && row.side) {
    row.trade.side = *row.side;
    row.trade.id = row.trade_id.value_or(row.id);
    rows.push_back(std::move(row));
  }
  return whole;
}

// "tick"."data", the message's rows.
bool read_tick(ondemand::value value, bool spot, std::vector<HtxRow>& rows) {
  ondemand::object tick;
  if (value.get_object().get(tick) != simdjson::SUCCESS) {
    return true;
  }
  return for_each_member(tick, [&](ondemand::raw_json_string key, ondemand::value member) {
    if (key == "data") {
      rows.clear();
      return for_each_object_in(member, [&](ondemand::object row) { return read_row(row, spot, rows); });
    }
    return true;
  });
}

// The instrument of "market.{name}.trade.detail": the text between the first two dots.
std::string_view channel_instrument(std::string_view channel) {
  const auto first = channel.find('.');
  if (first == std::string_view::npos) {
    return {};
  }
  const auto rest = channel.substr(first + 1);
  return rest.substr(0, rest.find('.'));
}

std::string hub_name(std::string_view name) {
  std::string symbol;
  for (const char c : name) {
    if (c != '-') {
      symbol += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
  }
  return symbol;
}

// {"pong":N} with the ping's own value, read off the whole message: pings are rare, so no hot path.
std::optional<net::WsFrame> pong_for(std::string_view message) {
  boost::system::error_code error;
  const auto value = boost::json::parse(message, error);
  const auto* object = value.if_object();
  const auto* ping = object == nullptr ? nullptr : object->if_contains("ping");
  if (error || ping == nullptr) {
    return std::nullopt;
  }
  return net::WsFrame::text(types::write_json(boost::json::object{{"pong", *ping}}));
}

}  // namespace

std::vector<std::string> htx_subscribe_texts(const StreamInstruments& instruments) {
  std::vector<std::string> texts;
  for (const auto& [name, instrument] : instruments) {
    texts.push_back(types::write_json(boost::json::object{{"id", name}, {"sub", "market." + name + ".trade.detail"}}));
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

FrameParser htx_frame_parser(StreamInstruments instruments, const ContractSizes& learnt) {
  return [instruments = std::move(instruments), &learnt, reader = OndemandFrame(), rows = std::vector<HtxRow>(),
          channel = std::string()](const net::WsFrame& frame, bool spot) mutable {
    ParsedFrame parsed;
    std::string inflated;
    std::string_view message = frame.payload;
    if (frame.kind == net::WsFrameKind::binary) {
      auto bytes = net::inflate_payload(frame.payload, net::Compression::gzip);
      if (!bytes) {
        return parsed;
      }
      inflated = std::move(*bytes);
      message = inflated;
    } else if (frame.kind != net::WsFrameKind::text) {
      return parsed;
    }
    bool ping = false;
    bool has_channel = false;
    rows.clear();
    const bool whole = reader.read_object(message, [&](ondemand::raw_json_string key, ondemand::value value) {
      if (key == "ping") {
        ping = true;
      } else if (key == "ch") {
        const auto text = ondemand_text(value);
        has_channel = text.has_value();
        channel.assign(text.value_or(std::string_view{}));
      } else if (key == "tick") {
        return read_tick(value, spot, rows);
      }
      return true;
    });
    if (!whole) {
      return parsed;
    }
    if (ping) {
      if (auto pong = pong_for(message)) {
        parsed.replies.push_back(std::move(*pong));
      }
      return parsed;
    }
    if (!has_channel) {
      return parsed;
    }
    const auto name = channel_instrument(channel);
    StreamInstrument outside;
    const StreamInstrument* instrument = &outside;
    if (const auto known = instruments.find(name); known != instruments.end()) {
      instrument = &known->second;
    } else {
      outside.symbol = hub_name(name);
      if (!spot) {
        const auto size = learnt.find(name);
        if (!size) {
          return parsed;
        }
        outside.contract_size = *size;
      }
    }
    for (auto& row : rows) {
      auto& trade = row.trade;
      trade.symbol = instrument->symbol;
      trade.sz = spot ? row.amount : row.quantity.value_or(row.amount * instrument->contract_size);
      parsed.trades.push_back(std::move(trade));
    }
    return parsed;
  };
}

}  // namespace kestrune::adapters
