/*
 * Lets plain symbols pass and quotes others through the JSON serializer, so that quotes and
 * control characters appear escaped in the message.
 */
#include "bt/ingest/ingest_symbol.hpp"

#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>
#include <fmt/format.h>

#include "types/symbols.hpp"

namespace kestrune::bt {

std::expected<void, std::string> check_ingest_symbol(std::string_view symbol) {
  if (types::is_plain_symbol(symbol)) {
    return {};
  }
  return std::unexpected(fmt::format("bad symbol {}", boost::json::serialize(boost::json::string(symbol))));
}

}  // namespace kestrune::bt
