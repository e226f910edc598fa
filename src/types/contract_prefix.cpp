#include "types/contract_prefix.hpp"

#include <array>
#include <utility>

namespace kestrune::types {
namespace {

constexpr std::array<std::pair<std::string_view, double>, 4> prefixes{{
    {"1000000", 1000000.0},
    {"1M", 1000000.0},
    {"10000", 10000.0},
    {"1000", 1000.0},
}};

bool ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

CoinOfContract strip_multiplier_prefix(std::string_view base) {
  for (const auto& [prefix, multiplier] : prefixes) {
    if (base.size() > prefix.size() && base.starts_with(prefix) && ascii_letter(base[prefix.size()])) {
      return {std::string(base.substr(prefix.size())), multiplier};
    }
  }
  return {std::string(base), 1.0};
}

}  // namespace kestrune::types
