// One CSV cell from a text, for the exports the user opens in a spreadsheet.
#pragma once

#include <string>
#include <string_view>

namespace kestrune::readers {

// The text as is unless it holds a comma, a double quote or a line feed; then quoted, with inner quotes doubled.
// A carriage return alone leaves it bare, as the exports' readers split lines on line feeds only.
std::string csv_field(std::string_view text);

}  // namespace kestrune::readers
