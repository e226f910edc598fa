// Text steps of turning a tree news item into a news item: its coin list, default source and lines.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

namespace kestrune::types {

// A text gives its part before the first underscore (BTC_USDT -> BTC, _X -> ""); anything else gives none.
std::optional<std::string> coin_of_symbol_text(const boost::json::value& value);

// The coins of an item's "symbols" member, in order; null member (absent) or a non-array gives none.
std::vector<std::string> coins_from_symbols(const boost::json::value* symbols);

// Source name of a tree news item that carries no "source" text.
std::string_view tree_default_source_name();

// Lines split at line feeds (a carriage return before one dropped), trimmed of Unicode white space, empty
// lines left out.
std::vector<std::string> text_lines(std::string_view text);

}  // namespace kestrune::types
