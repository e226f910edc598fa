// The one request road of an analyzer run: waits while Binance's budget is under pressure (showing the wait in
// the run status), sends in the limiter's "scan" lane, retries what a retry can mend with growing pauses, and
// answers "cancelled" within half a second of a cancel.
#pragma once

#include <cstddef>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "analyzer/run_records.hpp"
#include "reliability/limiter.hpp"

namespace kestrune::analyzer {

inline constexpr std::string_view cancelled_text = "cancelled";
// Far above any answer a run reads (the exchange information is some megabytes).
inline constexpr std::size_t analyzer_max_body_bytes = 16u << 20;

// The parsed answer at the URL, or the error of the last attempt. Refusals that the same request would meet
// again (a 4xx answer, a URL the guard does not allow, an answer past the size cap) and "cancelled" come back at
// once; anything else is tried again after 5, 10, … 60 s, 13 attempts in all. The context must outlive the
// await; dropping it cancels the pause or the request. The answer is built on `storage`, which must outlive it.
boost::asio::awaitable<reliability::JsonResult> analyzer_fetch(std::string url, FetchContext& ctx,
                                                               boost::json::storage_ptr storage = {});

}  // namespace kestrune::analyzer
