#include "adapters/binance/binance_stream.hpp"

#include <fmt/format.h>

#include "adapters/url_component.hpp"
#include "adapters/ws/ondemand_frame.hpp"
#include "adapters/ws/ondemand_read.hpp"
#include "net/ascii.hpp"
#include "net/endpoints.hpp"

namespace kestrune::adapters {
namespace {

namespace ondemand = simdjson::ondemand;

// Reads the aggregate-trade event's members in one pass, whatever their order.
bool read_event(ondemand::object event, bool spot, types::Trade& trade) {
  bool has_symbol = false;
  bool has_side = false;
  const bool whole = for_each_member(event, [&](ondemand::raw_json_string key, ondemand::value value) {
    if (key == "s") {
      const auto symbol = ondemand_text(value);
      has_symbol = symbol.has_value();
      if (symbol) {
        trade.symbol.assign(*symbol);
      }
    } else if (key == "m") {
      bool maker = false;
      has_side = value.get_bool().get(maker) == simdjson::SUCCESS;
      trade.side = maker ? 1 : 0;  // the buyer was the maker: the taker sold
    } else if (key == "p") {
      trade.px = ondemand_f64(value);
    } else if (key == "q") {
      trade.sz = ondemand_f64(value);
    } else if (key == "T") {
      trade.ts = ondemand_i64(value);
    } else if (key == "a") {
      trade.id = ondemand_i64(value);
    }
    return true;
  });
  trade.spot = spot;
  trade.venue = types::VenueId::binance;
  return whole && has_symbol && has_side;
}

}  // namespace

struct AggTradeReader::Impl {
  OndemandFrame frame;

  std::optional<types::Trade> read(std::string_view text, bool spot) {
    std::optional<types::Trade> found;
    const bool whole = frame.read_object(text, [&](ondemand::raw_json_string key, ondemand::value value) {
      if (key == "data") {
        ondemand::object event;
        types::Trade trade;
        found.reset();
        if (value.get_object().get(event) == simdjson::SUCCESS && read_event(event, spot, trade)) {
          found = std::move(trade);
        }
      }
      return true;
    });
    if (!whole) {
      return std::nullopt;
    }
    return found;
  }
};

AggTradeReader::AggTradeReader() : impl_(std::make_unique<Impl>()) {}
AggTradeReader::~AggTradeReader() = default;
AggTradeReader::AggTradeReader(AggTradeReader&&) noexcept = default;
AggTradeReader& AggTradeReader::operator=(AggTradeReader&&) noexcept = default;

std::optional<types::Trade> AggTradeReader::read(std::string_view frame, bool spot) {
  return impl_->read(frame, spot);
}

std::string binance_stream_url(bool spot, const std::vector<std::string>& symbols) {
  std::string url(spot ? net::endpoint_base(net::Endpoint::binance_spot_ws)
                       : net::endpoint_base(net::Endpoint::binance_futures_ws));
  url += spot ? "/stream?streams=" : "/market/stream?streams=";
  for (std::size_t index = 0; index < symbols.size(); ++index) {
    if (index > 0) {
      url += '/';
    }
    url += url_component(net::lower_ascii(symbols[index]));
    url += "@aggTrade";
  }
  return url;
}

std::string binance_depth_stream_url(std::string_view symbol) {
  return fmt::format("{}/public/stream?streams={}@depth@100ms", net::endpoint_base(net::Endpoint::binance_futures_ws),
                     url_component(net::lower_ascii(symbol)));
}

std::string binance_liquidation_stream_url() {
  return fmt::format("{}/market/stream?streams=!forceOrder@arr", net::endpoint_base(net::Endpoint::binance_futures_ws));
}

WsStreamConfig binance_stream_config(bool spot, const std::vector<std::string>& symbols) {
  WsStreamConfig config;
  config.url = binance_stream_url(spot, symbols);
  config.idle = binance_idle;
  return config;
}

FrameParser binance_frame_parser() {
  return [reader = AggTradeReader()](const net::WsFrame& frame, bool spot) mutable {
    ParsedFrame parsed;
    if (frame.kind != net::WsFrameKind::text) {
      return parsed;
    }
    if (auto trade = reader.read(frame.payload, spot)) {
      parsed.trades.push_back(std::move(*trade));
    }
    return parsed;
  };
}

}  // namespace kestrune::adapters
