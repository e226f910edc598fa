// The one request limiter of the process: a bucket per venue plus "external" and "tools", the HTTP client
// every REST read goes out on, and the rate-limited GET with retries. Shared by pointer with every caller.
#pragma once

#include "limits/bucket.hpp"
#include "net/http_client.hpp"
#include "net/runtime/task.hpp"
#include "types/venue.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>
#include <boost/system/error_code.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune::limits {

//! A decoded JSON answer, or one readable error text.
using JsonResult = std::expected<boost::json::value, std::string>;
//! The body of a successful answer, not yet decoded, or one readable error text.
using BodyResult = std::expected<std::string, std::string>;

//! "error decoding response body: {}": what a body that is no JSON fails with, whoever reads it.
std::string body_decoding_error(const boost::system::error_code& error);
//! The body as JSON, or its decoding error.
JsonResult decode_json_body(std::string_view body);

//! What a failed GET's error text says of the source: it never answered (name resolution, connect, TLS, a
//! time-out), it answered that it is rate-limiting us, it kept answering with a server error, or it answered
//! with a refusal or a body we cannot use.
enum class GetFailure { unreachable, rate_limited, server_error, refused };
GetFailure failure_of(std::string_view error);
//! The failure as a trader reads it: "{source} unreachable ({error})" when the source never answered,
//! "{source} rate-limited", or "{source}: {error}" for another refusal.
std::string source_failure(std::string_view source, std::string_view error);

struct LimiterOptions {
  std::shared_ptr<LimiterTime> time = system_limiter_time();
};

class Limiter : public std::enable_shared_from_this<Limiter> {
public:
  static constexpr std::string_view state_name = "h";

  //! Builds the client and the ten buckets, all full; fails with "http client".
  static std::expected<std::shared_ptr<Limiter>, std::string> create(LimiterOptions options = {});

  Limiter(const Limiter&) = delete;
  Limiter& operator=(const Limiter&) = delete;

  //! The venue's bucket; every venue has one.
  const std::shared_ptr<Bucket>& bucket(types::VenueId venue) const;
  const std::shared_ptr<Bucket>& external() const { return external_; }
  const std::shared_ptr<Bucket>& tools() const { return tools_; }

  //! Completes when a request of this weight may be sent on the bucket in the caller's lane; never fails.
  boost::asio::awaitable<void> acquire(std::shared_ptr<Bucket> bucket, double weight) const;

  //! A GET of the URL as given on the venue's bucket with retries: the decoded JSON body, or "rate limited
  //! ({})", "server error {}", "HTTP {} for {}: {}", the transport error or the decoding error. The
  //! limiter must outlive the await; dropping the await cancels the request. A body past max_body_bytes
  //! (0: no cap) fails at once with "response too large", without a retry.
  boost::asio::awaitable<JsonResult> get(types::VenueId venue, std::string url, double weight,
                                         std::size_t max_body_bytes = 0);
  //! The same on the "external" bucket with weight 1 (CoinGecko).
  boost::asio::awaitable<JsonResult> get_external(std::string url);
  boost::asio::awaitable<JsonResult> get_with_bucket(std::shared_ptr<Bucket> bucket, std::string url, double weight,
                                                     std::size_t max_body_bytes = 0);
  //! The same GETs, the successful body left for the caller to decode (a reader of its own rows).
  boost::asio::awaitable<BodyResult> get_body(types::VenueId venue, std::string url, double weight,
                                              std::size_t max_body_bytes = 0);
  boost::asio::awaitable<BodyResult> get_body_with_bucket(std::shared_ptr<Bucket> bucket, std::string url,
                                                          double weight, std::size_t max_body_bytes = 0);

  //! True while the venue's budget-out mark lies in the future.
  bool budget_out(types::VenueId venue) const;
  //! The venue's last "x-mbx-used-weight-1m" value when it came at most 60000 ms ago, else 0.
  std::int64_t recent_used_weight(types::VenueId venue) const;
  //! Why Binance is busy: "rate_limited", "weight" or "futures_data"; none when it is not.
  std::optional<std::string_view> binance_pressure() const;
  //! The same without the "weight" reason, for work in the user lane.
  std::optional<std::string_view> binance_pressure_ignoring_weight() const;
  //! Requests under "/futures/data/" sent in the last 300000 ms.
  std::size_t futures_data_count() const;
  //! Counts one request under "/futures/data/" sent now; every GET attempt on such a URL does.
  void note_futures_data_request();

  LimiterTime& time() const { return *time_; }

private:
  Limiter(net::HttpClient client, std::shared_ptr<LimiterTime> time);
  std::optional<std::string_view> binance_pressure(bool count_weight) const;

  net::HttpClient client_;
  const std::shared_ptr<LimiterTime> time_;
  std::array<std::shared_ptr<Bucket>, types::venue_count> buckets_;
  const std::shared_ptr<Bucket> external_;
  const std::shared_ptr<Bucket> tools_;

  mutable std::mutex futures_data_mutex_;
  mutable std::deque<std::int64_t> futures_data_log_;
};

}  // namespace kestrune::limits
