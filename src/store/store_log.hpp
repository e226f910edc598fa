// The log target of the market store.
#pragma once

#include <string_view>

namespace kestrune::store {

inline constexpr std::string_view store_target = "kbw_lib::store";

}  // namespace kestrune::store
