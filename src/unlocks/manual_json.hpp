// The unlock entry records read straight from JSON text by the typed cursor, for the stores that nest them in
// records of their own (the unlock documents' coins), and the entry's compact text in field order.
#pragma once

#include <optional>
#include <string>

#include "types/json_cursor.hpp"
#include "unlocks/unlock_records.hpp"

namespace kestrune::unlocks {

// Every key optional: absent fields keep their defaults; a key twice fails.
std::optional<std::string> read_alloc_json(types::JsonCursor& in, Alloc& out);
std::optional<std::string> read_manual_json(types::JsonCursor& in, Manual& out);

void append_manual(std::string& out, const Manual& entry);

}  // namespace kestrune::unlocks
