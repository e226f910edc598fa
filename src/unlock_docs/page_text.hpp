// What a fetched documentation page says: its title and readable text from a light scan of the markup (tag
// boundaries and a fixed vocabulary of element names, no document tree), how much the text speaks of vesting and
// token allocation, and the excerpt of its lines around vesting words that the reading step gets.
#pragma once

#include <string>
#include <string_view>

namespace kestrune::unlock_docs {

struct PageText {
  std::string title;
  std::string text;  // non-empty lines joined by line feeds
  bool operator==(const PageText&) const = default;
};

PageText html_to_text(std::string_view html);

// 0 to 144: vesting, cliff and unlock words, counted only beside a "%" or "allocation", plus lesser words.
int page_score(std::string_view text);

// The text itself up to 30000 bytes; else at most 30000 characters of its lines within 15 of a vesting word.
std::string page_excerpt(std::string_view text);

}  // namespace kestrune::unlock_docs
