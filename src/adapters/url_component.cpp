/*
 * Everything but the URI unreserved characters becomes percent escapes, so "BTC/USDT" turns into
 * "BTC%2FUSDT" and stays one segment.
 */
#include "adapters/url_component.hpp"

#include <boost/url/encode.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>

namespace kestrune::adapters {

std::string url_component(std::string_view text) {
  return boost::urls::encode(text, boost::urls::unreserved_chars);
}

}  // namespace kestrune::adapters
