// Solana nodes for the holder watcher's tests, on the JSON-RPC fake: the public node and Helius's keyed one.
// Each answers from shared tables: "getTokenLargestAccounts" (the keyed node only; the public one refuses it as
// the real one does), "getMultipleAccounts" in jsonParsed form (null for an unknown account), the latest
// signature of an account per host, "getTransaction" with token balances and "getTokenAccountsByOwner". A test
// script can take over any call; every call is recorded with its host.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/json/value.hpp>

#include "fakes/json_rpc_fake.hpp"

namespace kestrune::fakes {

inline constexpr auto solana_public_host = "api.mainnet-beta.solana.com";
inline constexpr auto solana_keyed_host = "mainnet.helius-rpc.com";

struct SolanaCall {
  std::string host;
  std::string method;
  boost::json::array params;
};

class SolanaNode {
public:
  SolanaNode();

  void set_largest(const std::string& mint, std::vector<std::string> accounts);
  void set_account(const std::string& acct, const std::string& owner, double amount);
  void remove_account(const std::string& acct);
  void set_signature(const std::string& host, const std::string& acct, const std::string& signature,
                     boost::json::value block_time = nullptr);
  // A transaction of the mint with each owner's balance before and after.
  struct Balance {
    std::string owner;
    double pre = 0;
    double post = 0;
  };
  void set_transaction(const std::string& signature, const std::string& mint, std::vector<Balance> balances);
  void set_owner_accounts(const std::string& owner, std::vector<std::string> pubkeys);

  // Answers the calls it returns a reply for; the tables answer the rest.
  using Script = std::function<std::optional<FakeReply>(const SolanaCall&)>;
  void script(Script script);

  std::vector<SolanaCall> calls() const;
  std::vector<SolanaCall> calls_of(std::string_view method) const;

  // A jsonParsed token account.
  static boost::json::value token_account(const std::string& owner, double amount);

private:
  FakeReply answer(const net::ServerRequest& request);
  FakeReply from_tables(const SolanaCall& call);

  mutable std::mutex mutex_;
  std::map<std::string, std::vector<std::string>> largest_;
  std::map<std::string, boost::json::value> accounts_;
  std::map<std::pair<std::string, std::string>, boost::json::value> signatures_;
  std::map<std::string, boost::json::value> transactions_;
  std::map<std::string, std::vector<std::string>> owner_accounts_;
  Script script_;
  std::vector<SolanaCall> calls_;
  JsonRpcFake fake_;
};

}  // namespace kestrune::fakes
