// The KuCoin adapter (venue 7): market data of the spot market and the USDT-margined futures over REST on the
// KuCoin budget, and live trades from the WebSocket server a token request names for each session. Spot
// goes by KuCoin's pair names (BTC-USDT), futures by contract names (XBTUSDTM); futures sizes count
// contracts, turned into base units by each contract's multiplier, learnt from its description.
#pragma once

#include <memory>

#include "adapters/contract_venue.hpp"
#include "adapters/rest_poster.hpp"

namespace kestrune::adapters {

// The token request of a session costs this much of the KuCoin budget.
inline constexpr double kucoin_token_weight = 3;

class KucoinAdapter final : public ContractVenue {
public:
  // The clock must outlive the adapter (the system clock does).
  // The clock must outlive the adapter (the system clock does). The token request of each session goes to
  // `poster`; without one, sessions fail before connecting.
  explicit KucoinAdapter(std::shared_ptr<RestSource> rest, const types::Clock& clock = types::system_clock(),
                         std::shared_ptr<RestPoster> poster = nullptr)
      : ContractVenue(std::move(rest), clock), poster_(std::move(poster)) {}

  types::VenueId venue() const override { return types::VenueId::kucoin; }
  std::string native_symbol(bool spot, std::string_view symbol) const override;
  // Spot reads the whole symbol list; futures meta learns the multiplier, and fails when KuCoin gives none.
  VenueCall<types::SymbolMeta> meta(bool spot, std::string symbol) override;
  // Asks for a token and a server first, then, on futures, learns every missing multiplier one after
  // another; a token answer without a wss:// server or a multiplier that cannot be learnt fails the session
  // before it connects.
  boost::asio::awaitable<StreamResult> stream(bool spot, std::vector<std::string> symbols, StreamSink sink) override;
  // after_id is not used.
  VenueCall<std::vector<types::Trade>> recent_trades(bool spot, std::string symbol, std::int64_t after_id,
                                                     std::int64_t since_ms) override;
  VenueCall<types::OiPoint> open_interest(std::string symbol) override;
  VenueCall<types::FundingPoint> funding(std::string symbol) override;

private:
  // The futures contract's description: the answer's "data", null when there is none. No cache: every call
  // is one request.
  VenueCall<boost::json::value> kucoin_contract(const std::string& symbol);

  std::shared_ptr<RestPoster> poster_;
};

}  // namespace kestrune::adapters
