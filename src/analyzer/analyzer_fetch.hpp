// The one request road of an analyzer run: waits while Binance's budget is under pressure (showing the wait in
// the run status), sends in the limiter's "scan" lane, retries what a retry can mend with growing pauses, and
// answers "cancelled" within half a second of a cancel.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "analyzer/run_records.hpp"
#include "limits/limiter.hpp"

namespace kestrune::analyzer {

inline constexpr std::string_view cancelled_text = "cancelled";
// Far above any answer a run reads (the exchange information is some megabytes).
inline constexpr std::size_t analyzer_max_body_bytes = 16u << 20;

// Reads a successful body into the caller's rows; its error (the body's decoding error) fails the attempt.
using BodyReader = std::function<std::expected<void, std::string>(std::string_view body)>;

// The answer at the URL, handed to `read`, or the error of the last attempt. Refusals that the same request
// would meet again (a 4xx answer, a URL the guard does not allow, an answer past the size cap) and "cancelled"
// come back at once; anything else, a body `read` refuses included, is tried again after 5, 10, … 60 s, 13
// attempts in all. The context must outlive the await; dropping it cancels the pause or the request.
boost::asio::awaitable<std::expected<void, std::string>> analyzer_read(std::string url, FetchContext& ctx,
                                                                      BodyReader read);

// The same with the answer decoded as JSON.
boost::asio::awaitable<limits::JsonResult> analyzer_fetch(std::string url, FetchContext& ctx);

}  // namespace kestrune::analyzer
