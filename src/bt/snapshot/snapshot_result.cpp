/*
 * Turns quality grades and their notes into the JSON shown beside snapshot values, one nested
 * object per field name.
 */
#include "bt/snapshot/snapshot_result.hpp"

#include <array>

namespace kestrune::bt {

std::string_view quality_text(Quality q) {
  constexpr std::array<std::string_view, 4> texts{"exact", "derived", "approx", "missing"};
  // The enum value is the index, so the texts must keep the order of Quality.
  return texts[static_cast<std::size_t>(q)];
}

boost::json::object quality_note_value(const QualityNote& note) {
  boost::json::object out;
  out["q"] = quality_text(note.q);
  out["note"] = note.note;
  return out;
}

boost::json::object notes_value(const std::map<std::string, QualityNote>& notes) {
  boost::json::object out;
  out.reserve(notes.size());
  for (const auto& [field, note] : notes) {
    out[field] = quality_note_value(note);
  }
  return out;
}

}  // namespace kestrune::bt
