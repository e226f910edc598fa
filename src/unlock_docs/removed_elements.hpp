// The elements a page's readable text leaves out (scripts, styles, navigation, the head, …) with their content.
// Each kind in turn removes every one of its elements, from "<name" followed by white space, "/" or ">" up to
// its "</name>" or else the end of the text, from what the kinds before it left; names compare in ASCII case.
#pragma once

#include <string>
#include <string_view>

namespace kestrune::unlock_docs {

// The text without those elements: one scan of its tags, then the kinds' removals over the tags found, so the
// page is copied once whatever the number of kinds.
std::string without_removed_elements(std::string_view html);

}  // namespace kestrune::unlock_docs
