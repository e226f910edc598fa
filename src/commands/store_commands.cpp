/*
 * Passes key-value and settings requests on to the store and the settings cell. Each key is tested
 * with is_managed_key: reads treat a managed key as absent, while writes stop at refuse_managed
 * and return its text before the store is touched. Settings go straight to their cell without that
 * test.
 */
#include "commands/store_commands.hpp"

#include "commands/managed_keys.hpp"
#include "hub/hub_settings.hpp"
#include "store/store.hpp"

namespace kestrune::commands {

namespace {

std::expected<void, std::string> refuse_managed(const std::string& key) {
  if (is_managed_key(key)) {
    return std::unexpected(std::string(managed_key_text));
  }
  return {};
}

}  // namespace

std::optional<std::string> kv_get(store::Store& store, std::string key) {
  if (is_managed_key(key)) {
    return std::nullopt;
  }
  return store.kv_get(key);
}

std::expected<void, std::string> kv_set(store::Store& store, std::string key, std::string value) {
  if (auto allowed = refuse_managed(key); !allowed) {
    return allowed;
  }
  return store.kv_set(key, value);
}

std::expected<void, std::string> kv_del(store::Store& store, std::string key) {
  if (auto allowed = refuse_managed(key); !allowed) {
    return allowed;
  }
  return store.kv_del(key);
}

std::vector<std::pair<std::string, std::string>> kv_list(store::Store& store, std::string prefix) {
  auto rows = store.kv_list(prefix);
  // Filtering follows the query because a prefix can match managed keys too; an empty one matches
  // every key.
  std::erase_if(rows, [](const auto& row) { return is_managed_key(row.first); });
  return rows;
}

types::Settings get_settings(const hub::SettingsCell& settings) { return settings.get(); }

std::expected<void, std::string> set_settings(hub::SettingsCell& cell, types::Settings settings) {
  return cell.set(settings);
}

}  // namespace kestrune::commands
