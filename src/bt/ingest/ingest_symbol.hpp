// The symbol a download puts into its request addresses, checked before the first of them.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace kestrune::bt {

// Fails with "bad symbol {}", the symbol as a JSON text, unless it is a plain symbol (BTCUSDT, 1000PEPEUSDT).
std::expected<void, std::string> check_ingest_symbol(std::string_view symbol);

}  // namespace kestrune::bt
