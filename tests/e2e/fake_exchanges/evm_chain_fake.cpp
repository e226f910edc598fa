#include "evm_chain_fake.hpp"

#include <algorithm>
#include <array>
#include <string>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <fmt/format.h>

#include "net/endpoints.hpp"
#include "types/json_write.hpp"

namespace kestrune::e2e {
namespace {

constexpr std::int64_t block_ms = 12'000;
constexpr std::string_view transfer_topic = "0xddf252ad1be2c89b69c2b068fc378daa952ba7f163c4a11628f55a4df523b3ef";
constexpr std::string_view zero = "0x0000000000000000000000000000000000000000";
constexpr std::string_view binance_hot = "0x001866ae5b3de6caa5a51543fd9fb64f524f5478";   // "Binance 9"
constexpr std::string_view binance_cold = "0x28c6c06298d514db089934071355e5743bf21d60";  // "Binance 14"
constexpr std::string_view okx = "0x236f9f97e0e62388479bf9e5ba4889e46b0273c3";           // "OKX 2"
constexpr std::string_view whale = "0x1111111111111111111111111111111111111111";
constexpr std::string_view holder = "0x2222222222222222222222222222222222222222";
constexpr std::string_view router = "0x3333333333333333333333333333333333333333";  // has code
constexpr std::uint64_t satoshis = 100'000'000;
// The watcher asks for a few blocks at a time; a wider range is answered with its newest blocks only.
constexpr std::uint64_t most_blocks = 64;

struct ScriptedTransfer {
  std::string_view from;
  std::string_view to;
  std::uint64_t btc;  // whole coins: at 60000 USD and a 600 M USD market cap, 100 BTC is 1 %
};

// Minor under 0.75 % of the cap, medium from there, high from 2 %.
constexpr std::array block_transfers{
    ScriptedTransfer{whale, binance_hot, 35},     // deposit, minor
    ScriptedTransfer{binance_cold, whale, 100},   // withdrawal, medium
    ScriptedTransfer{binance_hot, binance_cold, 250},  // into cold storage, high
    ScriptedTransfer{binance_hot, okx, 40},       // exchange to exchange, minor
    ScriptedTransfer{whale, holder, 50},          // wallet to wallet, minor
    ScriptedTransfer{holder, router, 250},        // via a contract, high
    ScriptedTransfer{zero, whale, 80},            // mint, medium
};

std::string topic_of(std::string_view address) { return fmt::format("0x{:0>64}", address.substr(2)); }

std::uint64_t hex_number(const boost::json::value& value) {
  if (!value.is_string()) {
    return 0;
  }
  std::string_view text = value.get_string();
  if (text.starts_with("0x")) {
    text.remove_prefix(2);
  }
  std::uint64_t number = 0;
  for (const char c : text.substr(0, 15)) {
    const int digit = c >= 'a' ? c - 'a' + 10 : c >= 'A' ? c - 'A' + 10 : c - '0';
    number = number * 16 + static_cast<std::uint64_t>(digit);
  }
  return number;
}

bool asks_for_token(const boost::json::object& filter) {
  const auto* addresses = filter.if_contains("address");
  if (addresses == nullptr || !addresses->is_array()) {
    return false;
  }
  for (const auto& address : addresses->get_array()) {
    if (address.is_string() && address.get_string() == fake_btc_contract) {
      return true;
    }
  }
  return false;
}

boost::json::array logs_in(const boost::json::object& filter, std::uint64_t head) {
  boost::json::array logs;
  if (!asks_for_token(filter)) {
    return logs;
  }
  const auto to = std::min(head, hex_number(filter.contains("toBlock") ? filter.at("toBlock") : boost::json::value()));
  const auto asked = hex_number(filter.contains("fromBlock") ? filter.at("fromBlock") : boost::json::value());
  const auto from = std::max(asked, to < most_blocks ? 0 : to - most_blocks + 1);
  for (auto block = from; block <= to; ++block) {
    for (std::size_t index = 0; index < block_transfers.size(); ++index) {
      const auto& transfer = block_transfers[index];
      logs.push_back(boost::json::object{
          {"address", fake_btc_contract},
          {"topics", boost::json::array{transfer_topic, topic_of(transfer.from), topic_of(transfer.to)}},
          {"data", fmt::format("0x{:064x}", transfer.btc * satoshis)},
          {"blockNumber", fmt::format("0x{:x}", block)},
          {"blockTimestamp", fmt::format("0x{:x}", block * (block_ms / 1000))},
          {"transactionHash", fmt::format("0x{:016x}{:048x}", block, index + 1)},
          {"logIndex", fmt::format("0x{:x}", index)},
          {"removed", false}});
    }
  }
  return logs;
}

const boost::json::value* first_param(const boost::json::object& call) {
  const auto* params = call.if_contains("params");
  return params != nullptr && params->is_array() && !params->get_array().empty() ? &params->get_array()[0] : nullptr;
}

boost::json::value result_of(const boost::json::object& call, std::int64_t now_ms) {
  const auto head = static_cast<std::uint64_t>(now_ms / block_ms);
  const auto* method = call.if_contains("method");
  const std::string_view name = method != nullptr && method->is_string() ? std::string_view(method->get_string()) : "";
  const auto* param = first_param(call);
  if (name == "eth_blockNumber") {
    return boost::json::string(fmt::format("0x{:x}", head));
  }
  if (name == "eth_getLogs") {
    return param != nullptr && param->is_object() ? logs_in(param->get_object(), head) : boost::json::array{};
  }
  if (name == "eth_call") {
    return boost::json::string(fmt::format("0x{:064x}", 8));
  }
  const std::string_view address = param != nullptr && param->is_string() ? std::string_view(param->get_string()) : "";
  if (name == "eth_getTransactionCount") {
    return boost::json::string(address == binance_hot ? "0x186a0" : "0x5");
  }
  if (name == "eth_getCode") {
    return boost::json::string(address == router ? "0x6080604052" : "0x");
  }
  return nullptr;
}

boost::json::object answer_of(const boost::json::value& call, std::int64_t now_ms) {
  const auto* object = call.if_object();
  if (object == nullptr) {
    return {{"error", boost::json::object{{"code", -32600}, {"message", "invalid request"}}}, {"id", nullptr}, {"jsonrpc", "2.0"}};
  }
  const auto* id = object->if_contains("id");
  return {{"id", id != nullptr ? *id : boost::json::value(nullptr)}, {"jsonrpc", "2.0"}, {"result", result_of(*object, now_ms)}};
}

}  // namespace

bool is_evm_node_host(std::string_view host) {
  for (const auto endpoint : {net::Endpoint::ethereum_publicnode, net::Endpoint::ethereum_llamarpc, net::Endpoint::ethereum_drpc}) {
    const auto base = net::endpoint_base(endpoint);
    if (base.substr(base.find("://") + 3) == host) {
      return true;
    }
  }
  return false;
}

std::optional<std::string> evm_node_answer(std::string_view body, std::int64_t now_ms) {
  boost::system::error_code error;
  const auto call = boost::json::parse(body, error);
  if (error) {
    return std::nullopt;
  }
  if (const auto* batch = call.if_array()) {
    boost::json::array answers;
    for (const auto& each : *batch) {
      answers.push_back(answer_of(each, now_ms));
    }
    return types::write_json(answers);
  }
  return types::write_json(answer_of(call, now_ms));
}

}  // namespace kestrune::e2e
