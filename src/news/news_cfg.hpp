// The news feed's settings and their JSON forms: read from an object by key (every field optional but a
// channel's name) or an array of fields in order, written as a compact object with the keys in field order.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

namespace kestrune::news {

inline constexpr std::string_view news_cfg_key = "feeds_news";

struct TgChannel {
  std::string name;  // as typed: a bare name, "@name" or a link to the channel page
  std::string role = "news";  // "listings": every post announces a listing unless it reads as a delisting

  bool operator==(const TgChannel&) const = default;
};

struct NewsCfg {
  std::vector<TgChannel> telegram{TgChannel{.name = "binance_announcements"}};
  bool bwe = true;
  bool tree = true;
  std::string tree_key;

  static constexpr std::size_t field_count = 4;

  static std::expected<NewsCfg, std::string> from_value(const boost::json::value& value);
  // Either form from JSON text, which can also repeat a key ("duplicate field `{}`").
  static std::expected<NewsCfg, std::string> read_json(std::string_view text);

  std::string to_json() const;
  boost::json::object to_value() const;

  bool operator==(const NewsCfg&) const = default;
};

}  // namespace kestrune::news
