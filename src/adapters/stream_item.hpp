// What a live trade stream hands its supervisor: one marker once subscribed, then one item per trade.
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

using StreamItem = std::variant<Connected, types::Trade>;
using StreamSender = net::Sender<StreamItem>;

// A session ends with an error text, or with none when its channel's receiver went away.
using StreamResult = std::expected<void, std::string>;

// Room between one session and its supervisor; a full channel stops the session reading its socket.
inline constexpr std::size_t stream_channel_capacity = 16384;

}  // namespace kestrune::adapters
