/*
 * Assembles the panel card from a snapshot and turns it into JSON. build_metrics_panel works on
 * its own copy of the record, asks the stress, flag, badge and row builders for their parts, and
 * joins each row to its quality note through the row's key. The finished card is written by
 * to_json, and to_value parses that same text, so the two forms cannot drift apart. A refused
 * request gets a card with only a reason, its other fields left at their defaults.
 */
#include "bt/metrics/metrics_panel.hpp"

#include <type_traits>

#include <boost/json/parse.hpp>

#include "bt/metrics/number_texts.hpp"

namespace kestrune::bt {
namespace {

const std::vector<std::string> panel_quirks{
    "Weekly volume median pairs spot and futures daily volumes by index, not by date.",
    "The scanner's volume-spike threshold is 1.8x, the analysis card's is 2.0x.",
    "A funding flip needs both the latest and the trailing-average rate to be at least 0.01% in magnitude, and "
    "compares the last SETTLED rate while the flag text shows the predicted one.",
    "'Funding avg (7d)' averages the 21 settlements before the latest, which is 7 days only for 8h-interval coins.",
};

const std::vector<std::string> panel_fixes{
    "Funding is normalised to an 8h-equivalent using each symbol's real settlement interval (1h/4h/8h); the tool "
    "assumed 8h for every coin.",
    "The stress score only exists when all 6 components are available; otherwise it reads 'partial N/6' with no "
    "label. (The tool silently dropped missing components and always counted divergence.)",
};

// Strings are written directly; any other item type must have a write(JsonText&) member. The
// branch is chosen at compile time, so std::string needs no such member.
template <typename Item>
void write_list(types::JsonText& out, const std::vector<Item>& items) {
  out.begin_array();
  for (const auto& item : items) {
    if constexpr (std::is_same_v<Item, std::string>) {
      out.str(item);
    } else {
      item.write(out);
    }
  }
  out.end_array();
}

}  // namespace

void MetricRow::write(types::JsonText& out) const {
  out.begin_object()
      .key("label")
      .str(label)
      .key("value")
      .str(value)
      .key("flag")
      .boolean(flag)
      .key("quality")
      .str(quality_text(quality))
      .key("note")
      .str(note)
      .end_object();
}

// The calls fix the key order. Each optional field still writes its key, followed by null when
// empty, so a reader finds the same keys on a refusal card.
std::string CoinCard::to_json() const {
  types::JsonText out;
  out.begin_object().key("available").boolean(available).key("reason");
  reason ? out.str(*reason) : out.null();
  out.key("price").str(price).key("price_quality");
  if (price_quality) {
    out.begin_object().key("q").str(quality_text(price_quality->q)).key("note").str(price_quality->note).end_object();
  } else {
    out.null();
  }
  out.key("change_24h").str(change_24h).key("change_positive");
  change_positive ? out.boolean(*change_positive) : out.null();
  out.key("score");
  // StressScore::to_json already returns finished JSON, so it goes in raw; str would turn it into
  // a quoted string.
  score ? out.raw(score->to_json()) : out.null();
  out.key("badges");
  write_list(out, badges);
  out.key("flags");
  write_list(out, flags);
  out.key("rows");
  write_list(out, rows);
  out.key("warnings");
  write_list(out, warnings);
  out.key("quirks");
  write_list(out, quirks);
  out.key("fixes");
  write_list(out, fixes);
  out.end_object();
  return out.take();
}

// Parsing throws if the text is not valid JSON, and as_object relies on to_json opening with an
// object.
boost::json::object CoinCard::to_value() const {
  return boost::json::parse(to_json()).as_object();
}

CoinCard refusal_card(std::string reason) {
  return {.available = false, .reason = std::move(reason)};
}

std::vector<MetricRow> collect_metrics_panel_rows(const std::vector<UnratedRow>& rows,
                                                  const std::map<std::string, QualityNote>& field_quality) {
  std::vector<MetricRow> out;
  out.reserve(rows.size());
  for (const auto& row : rows) {
    MetricRow rated{.label = row.label, .value = row.value, .flag = row.flag};
    // The map is keyed by std::string while the row holds a view, hence the temporary string for
    // the lookup.
    if (const auto found = field_quality.find(std::string(row.key)); found != field_quality.end()) {
      rated.quality = found->second.q;
      rated.note = found->second.note;
    }
    out.push_back(std::move(rated));
  }
  return out;
}

CoinCard build_metrics_panel(const SnapshotResult& snapshot, double price_scale, bool hide_ath) {
  // A copy is needed because stress_score writes its composite fields into the record, and the
  // snapshot is const.
  Data data = snapshot.data;
  CoinCard card{.available = true};
  card.score = stress_score(data);
  card.flags = panel_flags(data);
  card.badges = panel_badges(data, snapshot.funding_rate);
  card.rows = collect_metrics_panel_rows(panel_rows(data, hide_ath), snapshot.notes);
  // With a scale of 1000, a price of 2.5 becomes 2500 and reads "$2,500".
  card.price = data.price ? format_usd_price(*data.price * price_scale) : "N/A";
  // The price has no value row of its own, so its note is fetched here.
  if (const auto found = snapshot.notes.find("price"); found != snapshot.notes.end()) {
    card.price_quality = found->second;
  }
  card.change_24h = format_signed_pct(data.price_change_pct_24h, 2);
  if (data.price_change_pct_24h) {
    card.change_positive = *data.price_change_pct_24h >= 0;  // NaN reads as a fall
  }
  card.warnings = snapshot.warnings;
  card.quirks = panel_quirks;
  card.fixes = panel_fixes;
  return card;
}

}  // namespace kestrune::bt
