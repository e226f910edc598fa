#include "book/depth_sync.hpp"

#include <mutex>
#include <system_error>

#include <boost/json/parse.hpp>

#include "types/checked_math.hpp"
#include "types/lenient_json.hpp"

namespace kestrune::book {
namespace {

const boost::json::value no_levels;

const boost::json::value& member(const boost::json::object& object, std::string_view key) {
  const auto* found = object.if_contains(key);
  return found != nullptr ? *found : no_levels;
}

}  // namespace

void DepthSync::load_snapshot(BookState& book, const boost::json::value& snapshot) {
  last_update_id_ = types::json_i64(snapshot, "lastUpdateId");
  {
    std::lock_guard lock(book.mutex);
    book.bids.clear();
    book.asks.clear();
    if (const auto* object = snapshot.if_object()) {
      apply_levels(book.bids, member(*object, "bids"), book.tick);
      apply_levels(book.asks, member(*object, "asks"), book.tick);
    }
    book.synced = false;
    tick_changes_ = book.tick_changes;
  }
  last_u_ = 0;
  awaiting_first_ = true;
}

std::expected<FrameEffect, std::string> DepthSync::on_frame(BookState& book, std::string_view text) {
  std::error_code parse_error;
  const auto frame = boost::json::parse(text, parse_error);
  if (parse_error || !frame.is_object()) {
    return FrameEffect::none;
  }
  const auto* event = frame.get_object().if_contains("data");
  if (event == nullptr || !event->is_object()) {
    return FrameEffect::none;
  }
  const auto& data = event->get_object();
  const auto* type = data.if_contains("e");
  if (type == nullptr || !type->is_string() || type->get_string() != "depthUpdate") {
    return FrameEffect::none;
  }
  const std::int64_t first_id = types::json_i64(*event, "U");
  const std::int64_t final_id = types::json_i64(*event, "u");
  if (final_id < last_update_id_) {
    return FrameEffect::none;
  }
  if (awaiting_first_) {
    if (first_id > types::sat_add(last_update_id_, 1)) {
      return std::unexpected(std::string(snapshot_too_old_text));
    }
    awaiting_first_ = false;
  } else if (types::json_i64(*event, "pu") != last_u_) {
    return std::unexpected(std::string(sequence_gap_text));
  }
  std::lock_guard lock(book.mutex);
  if (book.tick_changes != tick_changes_) {
    return FrameEffect::reload;
  }
  last_u_ = final_id;
  apply_levels(book.bids, member(data, "b"), book.tick);
  apply_levels(book.asks, member(data, "a"), book.tick);
  book.synced = true;
  return FrameEffect::none;
}

}  // namespace kestrune::book
