// Tickers and coin ids that go into a request URL of the tool jobs: typed by the user or sent by CoinGecko,
// they must never add a path segment, a parameter or a fragment of their own.
#pragma once

#include <string>
#include <string_view>

namespace kestrune::control {

// Every byte but ASCII letters, digits and - _ . ! ~ * ' ( ) becomes "%" and two upper-case hex digits.
std::string url_encode_component(std::string_view text);

}  // namespace kestrune::control
