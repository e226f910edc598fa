// EVM nodes for the watcher's tests, on the JSON-RPC fake: each host answers "eth_blockNumber" with its head,
// "eth_getLogs" through the test's script (no logs by default), "eth_getTransactionCount" and "eth_getCode" from
// per-address tables, and batches of "eth_call" (an array body) from a per-contract table; every call is recorded
// with its host. The providers' refusals come in their own words.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <boost/json/value.hpp>

#include "fakes/json_rpc_fake.hpp"

namespace kestrune::fakes {

// Alchemy's refusal of a block range, e.g. "2K" or "10".
FakeReply range_refusal(std::string_view blocks);
// A public node's refusal of more than ten addresses in one filter.
FakeReply address_refusal();

struct LogsCall {
  std::string host;
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  std::size_t addresses = 0;
  bool operator==(const LogsCall&) const = default;
};

class EvmNode {
public:
  explicit EvmNode(std::vector<std::string> hosts);

  using LogsScript = std::function<FakeReply(const LogsCall&)>;
  void set_head(const std::string& host, std::uint64_t head);
  // A host without a head fails "eth_blockNumber" with a 503 page.
  void clear_head(const std::string& host);
  void on_logs(LogsScript script);
  void set_sent(const std::string& address, std::uint64_t count);
  void set_code(const std::string& address, std::string code);
  // The result of "eth_call" to the contract in a batch; a contract without one gets an error element.
  void set_call_result(const std::string& contract, boost::json::value result);
  // Every call to the host fails with a 503 page.
  void fail_host(const std::string& host);

  std::vector<LogsCall> logs_calls() const;
  // The methods called, in arrival order, as "host method".
  std::vector<std::string> methods() const;
  void clear_calls();
  JsonRpcFake& fake() { return fake_; }

private:
  FakeReply answer(const net::ServerRequest& request);
  FakeReply answer_batch(const std::string& host, const boost::json::array& calls);

  mutable std::mutex mutex_;
  std::map<std::string, std::uint64_t> heads_;
  std::map<std::string, std::uint64_t> sent_;
  std::map<std::string, std::string> code_;
  std::map<std::string, boost::json::value> call_results_;
  std::vector<std::string> failing_;
  LogsScript logs_script_;
  std::vector<LogsCall> logs_calls_;
  std::vector<std::string> methods_;
  JsonRpcFake fake_;
};

}  // namespace kestrune::fakes
