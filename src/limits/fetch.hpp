// Guarded fetch of outside URLs: only the allow-listed public services, each through the buckets that fit
// it, so that front-end and feed reads never hammer a service or spend the budget live work needs.
#pragma once

#include "limits/lane.hpp"
#include "limits/limiter.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <string>

namespace kestrune::limits {

//! The JSON at an allowed URL, or "bad url: {}", "url not allowed", "host not allowed" or the GET's error.
//! A refused URL sends nothing and takes no tokens. Binance URLs pass the tools bucket, then Binance's.
//! The limiter must outlive the await. A body past max_body_bytes (0: no cap) fails with "response too large".
boost::asio::awaitable<JsonResult> fetch_allowed_url(Limiter& limiter, std::string url, std::size_t max_body_bytes = 0);
//! The same, the successful body left for the caller to decode.
boost::asio::awaitable<BodyResult> fetch_allowed_body(Limiter& limiter, std::string url, std::size_t max_body_bytes = 0);

namespace fetch {

//! The guarded fetch in the given lane.
boost::asio::awaitable<JsonResult> get(Limiter& limiter, std::string url, Lane lane, std::size_t max_body_bytes = 0);
boost::asio::awaitable<BodyResult> get_body(Limiter& limiter, std::string url, Lane lane,
                                            std::size_t max_body_bytes = 0);
//! The guarded fetch in the caller's lane, or in scan when the caller set none (the tool jobs).
boost::asio::awaitable<JsonResult> get_in_current_lane(Limiter& limiter, std::string url);

}  // namespace fetch
}  // namespace kestrune::limits
