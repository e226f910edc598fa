/*
 * Plays one and the same sale through the venue adapters, once by REST and once by stream. A fixed
 * table pairs each venue and market with JSON templates and the trade they must yield. rest_trades
 * hands the history text to an adapter through a REST double, and stream_trades hands the message
 * to the frame parser that stream_parser picks. Both fill in the id through with_id just before
 * the text is parsed, since a template with a bare id token is not yet valid JSON. Every call
 * builds its own parser or adapter, so the constant table is all that calls share.
 */
#include "fakes/trade_shapes.hpp"

#include <array>
#include <memory>

#include <boost/json/parse.hpp>

#include "adapters/binance/binance_stream.hpp"
#include "adapters/bybit/bybit_stream.hpp"
#include "adapters/okx/okx_stream.hpp"
#include "adapters/tier2/bitget_stream.hpp"
#include "adapters/tier2/gate_stream.hpp"
#include "adapters/tier2/htx_stream.hpp"
#include "adapters/tier2/kucoin_stream.hpp"
#include "adapters/tier2/mexc_stream.hpp"
#include "adapters/venue_registry.hpp"
#include "fakes/recording_rest.hpp"
#include "support/rest_rig.hpp"
#include "support/parse_frame.hpp"

namespace kestrune::fakes {
namespace {

using types::VenueId;

// Sold at 37000.5, 0.002 BTC.
types::Trade sold(VenueId venue, bool spot) {
  // Side 1 is the sale, which the templates each write in the venue's way: "m":true, "Sell", "T":2
  // or a negative size. The id stays 0 because some venues' ids are no integers (Bybit's perpetual
  // one is a UUID), so the id is kept as text in the shape and is not part of this trade.
  return {.symbol = std::string(shape_symbol), .px = 37000.5, .sz = 0.002, .ts = shape_trade_ms, .id = 0, .spot = spot, .side = 1, .venue = venue};
}

// The integer id of the shapes: past 2^53, where a double would lose it.
constexpr std::string_view big_id = "9007199254740993";

// Each venue needs its two rows: too many fail to compile, but too few leave default TradeShapes
// at the end, which are Binance perpetuals with empty texts. Where a venue counts contracts, size
// times contract_size must give 0.002: 0.2 * 0.01 for OKX, 20 * 0.0001 for Gate and MEXC, 2 *
// 0.001 for HTX and KuCoin. Envelope times such as 1700000000130 and 1700000000200 differ from the
// trade's 1700000000123 on purpose of the check: a reader that takes the wrong field gets another
// ts.
const std::array<TradeShape, 2 * types::venue_count> shapes{{
    {.venue = VenueId::binance,
     .spot = false,
     .native = "BTCUSDT",
     .rest_answer = R"([{"a":@ID@,"p":"37000.50","q":"0.002","f":100,"l":105,"T":1700000000123,"m":true}])",
     .stream_message = R"({"stream":"btcusdt@aggTrade","data":{"e":"aggTrade","E":1700000000130,"s":"BTCUSDT",)"
                       R"("a":@ID@,"p":"37000.50","q":"0.002","f":100,"l":105,"T":1700000000123,"m":true}})",
     .id = big_id,
     .trade = sold(VenueId::binance, false)},
    {.venue = VenueId::binance,
     .spot = true,
     .native = "BTCUSDT",
     .rest_answer =
         R"([{"a":@ID@,"p":"37000.50000000","q":"0.00200000","f":100,"l":105,"T":1700000000123,"m":true,"M":true}])",
     .stream_message = R"({"stream":"btcusdt@aggTrade","data":{"e":"aggTrade","E":1700000000130,"s":"BTCUSDT",)"
                       R"("a":@ID@,"p":"37000.50000000","q":"0.00200000","f":100,"l":105,"T":1700000000123,)"
                       R"("m":true,"M":true}})",
     .id = big_id,
     .trade = sold(VenueId::binance, true)},

    {.venue = VenueId::bybit,
     .spot = false,
     .native = "BTCUSDT",
     .rest_answer = R"({"retCode":0,"retMsg":"OK","result":{"category":"linear","list":[{"execId":"@ID@",)"
                    R"("symbol":"BTCUSDT","price":"37000.50","size":"0.002","side":"Sell","time":"1700000000123",)"
                    R"("isBlockTrade":false}]},"retExtInfo":{},"time":1700000000200})",
     .stream_message = R"({"topic":"publicTrade.BTCUSDT","type":"snapshot","ts":1700000000130,"data":[{)"
                       R"("T":1700000000123,"s":"BTCUSDT","S":"Sell","v":"0.002","p":"37000.50","L":"MinusTick",)"
                       R"("i":"@ID@","BT":false}]})",
     .id = "20f43950-d8dd-5b31-9112-a178eb6023af",
     .trade = sold(VenueId::bybit, false)},
    {.venue = VenueId::bybit,
     .spot = true,
     .native = "BTCUSDT",
     .rest_answer = R"({"retCode":0,"retMsg":"OK","result":{"category":"spot","list":[{"execId":"@ID@",)"
                    R"("symbol":"BTCUSDT","price":"37000.50","size":"0.002","side":"Sell","time":"1700000000123",)"
                    R"("isBlockTrade":false}]},"retExtInfo":{},"time":1700000000200})",
     .stream_message = R"({"topic":"publicTrade.BTCUSDT","type":"snapshot","ts":1700000000130,"data":[{)"
                       R"("i":"@ID@","T":1700000000123,"p":"37000.50","v":"0.002","S":"Sell","s":"BTCUSDT",)"
                       R"("BT":false}]})",
     .id = "2290000000061666327",
     .trade = sold(VenueId::bybit, true)},

    {.venue = VenueId::okx,
     .spot = false,
     .native = "BTC-USDT-SWAP",
     .contract_size = 0.01,
     .instrument_path = "/api/v5/public/instruments",
     .instrument_answer = R"({"code":"0","msg":"","data":[{"instId":"BTC-USDT-SWAP","instType":"SWAP",)"
                          R"("ctVal":"0.01","ctValCcy":"BTC","tickSz":"0.1","lotSz":"0.01"}]})",
     .rest_answer = R"({"code":"0","msg":"","data":[{"instId":"BTC-USDT-SWAP","side":"sell","sz":"0.2",)"
                    R"("px":"37000.5","source":"0","tradeId":"@ID@","ts":"1700000000123"}]})",
     .stream_message = R"({"arg":{"channel":"trades","instId":"BTC-USDT-SWAP"},"data":[{"instId":"BTC-USDT-SWAP",)"
                       R"("tradeId":"@ID@","px":"37000.5","sz":"0.2","side":"sell","ts":"1700000000123",)"
                       R"("count":"1","source":"0","seqId":1234}]})",
     .id = big_id,
     .trade = sold(VenueId::okx, false)},
    {.venue = VenueId::okx,
     .spot = true,
     .native = "BTC-USDT",
     .rest_answer = R"({"code":"0","msg":"","data":[{"instId":"BTC-USDT","side":"sell","sz":"0.002",)"
                    R"("px":"37000.5","source":"0","tradeId":"@ID@","ts":"1700000000123"}]})",
     .stream_message = R"({"arg":{"channel":"trades","instId":"BTC-USDT"},"data":[{"instId":"BTC-USDT",)"
                       R"("tradeId":"@ID@","px":"37000.5","sz":"0.002","side":"sell","ts":"1700000000123",)"
                       R"("count":"1","source":"0","seqId":1234}]})",
     .id = big_id,
     .trade = sold(VenueId::okx, true)},

    {.venue = VenueId::bitget,
     .spot = false,
     .native = "BTCUSDT",
     .rest_answer = R"({"code":"00000","msg":"success","requestTime":1700000000200,"data":[{"tradeId":"@ID@",)"
                    R"("price":"37000.5","size":"0.002","side":"sell","ts":"1700000000123","symbol":"BTCUSDT"}]})",
     .stream_message = R"({"action":"update","arg":{"instType":"USDT-FUTURES","channel":"trade","instId":"BTCUSDT"},)"
                       R"("data":[{"ts":"1700000000123","price":"37000.5","size":"0.002","side":"sell",)"
                       R"("tradeId":"@ID@"}],"ts":1700000000130})",
     .id = big_id,
     .trade = sold(VenueId::bitget, false)},
    {.venue = VenueId::bitget,
     .spot = true,
     .native = "BTCUSDT",
     .rest_answer = R"({"code":"00000","msg":"success","requestTime":1700000000200,"data":[{"symbol":"BTCUSDT",)"
                    R"("tradeId":"@ID@","side":"sell","price":"37000.5","size":"0.002","ts":"1700000000123"}]})",
     .stream_message = R"({"action":"update","arg":{"instType":"SPOT","channel":"trade","instId":"BTCUSDT"},)"
                       R"("data":[{"ts":"1700000000123","price":"37000.5","size":"0.002","side":"sell",)"
                       R"("tradeId":"@ID@"}],"ts":1700000000130})",
     .id = big_id,
     .trade = sold(VenueId::bitget, true)},

    // Futures sizes are signed contracts: the sign is the side.
    {.venue = VenueId::gate,
     .spot = false,
     .native = "BTC_USDT",
     .contract_size = 0.0001,
     .instrument_path = "/futures/usdt/contracts/",
     .instrument_answer = R"({"name":"BTC_USDT","type":"direct","quanto_multiplier":"0.0001","order_price_round":"0.1"})",
     .rest_answer = R"([{"id":@ID@,"create_time":1700000000.123,"create_time_ms":1700000000123.456,)"
                    R"("contract":"BTC_USDT","size":-20,"price":"37000.5","is_internal":false}])",
     .stream_message = R"({"time":1700000000,"time_ms":1700000000130,"channel":"futures.trades","event":"update",)"
                       R"("result":[{"size":-20,"id":@ID@,"create_time":1700000000,"create_time_ms":1700000000123,)"
                       R"("price":"37000.5","contract":"BTC_USDT","is_internal":false}]})",
     .id = big_id,
     .trade = sold(VenueId::gate, false)},
    // The history writes the id as a text, the stream as a number.
    {.venue = VenueId::gate,
     .spot = true,
     .native = "BTC_USDT",
     .rest_answer = R"([{"id":"@ID@","create_time":"1700000000","create_time_ms":"1700000000123.456",)"
                    R"("currency_pair":"BTC_USDT","side":"sell","role":"taker","amount":"0.002","price":"37000.5",)"
                    R"("sequence_id":"588018"}])",
     .stream_message = R"({"time":1700000000,"time_ms":1700000000130,"channel":"spot.trades","event":"update",)"
                       R"("result":{"id":@ID@,"create_time":1700000000,"create_time_ms":"1700000000123.456",)"
                       R"("side":"sell","currency_pair":"BTC_USDT","amount":"0.002","price":"37000.5",)"
                       R"("range":"2390902-2390902"}})",
     .id = big_id,
     .trade = sold(VenueId::gate, true)},

    // Deals carry no id on either road; "T" 2 is a sell.
    {.venue = VenueId::mexc,
     .spot = false,
     .native = "BTC_USDT",
     .contract_size = 0.0001,
     .instrument_path = "/contract/detail?",
     .instrument_answer = R"({"success":true,"code":0,"data":{"symbol":"BTC_USDT","contractSize":0.0001,)"
                          R"("priceUnit":0.1,"volUnit":1,"priceScale":1}})",
     .rest_answer = R"({"success":true,"code":0,"data":[{"p":37000.5,"v":20,"T":2,"O":3,"M":2,"t":1700000000123}]})",
     .stream_message = R"({"channel":"push.deal","data":{"M":2,"O":3,"T":2,"p":37000.5,"t":1700000000123,"v":20},)"
                       R"("symbol":"BTC_USDT","ts":1700000000130})",
     .trade = sold(VenueId::mexc, false)},
    // MEXC spot is not served: its history answers nothing, and its sessions subscribe the contracts.
    {.venue = VenueId::mexc, .spot = true, .native = "BTC_USDT", .trade = sold(VenueId::mexc, true)},

    {.venue = VenueId::htx,
     .spot = false,
     .native = "BTC-USDT",
     .contract_size = 0.001,
     .instrument_path = "/swap_contract_info?",
     .instrument_answer = R"({"status":"ok","data":[{"contract_code":"BTC-USDT","contract_size":0.001,)"
                          R"("price_tick":0.1}],"ts":1700000000200})",
     .rest_answer = R"({"ch":"market.BTC-USDT.trade.detail","status":"ok","ts":1700000000200,"data":[{)"
                    R"("data":[{"amount":2,"direction":"sell","id":@ID@,"price":37000.5,"quantity":0.002,)"
                    R"("trade_turnover":74.001,"ts":1700000000123}],"id":131476787,"ts":1700000000123}]})",
     .stream_message = R"({"ch":"market.BTC-USDT.trade.detail","ts":1700000000130,"tick":{"id":131476787,)"
                       R"("ts":1700000000123,"data":[{"amount":2,"quantity":0.002,"trade_turnover":74.001,)"
                       R"("ts":1700000000123,"id":@ID@,"price":37000.5,"direction":"sell"}]}})",
     .id = big_id,
     .trade = sold(VenueId::htx, false)},
    // Spot rows carry "id" too, as a number past 2^64: the history as an integer, the stream as a float.
    {.venue = VenueId::htx,
     .spot = true,
     .native = "btcusdt",
     .rest_answer = R"({"ch":"market.btcusdt.trade.detail","status":"ok","ts":1700000000200,"data":[{)"
                    R"("id":31459998930,"ts":1700000000123,"data":[{"id":136108764379348400430265987,)"
                    R"("ts":1700000000123,"trade-id":@ID@,"amount":0.002,"price":37000.5,"direction":"sell"}]}]})",
     .stream_message = R"({"ch":"market.btcusdt.trade.detail","ts":1700000000130,"tick":{"id":31459998930,)"
                       R"("ts":1700000000123,"data":[{"id":1.3610876437934840e+26,"ts":1700000000123,)"
                       R"("tradeId":@ID@,"amount":0.002,"price":37000.5,"direction":"sell"}]}})",
     .id = big_id,
     .trade = sold(VenueId::htx, true)},

    // Futures trades are named by "tradeId" on both roads; the executions' "sequence" numbers the pushes,
    // not the trades.
    {.venue = VenueId::kucoin,
     .spot = false,
     .native = "XBTUSDTM",
     .contract_size = 0.001,
     .instrument_path = "/api/v1/contracts/",
     .instrument_answer = R"({"code":"200000","data":{"symbol":"XBTUSDTM","multiplier":0.001,"tickSize":0.1,)"
                          R"("lotSize":1}})",
     .rest_answer = R"({"code":"200000","data":[{"sequence":102,"contractId":1,"tradeId":"@ID@",)"
                    R"("makerOrderId":"m1","takerOrderId":"t1","ts":1700000000123456789,"size":2,)"
                    R"("price":"37000.5","side":"sell"}]})",
     .stream_message = R"({"topic":"/contractMarket/execution:XBTUSDTM","type":"message","subject":"match",)"
                       R"("sn":1700000000130,"data":{"symbol":"XBTUSDTM","sequence":36,"side":"sell","size":2,)"
                       R"("price":"37000.5","takerOrderId":"t1","makerOrderId":"m1","tradeId":"@ID@",)"
                       R"("ts":1700000000123456789}})",
     .id = "6555b9d0e6b9b500076f5b7c",
     .trade = sold(VenueId::kucoin, false)},
    // Spot history rows carry no "tradeId", only the "sequence" the match messages carry too; times are
    // nanoseconds, a number in the history and a text in the stream.
    {.venue = VenueId::kucoin,
     .spot = true,
     .native = "BTC-USDT",
     .rest_answer = R"({"code":"200000","data":[{"sequence":"@ID@","price":"37000.5","size":"0.002",)"
                    R"("side":"sell","time":1700000000123456789}]})",
     .stream_message = R"({"topic":"/market/match:BTC-USDT","type":"message","subject":"trade.l3match",)"
                       R"("data":{"makerOrderId":"m1","price":"37000.5","sequence":"@ID@","side":"sell",)"
                       R"("size":"0.002","symbol":"BTC-USDT","takerOrderId":"t1","time":"1700000000123456789",)"
                       R"("tradeId":"5c24c5da03aa673885cd67aa","type":"match"}})",
     .id = "10976028003549185",
     .trade = sold(VenueId::kucoin, true)},
}};

}  // namespace

// Gives the parser a table with a single instrument, so a message is understood just for the
// market of this shape. stream_trades is the caller in this namespace, but a test can also take
// the parser and feed it frames of its own.
adapters::FrameParser stream_parser(const TradeShape& shape) {
  // The key is the venue's name and the value holds what a trade needs to leave it behind: for
  // OKX, BTC-USDT-SWAP leads to BTCUSDT and 0.01 per contract, so a size of 0.2 becomes 0.002.
  // Spot shapes leave contract_size at 1.0, which keeps their 0.002 as it is.
  const adapters::StreamInstruments instruments{
      {std::string(shape.native), {.contract_size = shape.contract_size, .symbol = std::string(shape_symbol)}}};
  // There is no default label, so a compiler that checks switches over enums can point out a venue
  // that was added without a case here.
  switch (shape.venue) {
    case VenueId::binance:
      return adapters::binance_frame_parser(instruments);
    case VenueId::bybit:
      return adapters::bybit_frame_parser(instruments);
    case VenueId::okx:
      return adapters::okx_frame_parser(instruments);
    case VenueId::bitget:
      return adapters::bitget_frame_parser(instruments);
    case VenueId::gate:
      return adapters::gate_frame_parser(instruments);
    case VenueId::mexc:
      return adapters::mexc_frame_parser(instruments);
    case VenueId::htx:
      return adapters::htx_frame_parser(instruments);
    case VenueId::kucoin:
      // This is the one parser here that is told the market when it is built. KuCoin's two streams
      // differ in more than the instrument: the futures message names its trade by "tradeId",
      // while the spot message has to be named by "sequence" to match the history.
      return adapters::kucoin_frame_parser(shape.spot, instruments);
  }
  // Reached just for a venue value without a case above. The result is a default-built
  // FrameParser, so a new venue has to get its case before its shapes are parsed.
  return {};
}

// The span looks into the static table, so it stays valid while the program runs and nothing is
// copied. Row 2n is a venue's perpetual and row 2n + 1 its spot market: 0 and 1 are Binance, 10
// and 11 are MEXC. The table is filled during startup, so ask for it from running tests and not
// from another file's static initialiser.
std::span<const TradeShape> trade_shapes() {
  return shapes;
}

// Copies the stretches between the tokens and puts the id between them as it is, without quotes or
// escapes. The template decides what the id becomes: with "7", Binance's text reads "a":7, a
// number, and Bybit's reads "execId":"7", a text. A text without a token comes back unchanged, and
// an empty one comes back empty.
std::string with_id(std::string_view text, std::string_view id) {
  std::string out;
  // The loop has no condition; it ends through the return once no further token is found. With
  // {"a":@ID@} and the id 42, the token is found at 5, {"a": and 42 are written, pos becomes 9,
  // and the next round adds the closing brace and returns.
  for (std::size_t pos = 0;;) {
    const auto found = text.find(shape_id_token, pos);
    // When no token is left, found is npos and the count becomes a huge number, which substr cuts
    // to the end of the text. After a token at the very end, pos equals the text's size, which
    // substr still accepts and answers with an empty piece.
    out += text.substr(pos, found - pos);
    if (found == std::string_view::npos) {
      return out;
    }
    out += id;
    // Steps over the four characters of the token; without this the same token would be found
    // again for ever. The search runs on the template and not on the output, so an id that itself
    // contains the token is not replaced a second time.
    pos = found + shape_id_token.size();
  }
}

// Runs the venue's real history code against canned JSON. The double answers by URL, the adapter
// found in the registry asks it, and the adapter's result is returned as it is, with trades on
// success or the error text on failure.
std::expected<std::vector<types::Trade>, std::string> rest_trades(const TradeShape& shape, std::string_view id) {
  // The handler holds shape and id by reference, so it must not be called once this function has
  // returned. The request is run to its result inside the call, which keeps both alive for long
  // enough.
  auto rest = std::make_shared<fakes::RecordingRest>([&](const std::string& url, std::size_t) -> adapters::JsonAnswer {
    // Shapes with an instrument path get two kinds of answer: the contract size for that path and
    // the history for any other URL. The check for an empty path comes first, so venues that write
    // sizes in base units get the history for whatever they ask.
    if (!shape.instrument_path.empty() && testing::asks(url, shape.instrument_path)) {
      return boost::json::parse(shape.instrument_answer);
    }
    // MEXC spot has no history text. An empty text is no JSON document and would make parse throw,
    // so an empty array is answered in its place. For the other shapes parse also throws when the
    // id breaks the JSON, for example a bare word where the venue writes a number.
    return shape.rest_answer.empty() ? boost::json::value(boost::json::array{})
                                     : boost::json::parse(with_id(shape.rest_answer, id));
  });
  // The registry is built anew around this call's double, so the adapter taken from it is answered
  // by this shape and not by one tried before.
  const auto adapter = adapters::adapter_for(adapters::venue_registry(rest), shape.venue);
  // The adapter is given the common BTCUSDT and not shape.native, so finding the venue's own name,
  // such as XBTUSDTM, is left to the adapter, as it would be for a real caller.
  return testing::run(adapter->recent_trades(shape.spot, std::string(shape_symbol), 0, 0));
}

std::vector<types::Trade> stream_trades(const TradeShape& shape, std::string_view id) {
  // A shape without a message, which is MEXC spot, gives no trades. Returning here keeps an empty
  // frame away from the parser.
  if (shape.stream_message.empty()) {
    return {};
  }
  // A parser is made for every call, so whatever it may remember from one frame does not reach the
  // next shape or the next id.
  auto parser = stream_parser(shape);
  // The id is filled in and the text wrapped as a WebSocket text frame, the form in which a
  // session would receive it. Just the trades of the parsed frame are returned; anything else it
  // yields is dropped.
  return testing::parse_frame(parser, net::WsFrame::text(with_id(shape.stream_message, id)), shape.spot).trades;
}

}  // namespace kestrune::fakes
