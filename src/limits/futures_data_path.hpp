// Binance's futures statistics ("/futures/data/…") have an allowance of their own, apart from request weight:
// the limiter logs them and the trainer's history client spaces them, both by this one test.
#pragma once

#include <string_view>

namespace kestrune::limits {

// True when the URL or path contains "/futures/data/" anywhere.
constexpr bool is_futures_data_path(std::string_view url_or_path) {
  return url_or_path.find("/futures/data/") != std::string_view::npos;
}

}  // namespace kestrune::limits
