// What a live trade stream hands its supervisor: one marker once subscribed, then one batch per frame that held
// trades.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <variant>

#include "net/runtime/channel.hpp"
#include "types/trade.hpp"

namespace kestrune::adapters {

// Sent once per session, after the last subscribe text and before any trade.
struct Connected {
  bool operator==(const Connected&) const = default;
};

using StreamItem = std::variant<Connected, types::TradeBatch>;
using StreamSender = net::Sender<StreamItem>;

// A session ends with an error text, or with none when its channel's receiver went away.
using StreamResult = std::expected<void, std::string>;

// Room between one session and its supervisor, in trades; a full channel stops the session reading its socket.
inline constexpr std::size_t stream_channel_capacity = 16384;

}  // namespace kestrune::adapters

// A batch takes room for each of its trades.
template <>
struct kestrune::net::ItemWeight<kestrune::adapters::StreamItem> {
  static std::size_t of(const kestrune::adapters::StreamItem& item) {
    const auto* batch = std::get_if<kestrune::types::TradeBatch>(&item);
    return batch == nullptr ? 1 : ItemWeight<kestrune::types::TradeBatch>::of(*batch);
  }
};
