// The verdicts, badges and value rows of the trainer's metrics panel, read from one market record. Pure.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bt/data.hpp"
#include "types/json_write.hpp"

namespace kestrune::bt {

struct PanelFlag {
  std::string_view sev;  // the colour class: "red", "yellow", "green", "blue" or "none"
  std::string text;
  void write(types::JsonText& out) const;  // {"sev", "text"}
  bool operator==(const PanelFlag&) const = default;
};

struct PanelBadge {
  std::string_view kind;
  std::string_view text;
  std::string_view cls;
  void write(types::JsonText& out) const;  // {"kind", "text", "cls"}
  bool operator==(const PanelBadge&) const = default;
};

// A value row before its grade: `key` names the record's field whose note grades it.
struct UnratedRow {
  std::string label;
  std::string value;
  std::string_view key;
  bool flag = false;
  bool operator==(const UnratedRow&) const = default;
};

// The findings in their fixed order; the one "none" finding when nothing stands out.
std::vector<PanelFlag> panel_flags(const Data& data);
// The funding badge reads the predicted rate of the next settlement, a fraction.
std::vector<PanelBadge> panel_badges(const Data& data, std::optional<double> predicted_funding);
// The 22 rows in table order; with `hide_ath` the ATH row shows only its distance, never the price.
std::vector<UnratedRow> panel_rows(const Data& data, bool hide_ath);

}  // namespace kestrune::bt
