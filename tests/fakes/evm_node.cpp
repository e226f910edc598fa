/*
 * Answers JSON-RPC requests from tables that the test fills, keyed by host, address or contract. A
 * single call goes through answer and an array body through answer_batch; both record the call and
 * then build the reply under the same mutex the setters take. The logs script also runs under that
 * mutex, so it must not call back into the node's locking methods.
 */
#include "fakes/evm_node.hpp"

#include <algorithm>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <fmt/format.h>

#include "onchain/transfer_class.hpp"
#include "types/json_write.hpp"

namespace kestrune::fakes {
namespace {

// A missing or non-string bound gives 0. The value passes through a double, so block numbers are
// exact up to 2^53.
std::uint64_t block_of(const boost::json::object& filter, std::string_view key) {
  const auto* value = filter.if_contains(key);
  return value != nullptr && value->is_string() ? static_cast<std::uint64_t>(onchain::hex_to_f64(value->get_string())) : 0;
}

// Drops the port, because heads and failing hosts are looked up by the bare name.
std::string host_of(const net::ServerRequest& request) {
  const auto host = std::string(request.header("host").value_or(""));
  return host.substr(0, host.find(':'));
}

}  // namespace

// Only the limit in the text varies. The suggested range is fixed: 0x3e9 to 0x3f2 is 1001 to 1010,
// ten blocks counting both ends, whatever limit is passed.
FakeReply range_refusal(std::string_view blocks) {
  return rpc_error(boost::json::object{
      {"code", -32600},
      {"message", fmt::format("Under the Free tier plan, you can make eth_getLogs requests with up to a {} block range. "
                              "Based on your parameters, this block range should work: [0x3e9, 0x3f2]. Upgrade to "
                              "PAYG for expanded block range.",
                              blocks)}});
}

FakeReply address_refusal() {
  return rpc_error(boost::json::object{{"code", -32701},
                                       {"message", "Please specify less number of addresses: maximum of 10 addresses "
                                                   "per request on the free tier"}});
}

// The same responder serves each path, so the path has no effect on the reply. It captures this;
// fake_ is declared last and so is destroyed before the tables the responder reads.
EvmNode::EvmNode(std::vector<std::string> hosts) : fake_(std::move(hosts)) {
  const FakeResponder responder = [this](const net::ServerRequest& request) { return answer(request); };
  for (const auto* path : {"/", "/rpc", "/evm", "/ext/bc/C/rpc"}) {
    fake_.on(path, responder);
  }
}

void EvmNode::set_head(const std::string& host, std::uint64_t head) {
  std::lock_guard lock(mutex_);
  heads_[host] = head;
}

void EvmNode::clear_head(const std::string& host) {
  std::lock_guard lock(mutex_);
  heads_.erase(host);
}

// An empty function brings back the default of no logs.
void EvmNode::on_logs(LogsScript script) {
  std::lock_guard lock(mutex_);
  logs_script_ = std::move(script);
}

// The address is matched as exact text, letter case included, so it must be spelled as the client
// sends it. The same holds for set_code and for the contract in set_call_result.
void EvmNode::set_sent(const std::string& address, std::uint64_t count) {
  std::lock_guard lock(mutex_);
  sent_[address] = count;
}

void EvmNode::set_code(const std::string& address, std::string code) {
  std::lock_guard lock(mutex_);
  code_[address] = std::move(code);
}

void EvmNode::set_call_result(const std::string& contract, boost::json::value result) {
  std::lock_guard lock(mutex_);
  call_results_[contract] = std::move(result);
}

void EvmNode::fail_host(const std::string& host) {
  std::lock_guard lock(mutex_);
  failing_.push_back(host);
}

std::vector<LogsCall> EvmNode::logs_calls() const {
  std::lock_guard lock(mutex_);
  return logs_calls_;
}

std::vector<std::string> EvmNode::methods() const {
  std::lock_guard lock(mutex_);
  return methods_;
}

// Clears the records alone; heads, tables, failing hosts and the script stay in force.
void EvmNode::clear_calls() {
  std::lock_guard lock(mutex_);
  logs_calls_.clear();
  methods_.clear();
}

FakeReply EvmNode::answer(const net::ServerRequest& request) {
  const auto body = rpc_body(request);
  const auto host = host_of(request);
  // Handled before the lock below is taken, since answer_batch locks the same non-recursive mutex
  // itself.
  if (const auto* calls = body.if_array()) {
    return answer_batch(host, *calls);
  }
  const auto* call = body.if_object();
  // A body that is no call gets a 400 page and is not recorded.
  if (call == nullptr || !call->contains("method") || !call->at("method").is_string()) {
    return html_page(400);
  }
  const std::string method(call->at("method").get_string());
  const auto* params = call->contains("params") ? call->at("params").if_array() : nullptr;
  const auto first_param = [&]() -> std::string {
    // A missing or non-string parameter becomes an empty key, which normally matches no entry and
    // so gives the default answer.
    return params != nullptr && !params->empty() && (*params)[0].is_string() ? std::string((*params)[0].get_string()) : "";
  };
  std::lock_guard lock(mutex_);
  // Recorded before the failure check, so calls to a failing host are listed too.
  methods_.push_back(host + " " + method);
  if (std::ranges::find(failing_, host) != failing_.end()) {
    return html_page(503);
  }
  if (method == "eth_blockNumber") {
    const auto head = heads_.find(host);
    // A head of 255 is sent as "0xff".
    return head == heads_.end() ? html_page(503) : rpc_result(boost::json::string(fmt::format("0x{:x}", head->second)));
  }
  if (method == "eth_getTransactionCount") {
    const auto sent = sent_.find(first_param());
    return rpc_result(boost::json::string(fmt::format("0x{:x}", sent == sent_.end() ? 0 : sent->second)));
  }
  if (method == "eth_getCode") {
    const auto code = code_.find(first_param());
    return rpc_result(boost::json::string(code == code_.end() ? std::string("0x") : code->second));
  }
  // Also catches "eth_getLogs" without a filter object and "eth_call" sent outside a batch.
  if (method != "eth_getLogs" || params == nullptr || params->empty() || !(*params)[0].is_object()) {
    return rpc_error(boost::json::object{{"code", -32601}, {"message", "the method does not exist"}});
  }
  const auto& filter = (*params)[0].get_object();
  const auto* addresses = filter.contains("address") ? filter.at("address").if_array() : nullptr;
  // Addresses are counted only when given as an array; a single address given as a string counts
  // as 0.
  LogsCall logs{host, block_of(filter, "fromBlock"), block_of(filter, "toBlock"), addresses ? addresses->size() : 0};
  // Recorded before the script runs, so refused ranges appear in logs_calls() as well.
  logs_calls_.push_back(logs);
  return logs_script_ ? logs_script_(logs) : rpc_result(boost::json::array{});
}

FakeReply EvmNode::answer_batch(const std::string& host, const boost::json::array& calls) {
  std::lock_guard lock(mutex_);
  // The whole batch makes one "host batch" record, however many calls it holds.
  methods_.push_back(host + " batch");
  if (std::ranges::find(failing_, host) != failing_.end()) {
    return html_page(503);
  }
  boost::json::array answers;
  for (const auto& call : calls) {
    const auto* object = call.if_object();
    // An element that is no object is skipped, so there can be fewer answers than calls.
    if (object == nullptr) {
      continue;
    }
    const auto* params = object->contains("params") ? object->at("params").if_array() : nullptr;
    const auto* target = params != nullptr && !params->empty() && (*params)[0].is_object()
                             ? (*params)[0].get_object().if_contains("to")
                             : nullptr;
    // The lookup uses only the "to" of the first parameter; the method name is not checked.
    const auto found = target != nullptr && target->is_string() ? call_results_.find(std::string(target->get_string()))
                                                                : call_results_.end();
    // The id is echoed so the client can pair answers with calls; a call without one gets null.
    boost::json::object answer{{"id", object->contains("id") ? object->at("id") : nullptr}, {"jsonrpc", "2.0"}};
    if (found == call_results_.end()) {
      answer["error"] = boost::json::object{{"code", -32000}, {"message", "execution reverted"}};
    } else {
      answer["result"] = found->second;
    }
    answers.push_back(std::move(answer));
  }
  // The status is 200 even when elements hold errors: a missing result fails its own call, not the
  // batch.
  return {.status = 200, .headers = {{"Content-Type", "application/json"}}, .body = types::write_json(answers)};
}

}  // namespace kestrune::fakes
