// The one HTTP client of the program: libcurl's multi interface driven by a thread of its own. Requests
// complete on the executor of the coroutine that awaits them. Connections are kept alive and reused, gzip and
// deflate bodies are decoded, the usual *_proxy variables are honoured, only http and https are spoken and
// redirects are not followed unless asked. A transport failure (connect, TLS, time-out) is the error text; any HTTP status is a value.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

namespace kestrune::net {

inline constexpr std::string_view default_user_agent = "tallowmere/0.1";
// What the program calls itself to the services that ask a client to name its product.
inline constexpr std::string_view product_user_agent = "Kestrune";
// The error of a request whose decoded body passed its cap.
inline constexpr std::string_view response_too_large_text = "response too large";

struct HttpResponse {
  int status = 0;
  std::string reason;                                        // exact phrase, "<unknown status code>" if none
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased, in arrival order
  std::string body;                                          // decoded (gzip/deflate)

  // The first header of that name; pass the name in lower case.
  std::optional<std::string_view> header(std::string_view lower_name) const;
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::chrono::milliseconds timeout{15000};  // the whole request, connect to last body byte
  bool follow_redirects = false;
  // Most bytes of decoded body taken; past it the transfer stops with response_too_large_text, as it does at
  // once when a success answer states a Content-Length above it. 0: no cap.
  std::size_t max_body_bytes = 0;
  // Refuses a peer on a loopback, private, link-local or unspecified address unless the connect-to override
  // sent the connection there: for addresses that outside pages choose.
  bool public_peers_only = false;
  // Set: each received part of the decoded body goes here instead of into the response's body, on the
  // client's own thread, with the answer's status and headers already in `head`. An error stops the transfer
  // and becomes the request's error. The cap above still counts every part.
  std::function<std::expected<void, std::string>(std::string_view part, const HttpResponse& head)> on_body_part;
  // Set: called once on the client's own thread when the final answer's status and headers have come, before
  // its body: for a caller whose claim on the service ends there, not at the body's last byte.
  std::function<void(const HttpResponse& head)> on_head;
};

using HttpResult = std::expected<HttpResponse, std::string>;

struct HttpClientOptions {
  std::string user_agent{default_user_agent};
};

class HttpClient {
public:
  // Fails with "http client" when curl cannot be set up.
  static std::expected<HttpClient, std::string> create(HttpClientOptions options = {});

  HttpClient(HttpClient&&) noexcept;
  HttpClient& operator=(HttpClient&&) noexcept;
  // Stops the client as stop() does.
  ~HttpClient();

  // Requests in flight and any sent later complete with "http client stopped", and curl's thread is joined,
  // so none of its work reaches a runtime after this returns. Awaits that still hold the client keep it
  // alive, so an owner must stop it before the runtime its requests complete on goes.
  void stop();

  // Runs on any executor; the result is delivered there. A cancelled await (e.g. the losing side of `||`)
  // removes the transfer and completes with "request cancelled". The client must outlive the await.
  boost::asio::awaitable<HttpResult> send(HttpRequest request);
  // Sends begun and not yet returned to their callers: a test on virtual time moves the clock only at zero.
  std::size_t sends_in_flight() const;

  struct Impl;

private:
  explicit HttpClient(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

// Sends in flight over every client of the process, for a test whose tasks make clients of their own.
std::size_t http_sends_in_flight();

// Stops every HTTP client of the process that is still there: the exit's last step before the runtime halts.
void stop_every_http_client();

}  // namespace kestrune::net
