/*
 * Builds the URLs of Binance's combined streams and reads aggregate-trade frames into trades. For
 * a session, binance_frame_parser owns an AggTradeReader, which goes through a frame once, finds
 * the instrument by the "stream" name, fills a trade from "data", and gives it out only if both
 * succeeded. The URL and the lookup table each lower-case the symbol and add the same suffix; if
 * they drifted apart, frames would no longer find their instrument. The parser's buffer is reused,
 * so a reader takes one frame at a time.
 */
#include "adapters/binance/binance_stream.hpp"

#include <fmt/format.h>

#include "adapters/url_component.hpp"
#include "adapters/venue_table.hpp"
#include "adapters/ws/ondemand_frame.hpp"
#include "adapters/ws/ondemand_read.hpp"
#include "adapters/ws/ondemand_trade_row.hpp"
#include "net/ascii.hpp"
#include "net/endpoints.hpp"

namespace kestrune::adapters {
namespace {

namespace ondemand = simdjson::ondemand;

constexpr std::string_view trade_stream_suffix = "@aggTrade";

// The single-letter key of a member, or 0 for any other: the event's members are told apart by one byte.
char letter_key(ondemand::raw_json_string key) {
  // raw() points just behind the key's opening quote, into the JSON text itself, where the closing
  // quote marks the end. For "a" the second byte is that quote and the result is 'a'; for "st" it
  // is 't' and the result is 0. An empty key fails the first test, so the byte after its quote is
  // not looked at.
  const char* raw = key.raw();
  return raw[0] != '"' && raw[1] == '"' ? raw[0] : 0;
}

// Reads the aggregate-trade event's members in one pass, whatever their order.
bool read_event(ondemand::object& event, bool spot, types::Trade& trade) {
  // The pass below takes the id from "a". If the identity table came to name another member, the
  // build would stop here instead of the stream going on with ids from the wrong one.
  static_assert(trade_identity(types::VenueId::binance, false).stream == "a" &&
                trade_identity(types::VenueId::binance, true).stream == "a");
  bool has_symbol = false;
  bool has_side = false;
  const bool whole = for_each_member(event, [&](ondemand::raw_json_string key, ondemand::value& value) {
    // Asked in the order Binance sends them, so that each member is told after as few tests as may be.
    const char letter = letter_key(key);
    if (letter == 's') {
      has_symbol = ondemand_text(value).has_value();  // the name comes from the stream's instrument
    } else if (letter == 'a') {
      trade.id = ondemand_trade_id(value, TradeIdKind::integer);
    } else if (letter == 'p') {
      trade.px = ondemand_f64(value);
    } else if (letter == 'q') {
      trade.sz = ondemand_f64(value);
    } else if (letter == 'T') {
      trade.ts = ondemand_i64(value);
    } else if (letter == 'm') {
      bool maker = false;
      // When "m" is no boolean, has_side stays false and the whole trade is refused, so the side
      // set on the next line does not count.
      has_side = value.get_bool().get(maker) == simdjson::SUCCESS;
      trade.side = maker ? 1 : 0;  // the buyer was the maker: the taker sold
    }
    return true;
  });
  trade.spot = spot;
  trade.venue = types::VenueId::binance;
  // On false the trade may be half filled, and the caller has to drop it. Price, size, time and id
  // have no flag here, since they never refuse a trade.
  return whole && has_symbol && has_side;
}

std::string stream_name(std::string_view native) {
  return net::lower_ascii(native) + std::string(trade_stream_suffix);
}

}  // namespace

struct AggTradeReader::Impl {
  explicit Impl(StreamInstruments by_stream) : channels(std::move(by_stream)) {}

  OndemandFrame frame;
  StreamInstruments channels;  // by stream name

  // Text is a string_view, or a string whose spare room lets the frame be read where it lies.
  template <typename Text>
  std::optional<types::Trade> read(const Text& text, bool spot) {
    std::optional<types::Trade> found;  // filled where it is returned
    bool has_trade = false;
    const StreamInstrument* instrument = nullptr;
    // "stream" and "data" may come in either order, so each branch only notes its own result and
    // the two are joined after the pass. The name is looked up while its text is still valid; the
    // instrument pointer leads into channels, not into the frame, and so holds after the pass.
    const bool whole = frame.read_object(text, [&](ondemand::raw_json_string key, ondemand::value& value) {
      if (key == "stream") {
        const auto name = ondemand_text(value).value_or(std::string_view{});
        const auto known = channels.find(name);
        instrument = known == channels.end() ? nullptr : &known->second;
      } else if (key == "data") {
        ondemand::object event;
        found.emplace();
        has_trade = value.get_object().get(event) == simdjson::SUCCESS && read_event(event, spot, *found);
      }
      return true;
    });
    if (whole && instrument != nullptr && has_trade) {
      found->symbol = instrument->symbol;
    } else {
      // Drops a trade that was read in full but came from an unknown stream, or from a frame that
      // broke off later.
      found.reset();
    }
    return found;
  }
};

AggTradeReader::AggTradeReader(const StreamInstruments& instruments)
    : impl_(std::make_unique<Impl>(by_channel(instruments, stream_name))) {}
// Defaulted here and not in the header because unique_ptr needs the complete Impl to destroy it.
AggTradeReader::~AggTradeReader() = default;
// A reader that was moved from has no Impl left and must not read again until another is assigned
// to it.
AggTradeReader::AggTradeReader(AggTradeReader&&) noexcept = default;
AggTradeReader& AggTradeReader::operator=(AggTradeReader&&) noexcept = default;

std::optional<types::Trade> AggTradeReader::read(std::string_view frame, bool spot) {
  return impl_->read(frame, spot);
}

// Kept beside the string_view overload because a view would lose the string's capacity, and with
// it the chance to read the frame without copying.
std::optional<types::Trade> AggTradeReader::read(const std::string& frame, bool spot) {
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
    // Only the URL encodes the symbol; stream_name keeps it plain, as the lookup compares it with
    // the name in the frame. BTCUSDT and ETHUSDT give "btcusdt@aggTrade/ethusdt@aggTrade".
    url += url_component(net::lower_ascii(symbols[index]));
    url += trade_stream_suffix;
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

FrameParser binance_frame_parser(const StreamInstruments& instruments) {
  // The lambda is mutable since reading changes the parser's state. Its reader can be moved but
  // not copied, so FrameParser has to accept a callable that is move-only.
  return [reader = AggTradeReader(instruments)](const net::WsFrame& frame, bool spot, ParsedFrame& out) mutable {
    if (frame.kind != net::WsFrameKind::text) {
      return;
    }
    if (auto trade = reader.read(frame.payload, spot)) {
      out.trades.push_back(std::move(*trade));
    }
  };
}

}  // namespace kestrune::adapters
