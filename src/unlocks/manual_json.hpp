// The unlock entry records read straight from JSON text by the typed cursor, for the stored lists and for the
// records of other stores that nest them (the unlock documents' coins).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "readers/json_cursor.hpp"
#include "unlocks/unlock_records.hpp"

namespace kestrune::unlocks {

// Every key required ("missing field `{}`"); a key twice fails.
std::optional<std::string> read_alloc_json(readers::JsonCursor& in, Alloc& out);
// A list of them, replacing what `out` held.
std::optional<std::string> read_allocs_json(readers::JsonCursor& in, std::vector<Alloc>& out);
// Every key optional: absent fields keep their defaults; a key twice fails.
std::optional<std::string> read_manual_json(readers::JsonCursor& in, Manual& out);

}  // namespace kestrune::unlocks
