// The market record at a replay cursor with a grade and an explanation for every value: how it was rebuilt from
// history (exact, derived, approx) or why it is missing. The panel shows the notes beside the values and a
// decision's stored context keeps them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/object.hpp>

#include "bt/data.hpp"

namespace kestrune::bt {

// From best to worst; a worse grade compares greater.
enum class Quality : std::uint8_t { exact, derived, approx, missing };

std::string_view quality_text(Quality q);  // "exact", "derived", "approx", "missing"

struct QualityNote {
  Quality q = Quality::missing;
  std::string note;
  bool operator==(const QualityNote&) const = default;
};

boost::json::object quality_note_value(const QualityNote& note);  // {"q", "note"}

struct SnapshotResult {
  Data data;
  std::optional<double> funding_rate;  // the 8h-equivalent rate used, a fraction: the panel's predicted funding
  std::vector<std::string> warnings;   // one per group of inputs that was unavailable, in the order they arose
  std::map<std::string, QualityNote> notes;  // by field name, in byte order

  bool operator==(const SnapshotResult&) const = default;
};

// The notes as one object in field-name order.
boost::json::object notes_value(const std::map<std::string, QualityNote>& notes);

}  // namespace kestrune::bt
