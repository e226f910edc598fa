// A blockchain node's answer as the on-chain watcher reads it: the body under a status the first byte picks,
// reduced to a result or a failure text, which must never hold the endpoint; and the readings of log topics,
// hexadecimal quantities and range-limit errors over the same text.
#include <boost/json/parse.hpp>

#include "fuzz/fuzz_input.hpp"
#include "net/http_status.hpp"
#include "onchain/rpc_call.hpp"
#include "onchain/transfer_class.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrune;
  constexpr int statuses[] = {200, 429, 500, 503};
  const auto choice = fuzz::choose(std::string_view(reinterpret_cast<const char*>(data), size), std::size(statuses));
  net::HttpResponse response;
  response.status = statuses[choice.index];
  response.reason = std::string(net::reason_phrase(response.status));
  response.body = std::string(choice.rest);
  (void)onchain::read_rpc_answer(response);
  constexpr std::string_view url = "https://eth-mainnet.g.alchemy.com/v2/FUZZKEY";
  if (onchain::without_endpoint(response.body, url).find("FUZZKEY") != std::string::npos) {
    __builtin_trap();
  }
  (void)onchain::parse_range_limit(choice.rest);
  (void)onchain::hex_to_f64(choice.rest);
  (void)onchain::topic_to_address(choice.rest);
  boost::system::error_code error;
  const auto log = boost::json::parse(choice.rest, error);
  if (!error) {
    (void)onchain::transfer_weight(1, log);
  }
  return 0;
}
