// Plain text out of the HTML fragments that news sources and project pages send: character references, line
// breaks and markup, with plain substring scans (no HTML parser), exact to the character because stored items
// and their de-duplication depend on them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrune::readers {

// lt, gt, amp, quot, apos, nbsp (a plain space) and decimal or hexadecimal references of Unicode scalar values,
// the name at most nine bytes; anything else is copied as it stands. The output is not scanned again.
std::string decode_html_entities(std::string_view text);

// The three lower-case <br> forms become line feeds, markup goes, references are decoded, and the trimmed
// lines are joined with no empty line at either end and never two in a row.
std::string clean_news_text(std::string_view html);

// The first non-empty line not opening with an em dash of HTML that may itself be escaped; "" when none.
std::string first_plain_line(std::string_view html);

// The pieces of a text after each occurrence of a marker, each up to the next one or the end; what stands before
// the first marker is no piece.
std::vector<std::string_view> pieces_after(std::string_view text, std::string_view marker);

}  // namespace kestrune::readers
