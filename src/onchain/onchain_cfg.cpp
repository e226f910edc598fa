/*
 * Turns the settings into JSON and back, and decides from them which transfers are reported and
 * which chains are watched. Both JSON forms meet in one switch on a field index: an object finds
 * the index from the key, an array uses the position, so cfg_keys, the cases of read_field and the
 * declared field order have to agree. Reading starts from a default record and overwrites what the
 * input holds, and the first bad field ends it with that field's message. The two writers spell
 * out the keys by hand, apart from cfg_keys.
 */
#include "onchain/onchain_cfg.hpp"

#include <array>
#include <optional>

#include <fmt/format.h>

#include "types/json_read.hpp"
#include "types/json_write.hpp"
#include "types/record_text.hpp"

namespace kestrune::onchain {
namespace {

using types::assign_read;

// The position of a key is its case number in read_field: "min_usd" stands sixth, so it is index
// 5. A key inserted in the middle shifts the later ones and changes what an array input means.
constexpr std::array<std::string_view, OnchainCfg::field_count> cfg_keys{
    "eth",     "bsc",       "chains",         "helius_key",    "alchemy_key", "min_usd", "min_pct_mcap",
    "min_pct_vol", "big_usd", "small_usd", "small_pct_mcap", "show_internal", "labels"};
constexpr std::string_view cfg_name = "struct OnchainCfg";

// A map of one value type: chains of booleans, labels of texts.
template <class T, class Read>
std::expected<std::unordered_map<std::string, T>, std::string> read_map(const boost::json::value& value, Read read) {
  const auto* object = value.if_object();
  if (object == nullptr) {
    return std::unexpected(types::invalid_type(types::found_of(value), "a map"));
  }
  std::unordered_map<std::string, T> out;
  for (const auto& member : *object) {
    auto entry = read(member.value());
    // One unreadable entry fails the whole map; entries read before it are dropped with the local
    // table.
    if (!entry) {
      return std::unexpected(std::move(entry.error()));
    }
    out.insert_or_assign(std::string(member.key()), std::move(*entry));
  }
  return out;
}

// Reads one value into the field of that index and answers the error text, or none on success.
// Index 13, which field_index gives for an unknown key, falls to the default case, so unknown keys
// are skipped rather than refused.
std::optional<std::string> read_field(OnchainCfg& cfg, std::size_t index, const boost::json::value& value) {
  const auto read_bool = [](const boost::json::value& v) { return types::read_bool(v); };
  const auto read_string = [](const boost::json::value& v) { return types::read_string(v); };
  switch (index) {
    case 0: return assign_read(cfg.eth, types::read_bool(value));
    case 1: return assign_read(cfg.bsc, types::read_bool(value));
    case 2: return assign_read(cfg.chains, read_map<bool>(value, read_bool));
    case 3: return assign_read(cfg.helius_key, types::read_string(value));
    case 4: return assign_read(cfg.alchemy_key, types::read_string(value));
    case 5: return assign_read(cfg.min_usd, types::read_f64(value));
    case 6: return assign_read(cfg.min_pct_mcap, types::read_f64(value));
    case 7: return assign_read(cfg.min_pct_vol, types::read_f64(value));
    case 8: return assign_read(cfg.big_usd, types::read_f64(value));
    case 9: return assign_read(cfg.small_usd, types::read_f64(value));
    case 10: return assign_read(cfg.small_pct_mcap, types::read_f64(value));
    case 11: return assign_read(cfg.show_internal, types::read_bool(value));
    case 12: return assign_read(cfg.labels, read_map<std::string>(value, read_string));
    default: return std::nullopt;
  }
}

template <class Map, class Write>
void write_map(types::JsonText& json, const Map& map, Write write) {
  json.begin_object();
  // The maps are unordered, so entries come out in no fixed order: equal settings may give
  // different texts, and comparing texts does not tell whether settings changed.
  for (const auto& [key, value] : map) {
    json.key(key);
    write(json, value);
  }
  json.end_object();
}

}  // namespace

std::size_t OnchainCfg::field_index(std::string_view key) { return types::key_index(cfg_keys, key); }

std::expected<OnchainCfg, std::string> OnchainCfg::from_value(const boost::json::value& value) {
  OnchainCfg cfg;
  if (const auto* object = value.if_object()) {
    for (const auto& member : *object) {
      if (auto error = read_field(cfg, field_index(member.key()), member.value())) {
        return std::unexpected(std::move(*error));
      }
    }
    return cfg;
  }
  if (const auto* array = value.if_array()) {
    // A shorter array leaves the remaining fields at their defaults: [false, true] sets eth and
    // bsc alone. Fourteen elements are refused before the first is read.
    if (array->size() > field_count) {
      return std::unexpected(fmt::format("invalid length {}, expected fewer elements in array", array->size()));
    }
    for (std::size_t index = 0; index < array->size(); ++index) {
      if (auto error = read_field(cfg, index, (*array)[index])) {
        return std::unexpected(std::move(*error));
      }
    }
    return cfg;
  }
  return std::unexpected(types::invalid_type(types::found_of(value), cfg_name));
}

std::expected<OnchainCfg, std::string> OnchainCfg::read_json(std::string_view text) {
  auto value = types::parse_record_text(text, cfg_keys, /*record_depth=*/1, /*long_array_trails=*/true);
  if (!value) {
    return std::unexpected(std::move(value.error()));
  }
  return from_value(*value);
}

void OnchainCfg::write_json(std::string& out) const {
  types::JsonText json;
  json.begin_object().key("eth").boolean(eth).key("bsc").boolean(bsc).key("chains");
  write_map(json, chains, [](types::JsonText& j, bool on) { j.boolean(on); });
  json.key("helius_key").str(helius_key)
      .key("alchemy_key").str(alchemy_key)
      .key("min_usd").f64(min_usd)
      .key("min_pct_mcap").f64(min_pct_mcap)
      .key("min_pct_vol").f64(min_pct_vol)
      .key("big_usd").f64(big_usd)
      .key("small_usd").f64(small_usd)
      .key("small_pct_mcap").f64(small_pct_mcap)
      .key("show_internal").boolean(show_internal)
      .key("labels");
  write_map(json, labels, [](types::JsonText& j, const std::string& label) { j.str(label); });
  json.end_object();
  out += json.take();
}

std::string OnchainCfg::to_json() const {
  std::string out;
  write_json(out);
  return out;
}

boost::json::object OnchainCfg::to_value() const {
  boost::json::object chain_switches;
  for (const auto& [id, on] : chains) {
    chain_switches[id] = on;
  }
  boost::json::object names;
  for (const auto& [address, label] : labels) {
    names[address] = label;
  }
  return {{"eth", eth},
          {"bsc", bsc},
          {"chains", std::move(chain_switches)},
          {"helius_key", helius_key},
          {"alchemy_key", alchemy_key},
          {"min_usd", types::f64_value(min_usd)},
          {"min_pct_mcap", types::f64_value(min_pct_mcap)},
          {"min_pct_vol", types::f64_value(min_pct_vol)},
          {"big_usd", types::f64_value(big_usd)},
          {"small_usd", types::f64_value(small_usd)},
          {"small_pct_mcap", types::f64_value(small_pct_mcap)},
          {"show_internal", show_internal},
          {"labels", std::move(names)}};
}

// The order of the tests matters: the internal check beats even big_usd, and the big and small-cap
// rules stand before min_usd so that they can let through what it would stop. With the defaults,
// 30000 USD with pct_mcap 0.6 passes by the small-cap rule, but with 0.3 it falls to min_usd and
// is refused; 150000 USD with pct_mcap 0.1 and pct_vol 2.5 passes by volume.
bool OnchainCfg::passes(double usd, std::optional<double> pct_mcap, std::optional<double> pct_vol,
                        std::string_view kind) const {
  if (kind == "internal" && !show_internal) {
    return false;
  }
  if (big_usd > 0 && usd >= big_usd) {
    return true;
  }
  if (small_pct_mcap > 0 && usd >= small_usd && pct_mcap && *pct_mcap >= small_pct_mcap) {
    return true;
  }
  // Written as a negation so that a NaN usd is refused too.
  if (!(usd >= min_usd)) {
    return false;
  }
  // An unknown share cannot satisfy its side; with both unknown, only the big_usd rule above can
  // report the transfer.
  return (pct_mcap && *pct_mcap >= min_pct_mcap) || (pct_vol && *pct_vol >= min_pct_vol);
}

// Both switches must agree: a chain with eth true but a false entry in chains is off, and eth
// false is off whatever chains says.
bool chain_enabled(const OnchainCfg& cfg, std::string_view chain) {
  if ((chain == "eth" && !cfg.eth) || (chain == "bsc" && !cfg.bsc)) {
    return false;
  }
  const auto found = cfg.chains.find(std::string(chain));
  return found == cfg.chains.end() || found->second;
}

}  // namespace kestrune::onchain
