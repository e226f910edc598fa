// The byte form of a snapshot and its mask; the store's SQL is in snapshots.cpp.
#include <zlib.h>

#include <boost/json/parse.hpp>
#include <fmt/format.h>

#include "bt/db/snapshots.hpp"
#include "net/inflate.hpp"
#include "types/json_read.hpp"
#include "types/json_write.hpp"

namespace kestrune::bt::db {
namespace {

// JSON text can't begin with this byte, so decode_snapshot can tell the packed form from plain
// text by the first byte alone.
constexpr char snapshot_format = '\x01';
// 31 values take a few hundred bytes; anything near this is not a snapshot.
constexpr std::size_t max_snapshot_text = 1024 * 1024;

}  // namespace

// Groups are tested independently and their bits added. With the global ratio, one top-trader
// ratio and the taker ratio present, the mask is 1 + 4 = 5; open interest without its 24-hour
// change sets nothing.
SnapshotMask snapshot_mask_of(const Data& data) {
  SnapshotMask mask = 0;
  if (data.global_long_short_ratio && (data.top_trader_account_ratio || data.top_trader_position_ratio)) {
    mask |= snapshot_ls;
  }
  if (data.open_interest_usd && data.oi_change_pct_24h) {
    mask |= snapshot_oi;
  }
  if (data.taker_buy_sell_ratio) {
    mask |= snapshot_taker;
  }
  if (data.market_cap) {
    mask |= snapshot_mcap;
  }
  return mask;
}

// Bits are joined with OR, so order and repeated names don't matter: "ls" and "mcap" give 1 + 8 =
// 9. An empty list gives 0, which load_snapshot_ranges treats as matching every mask.
SnapshotMask snapshot_mask(std::span<const std::string> names) {
  SnapshotMask mask = 0;
  for (const auto& name : names) {
    if (name == "ls") {
      mask |= snapshot_ls;
    } else if (name == "oi") {
      mask |= snapshot_oi;
    } else if (name == "taker") {
      mask |= snapshot_taker;
    } else if (name == "mcap") {
      mask |= snapshot_mcap;
    }
  }
  return mask;
}

std::string encode_snapshot(const Data& data) {
  const auto text = types::write_json(snapshot_array(data));
  // compressBound is the largest size the stream can take. compress2 reads size as the room
  // available and overwrites it with the length written, which the resize below relies on.
  auto size = compressBound(static_cast<uLong>(text.size()));
  std::string out(1 + size, '\0');
  out[0] = snapshot_format;
  compress2(reinterpret_cast<Bytef*>(out.data() + 1), &size, reinterpret_cast<const Bytef*>(text.data()),
            static_cast<uLong>(text.size()), Z_BEST_COMPRESSION);
  out.resize(1 + size);
  return out;
}

std::expected<Data, std::string> decode_snapshot(std::string_view bytes) {
  // Without the version byte the whole input, empty input included, goes to the text reader.
  if (bytes.empty() || bytes.front() != snapshot_format) {
    return Data::from_text(bytes);
  }
  const auto text = net::inflate_payload(bytes.substr(1), net::Compression::zlib, max_snapshot_text);
  if (!text) {
    return std::unexpected(text.error() == net::inflate_truncated ? "incomplete deflate stream"
                                                                  : "corrupt deflate stream");
  }
  boost::system::error_code error;
  const auto values = boost::json::parse(*text, error);
  if (error) {
    return std::unexpected(fmt::format("invalid JSON: {}", error.message()));
  }
  // get_array may be called only on an array, so any other valid JSON is turned into an error
  // first.
  if (!values.is_array()) {
    return std::unexpected(types::invalid_type(types::found_of(values), "a sequence"));
  }
  return data_from_snapshot_array(values.get_array());
}

// The keys are listed by hand, so a new field of SnapshotStats shows up only once it is added here
// too.
std::string SnapshotStats::to_json() const {
  types::JsonText out;
  out.begin_object()
      .key("snapshots")
      .i64(snapshots)
      .key("coins")
      .i64(coins)
      .key("first_ts")
      .opt_i64(first_ts)
      .key("last_ts")
      .opt_i64(last_ts)
      .end_object();
  return out.take();
}

}  // namespace kestrune::bt::db
