#include "commands/store_commands.hpp"

#include "commands/managed_keys.hpp"
#include "hub/hub.hpp"

namespace kestrune::commands {

namespace {

std::expected<void, std::string> refuse_managed(const std::string& key) {
  if (is_managed_key(key)) {
    return std::unexpected(std::string(managed_key_text));
  }
  return {};
}

}  // namespace

std::optional<std::string> kv_get(std::shared_ptr<hub::Hub> h, std::string key) {
  if (is_managed_key(key)) {
    return std::nullopt;
  }
  return h->store()->kv_get(key);
}

std::expected<void, std::string> kv_set(std::shared_ptr<hub::Hub> h, std::string key, std::string value) {
  auto allowed = refuse_managed(key);
  if (allowed) {
    h->store()->kv_set(key, value);
  }
  return allowed;
}

std::expected<void, std::string> kv_del(std::shared_ptr<hub::Hub> h, std::string key) {
  auto allowed = refuse_managed(key);
  if (allowed) {
    h->store()->kv_del(key);
  }
  return allowed;
}

std::vector<std::pair<std::string, std::string>> kv_list(std::shared_ptr<hub::Hub> h, std::string prefix) {
  auto rows = h->store()->kv_list(prefix);
  std::erase_if(rows, [](const auto& row) { return is_managed_key(row.first); });
  return rows;
}

types::Settings get_settings(std::shared_ptr<hub::Hub> h) { return h->settings(); }

std::expected<void, std::string> set_settings(std::shared_ptr<hub::Hub> h, types::Settings settings) {
  return h->set_settings(settings);
}

}  // namespace kestrune::commands
