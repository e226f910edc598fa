/*
 * Answers JSON-RPC calls from in-memory tables that a test fills through the setters. answer()
 * parses and records a request, offers it to the test's script, and turns to from_tables() when
 * the script gives no reply. One mutex guards the tables, the script and the call log, so a setter
 * can run between two calls and the next table lookup sees its change.
 */
#include "fakes/solana_node.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <fmt/format.h>

namespace kestrune::fakes {
namespace {

// Cuts the port off: "mainnet.helius-rpc.com:443" becomes "mainnet.helius-rpc.com", which can then
// be compared with the host constants. Without a colon the whole text stays, and a missing header
// gives an empty host.
std::string call_host(const net::ServerRequest& request) {
  const auto host = std::string(request.header("host").value_or(""));
  return host.substr(0, host.find(':'));
}

// A missing or non-text parameter becomes empty text instead of throwing, so the call goes on to
// an ordinary table lookup.
std::string text_param(const boost::json::array& params, std::size_t index) {
  return params.size() > index && params[index].is_string() ? std::string(params[index].get_string()) : "";
}

// The decimals are a fixed label and round nothing: 1.5 is sent as the number 1.5 and the text
// "1.5".
boost::json::object ui_amount(double amount) {
  return {{"uiAmount", amount}, {"uiAmountString", fmt::format("{}", amount)}, {"decimals", 6}};
}

FakeReply context_value(boost::json::value value) {
  return rpc_result(boost::json::object{{"context", {{"slot", 1}}}, {"value", std::move(value)}});
}

}  // namespace

SolanaNode::SolanaNode() : fake_({solana_public_host, solana_keyed_host}) {
  // The handler keeps `this`. fake_ is the last member declared, so it is destroyed first, while
  // the tables and the mutex the handler uses still exist.
  fake_.on("/", FakeResponder([this](const net::ServerRequest& request) { return answer(request); }));
}

// Touches no member and takes no lock, so set_account can call it with the mutex held.
boost::json::value SolanaNode::token_account(const std::string& owner, double amount) {
  return boost::json::object{
      {"data",
       {{"parsed", {{"info", {{"owner", owner}, {"tokenAmount", ui_amount(amount)}}}, {"type", "account"}}},
        {"program", "spl-token"}}},
      {"lamports", 2039280}};
}

void SolanaNode::set_largest(const std::string& mint, std::vector<std::string> accounts) {
  std::lock_guard lock(mutex_);
  largest_[mint] = std::move(accounts);
}

void SolanaNode::set_account(const std::string& acct, const std::string& owner, double amount) {
  std::lock_guard lock(mutex_);
  accounts_[acct] = token_account(owner, amount);
}

void SolanaNode::remove_account(const std::string& acct) {
  std::lock_guard lock(mutex_);
  accounts_.erase(acct);
}

// Keeps one entry per pair of host and account, replacing the one before. The two hosts can
// therefore show different signatures for the same account.
void SolanaNode::set_signature(const std::string& host, const std::string& acct, const std::string& signature,
                               boost::json::value block_time) {
  std::lock_guard lock(mutex_);
  signatures_[{host, acct}] = boost::json::object{{"signature", signature}, {"blockTime", std::move(block_time)}};
}

// Each balance makes an entry on both sides, zero included: an owner going from 0 to 5 appears in
// the "pre" list with 0 rather than being absent from it.
void SolanaNode::set_transaction(const std::string& signature, const std::string& mint, std::vector<Balance> balances) {
  boost::json::array pre;
  boost::json::array post;
  for (const auto& balance : balances) {
    pre.push_back(boost::json::object{{"mint", mint}, {"owner", balance.owner}, {"uiTokenAmount", ui_amount(balance.pre)}});
    post.push_back(
        boost::json::object{{"mint", mint}, {"owner", balance.owner}, {"uiTokenAmount", ui_amount(balance.post)}});
  }
  std::lock_guard lock(mutex_);
  transactions_[signature] = boost::json::object{
      {"meta", {{"preTokenBalances", std::move(pre)}, {"postTokenBalances", std::move(post)}}}, {"slot", 1}};
}

void SolanaNode::set_owner_accounts(const std::string& owner, std::vector<std::string> pubkeys) {
  std::lock_guard lock(mutex_);
  owner_accounts_[owner] = std::move(pubkeys);
}

void SolanaNode::script(Script script) {
  std::lock_guard lock(mutex_);
  script_ = std::move(script);
}

std::vector<SolanaCall> SolanaNode::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

// calls() returns a copy, so moving entries out of it leaves the log whole.
std::vector<SolanaCall> SolanaNode::calls_of(std::string_view method) const {
  std::vector<SolanaCall> out;
  for (auto& call : calls()) {
    if (call.method == method) {
      out.push_back(std::move(call));
    }
  }
  return out;
}

FakeReply SolanaNode::answer(const net::ServerRequest& request) {
  const auto body = rpc_body(request);
  const auto* object = body.if_object();
  // A body that isn't an object with a text method is refused here, before the log, so calls()
  // doesn't show it.
  if (object == nullptr || !object->contains("method") || !object->at("method").is_string()) {
    return html_page(400);
  }
  const auto* params = object->contains("params") ? object->at("params").if_array() : nullptr;
  SolanaCall call{call_host(request), std::string(object->at("method").get_string()),
                  params != nullptr ? *params : boost::json::array{}};
  // The script is copied under the lock and run outside it, because the mutex isn't recursive and
  // a script may call the setters or calls() on this node. The current call is already in the log
  // by then.
  Script script;
  {
    std::lock_guard lock(mutex_);
    calls_.push_back(call);
    script = script_;
  }
  if (script) {
    if (auto reply = script(call)) {
      return *reply;
    }
  }
  std::lock_guard lock(mutex_);
  return from_tables(call);
}

// The caller must hold mutex_: nothing is locked here, and operator[] on the tables inserts an
// empty list for an unknown key, which is then answered as an empty result.
FakeReply SolanaNode::from_tables(const SolanaCall& call) {
  const auto first = text_param(call.params, 0);
  if (call.method == "getTokenLargestAccounts") {
    if (call.host != solana_keyed_host) {
      return rpc_error(boost::json::object{{"code", -32600}, {"message", "Method not supported on this node"}}, 403);
    }
    boost::json::array value;
    for (const auto& account : largest_[first]) {
      value.push_back(boost::json::object{{"address", account}, {"amount", "1"}, {"decimals", 6}});
    }
    return context_value(std::move(value));
  }
  if (call.method == "getMultipleAccounts") {
    boost::json::array value;
    if (!call.params.empty() && call.params[0].is_array()) {
      for (const auto& acct : call.params[0].get_array()) {
        // Every requested entry yields one value, in the order asked, so the caller can match by
        // position: [known, unknown] gives [account, null].
        const auto found = acct.is_string() ? accounts_.find(std::string(acct.get_string())) : accounts_.end();
        value.push_back(found == accounts_.end() ? boost::json::value(nullptr) : found->second);
      }
    }
    return context_value(std::move(value));
  }
  if (call.method == "getSignaturesForAddress") {
    const auto found = signatures_.find({call.host, first});
    return rpc_result(found == signatures_.end() ? boost::json::array{} : boost::json::array{found->second});
  }
  if (call.method == "getTransaction") {
    const auto found = transactions_.find(first);
    return rpc_result(found == transactions_.end() ? boost::json::value(nullptr) : found->second);
  }
  if (call.method == "getTokenAccountsByOwner") {
    boost::json::array value;
    for (const auto& pubkey : owner_accounts_[first]) {
      value.push_back(boost::json::object{{"pubkey", pubkey}, {"account", nullptr}});
    }
    return context_value(std::move(value));
  }
  return rpc_error(boost::json::object{{"code", -32601}, {"message", "Method not found"}});
}

}  // namespace kestrune::fakes
