// Text steps of turning a source's item into a news item: its coin list, default source, lines, title and body,
// and its listing tag. Lengths count Unicode scalar values, never bytes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

namespace kestrune::readers {

// A text gives its part before the first underscore (BTC_USDT -> BTC, _X -> ""); anything else gives none.
std::optional<std::string> coin_of_symbol_text(const boost::json::value& value);

// The coins of an item's "symbols" member, in order; null member (absent) or a non-array gives none.
std::vector<std::string> coins_from_symbols(const boost::json::value* symbols);

// Source name of a tree news item that carries no "source" text.
std::string_view tree_default_source_name();

// The lines of a text, cut after each line feed with a carriage return before it dropped; empty lines kept, and
// no empty last line after a final line feed.
std::vector<std::string_view> split_lines(std::string_view text);

// Lines split at line feeds (a carriage return before one dropped), trimmed of Unicode white space, empty
// lines left out.
std::vector<std::string> text_lines(std::string_view text);

// The text cut after its first `count` characters (a lead byte or a stray byte counts as one).
std::string_view first_chars(std::string_view text, std::size_t count);

struct TitleBody {
  std::string title;  // the first line, at most 300 characters
  std::string body;   // the other lines joined with line feeds, at most 700 characters
  bool operator==(const TitleBody&) const = default;
};
TitleBody split_title_body(std::string_view text);

inline constexpr std::size_t news_title_chars = 300;
inline constexpr std::size_t news_body_chars = 700;

// "delisting" when the lower-cased text names a removal, else "listing" for the role "listings" or listing
// words, else "".
std::string_view news_listing_tag(std::string_view text, std::string_view role);

}  // namespace kestrune::readers
