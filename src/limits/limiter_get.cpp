// The rate-limited GET: waits for the bucket, feeds the venue's answers back into it and retries
// server and transport failures with growing delays.
#include "limits/limiter.hpp"
#include "limits/futures_data_path.hpp"
#include "types/redact.hpp"


#include <boost/asio/this_coro.hpp>
#include <boost/json/parse.hpp>
#include <boost/system/system_error.hpp>
#include <fmt/format.h>

#include <charconv>
#include <limits>

namespace kestrune::limits {
namespace {

// Counts the first try too, so a GET is sent at most four times.
constexpr int max_attempts = 4;
constexpr std::int64_t transport_retry_step_ms = 400;
constexpr std::int64_t server_error_retry_step_ms = 500;
constexpr std::size_t error_body_chars = 200;
constexpr std::chrono::milliseconds request_timeout{15000};

// How the errors of an answer begin; any other error is the transport's own.
constexpr std::string_view rate_limited_prefix = "rate limited (";
constexpr std::string_view server_error_prefix = "server error ";
constexpr std::string_view refused_prefix = "HTTP ";
constexpr std::string_view decoding_prefix = "error decoding response body: ";

// A header value as a whole decimal number with an optional sign; anything else counts as absent.
std::optional<std::int64_t> header_number(const net::HttpResponse& response, std::string_view name) {
  const auto value = response.header(name);
  if (!value) {
    return std::nullopt;
  }
  for (const char c : *value) {
    const bool visible = c >= 0x21 && c <= 0x7e;
    if (!visible && c != ' ' && c != '\t') {
      return std::nullopt;
    }
  }
  std::string_view digits = *value;
  // std::from_chars takes a minus but no plus, so the plus is removed by hand. Without the second
  // test "+-5" would then read as -5.
  if (digits.starts_with('+')) {
    digits.remove_prefix(1);
    if (digits.starts_with('-')) {
      return std::nullopt;
    }
  }
  std::int64_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // Spaces are not trimmed, so "12 " counts as absent, and so does a retry-after given as a date.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  return number;
}

std::int64_t seconds_to_ms(std::int64_t seconds) {
  std::int64_t ms = 0;
  // Signed overflow is undefined, so a product that does not fit is clamped to the nearest end of
  // the range: 9223372036854776 seconds becomes the largest value.
  if (__builtin_mul_overflow(seconds, std::int64_t{1000}, &ms)) {
    return seconds > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return ms;
}

// The first `count` UTF-8 characters of the text.
std::string_view first_chars(std::string_view text, std::size_t count) {
  std::size_t chars = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    // UTF-8 continuation bytes have the top bits 10 and are not counted. The cut falls just before
    // character count + 1, so no character is split: with a count of 1, a two-byte letter followed
    // by "a" keeps both bytes of the letter.
    const bool starts_char = (static_cast<unsigned char>(text[at]) & 0xc0) != 0x80;
    if (starts_char && chars++ == count) {
      return text.substr(0, at);
    }
  }
  return text;
}

std::string status_text(const net::HttpResponse& response) { return fmt::format("{} {}", response.status, response.reason); }

// A cancelled request answers "request cancelled"; a dropped GET stops there instead of retrying.
boost::asio::awaitable<void> stop_if_cancelled() {
  const auto state = co_await boost::asio::this_coro::cancellation_state;
  if (state.cancelled() != boost::asio::cancellation_type::none) {
    throw boost::system::system_error(boost::asio::error::operation_aborted);
  }
}

}  // namespace

std::string body_decoding_error(const boost::system::error_code& error) {
  return fmt::format("{}{}", decoding_prefix, error.message());
}

JsonResult decode_json_body(std::string_view body) {
  boost::system::error_code error;
  // The overload with an error code makes malformed or empty input come back as an error text
  // instead of an exception.
  auto value = boost::json::parse(body, error);
  if (error) {
    return std::unexpected(body_decoding_error(error));
  }
  return value;
}

// Works backwards from the text, relying on the GET building its errors from the same prefixes. A
// text that matches nothing counts as unreachable, so a new kind of answer error must be added
// here or it will be reported as a source that never answered. "HTTP 404 Not Found for ..." is
// refused, while a connect error is unreachable.
GetFailure failure_of(std::string_view error) {
  if (error.starts_with(rate_limited_prefix)) {
    return GetFailure::rate_limited;
  }
  if (error.starts_with(server_error_prefix)) {
    return GetFailure::server_error;
  }
  const bool answered = error.starts_with(refused_prefix) || error.starts_with(decoding_prefix) ||
                        error == net::response_too_large_text;
  return answered ? GetFailure::refused : GetFailure::unreachable;
}

// Rate limiting drops the error text; server errors and refusals share the plain form at the end.
std::string source_failure(std::string_view source, std::string_view error) {
  switch (failure_of(error)) {
    case GetFailure::unreachable: return fmt::format("{} unreachable ({})", source, error);
    case GetFailure::rate_limited: return fmt::format("{} rate-limited", source);
    case GetFailure::server_error:
    case GetFailure::refused: break;
  }
  return fmt::format("{}: {}", source, error);
}

boost::asio::awaitable<JsonResult> Limiter::get(types::VenueId venue, std::string url, double weight,
                                                std::size_t max_body_bytes) {
  // Hands the awaitable on without being a coroutine itself; url and the bucket pointer are passed
  // by value, so the inner coroutine owns them.
  return get_with_bucket(bucket(venue), std::move(url), weight, max_body_bytes);
}

boost::asio::awaitable<JsonResult> Limiter::get_external(std::string url) {
  return get_with_bucket(external_, std::move(url), 1);
}

boost::asio::awaitable<JsonResult> Limiter::get_with_bucket(std::shared_ptr<Bucket> bucket, std::string url,
                                                            double weight, std::size_t max_body_bytes) {
  auto body = co_await get_body_with_bucket(std::move(bucket), std::move(url), weight, max_body_bytes);
  if (!body) {
    co_return std::unexpected(std::move(body.error()));
  }
  co_return decode_json_body(*body);
}

boost::asio::awaitable<BodyResult> Limiter::get_body(types::VenueId venue, std::string url, double weight,
                                                     std::size_t max_body_bytes) {
  return get_body_with_bucket(bucket(venue), std::move(url), weight, max_body_bytes);
}

// Runs up to four attempts. Transport errors, 429, 418 and 5xx lead to another one; a 2xx, an
// oversized body or any other status ends the GET at once. The url is never moved from, since each
// attempt sends it again and the error texts need it for redaction.
boost::asio::awaitable<BodyResult> Limiter::get_body_with_bucket(std::shared_ptr<Bucket> bucket, std::string url,
                                                                 double weight, std::size_t max_body_bytes) {
  const bool futures_data = is_futures_data_path(url);
  std::string last_error;
  for (int attempt = 0; attempt < max_attempts; ++attempt) {
    // Inside the loop, because every attempt is a request of its own and must pay its weight
    // again. It is also where a pause set by the previous attempt is waited out.
    co_await acquire(bucket, weight);
    // Noted after the wait and before the send, so the log holds the time of sending and counts
    // attempts that fail.
    if (futures_data) {
      note_futures_data_request();
    }
    // A named request: g++ 12 mishandles a temporary argument of a coroutine inside a co_await expression.
    net::HttpRequest request{.url = url, .timeout = request_timeout, .max_body_bytes = max_body_bytes};
    auto sent = co_await client_.send(std::move(request));
    if (!sent && sent.error() == net::response_too_large_text) {
      co_return std::unexpected(std::move(sent.error()));  // the same answer would come again
    }
    if (!sent) {
      // Must come before the sleep, since a cancelled send also arrives here as a failed one.
      co_await stop_if_cancelled();
      last_error = types::redact_url_in(sent.error(), url);
      // The wait grows with the attempt: 400 ms after the first failure, 800 after the second,
      // 1200 after the third.
      co_await time_->sleep_ms(transport_retry_step_ms * (attempt + 1));
      continue;
    }
    const net::HttpResponse& response = *sent;
    // Read before the status is looked at, so that refusals and server errors also update the
    // bucket's used weight.
    if (const auto used = header_number(response, "x-mbx-used-weight-1m")) {
      bucket->note_used_weight(*used);
    }
    const int status = response.status;
    if (status == 429 || status == 418) {
      const auto retry_after = header_number(response, "retry-after");
      // A retry-after of 30 becomes 30000 ms; without a usable header the bucket gets no duration.
      // The flag tells it a 418 from a 429.
      bucket->pause(retry_after ? std::optional(seconds_to_ms(*retry_after)) : std::nullopt, status == 418);
      last_error = fmt::format("{}{})", rate_limited_prefix, status_text(response));
      continue;  // the next acquire waits out the pause
    }
    if (status >= 500 && status <= 599) {
      // Only this GET waits here; unlike a 429, a server error does not pause the bucket. The
      // steps are 500, 1000 and 1500 ms.
      co_await time_->sleep_ms(server_error_retry_step_ms * (attempt + 1));
      last_error = fmt::format("{}{}", server_error_prefix, status_text(response));
      continue;
    }
    if (status >= 200 && status <= 299) {
      bucket->halve_backoff();
      // Moved through sent, because response is a const reference and moving from it would copy
      // the body.
      co_return std::move(sent->body);
    }
    // Statuses such as 404 end here without a retry, as does a 3xx the client hands back.
    // Redaction runs over the finished text, because the quoted body may repeat the URL as well.
    co_return std::unexpected(types::redact_url_in(
        fmt::format("{}{} for {}: {}", refused_prefix, status_text(response), url,
                    first_chars(response.body, error_body_chars)),
        url));
  }
  // Reached only when every attempt failed in a retryable way; each of those paths sets
  // last_error, so the caller gets the reason of the final one.
  co_return std::unexpected(std::move(last_error));
}

}  // namespace kestrune::limits
