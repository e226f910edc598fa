#include "net/http_client.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <curl/curl.h>
#include <fmt/format.h>
#include <openssl/ssl.h>

#include "net/ascii.hpp"
#include "net/completion.hpp"
#include "net/http_status.hpp"
#include "net/net_overrides.hpp"
#include "net/peer_address.hpp"
#include "net/trust_store.hpp"

namespace asio = boost::asio;

namespace kestrune::net {
namespace {

// Transfers handed to curl at once; more wait in our queue. curl walks every added transfer on each
// wake-up, so a large burst added whole would cost quadratic time.
constexpr std::size_t max_active_transfers = 16;
// The loop wakes at least this often even when curl has no timer due.
constexpr int idle_poll_ms = 1000;
constexpr long max_redirects = 10;
// Idle connections kept for reuse. Without a fixed size curl sizes its cache by the transfers still added,
// so the tail of a burst would close the connections the burst had just opened.
constexpr long max_idle_connections = 4 * static_cast<long>(max_active_transfers);

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

Slist append(Slist list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (grown == nullptr) {
    return list;
  }
  (void)list.release();
  return Slist(grown);
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};

struct Transfer {
  std::uint64_t id = 0;
  HttpRequest request;
  std::shared_ptr<const NetOverrides> overrides;
  std::unique_ptr<CURL, EasyDeleter> easy;
  Slist headers;
  Slist connect_to;
  std::string no_proxy;
  HttpResponse response;
  bool headers_ended = false;  // the blank line after the last header block came
  bool head_told = false;      // on_head has had the final answer's head
  bool too_large = false;      // the body passed the request's cap
  int block_status = 0;        // of the header block being read
  bool overridden = false;     // the connect-to override routes this host and port
  std::string refused_peer;    // the private address the transfer was stopped at
  std::size_t body_bytes = 0;  // decoded body received, kept or handed to the part reader
  std::optional<std::string> part_error;  // what the part reader stopped the transfer with
  std::optional<std::string> trust_failure;  // why the trust store could not be built
  std::chrono::steady_clock::time_point queued_at = std::chrono::steady_clock::now();
  char error[CURL_ERROR_SIZE]{};
  std::move_only_function<void(HttpResult)> complete;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  const std::size_t cap = transfer->request.max_body_bytes;
  if (cap != 0 && bytes > cap - std::min(cap, transfer->body_bytes)) {
    transfer->too_large = true;
    return 0;  // curl stops the transfer with a write error
  }
  transfer->body_bytes += bytes;
  if (!transfer->request.on_body_part) {
    transfer->response.body.append(data, bytes);
    return bytes;
  }
  long status = 0;
  curl_easy_getinfo(transfer->easy.get(), CURLINFO_RESPONSE_CODE, &status);
  transfer->response.status = static_cast<int>(status);
  if (auto taken = transfer->request.on_body_part(std::string_view(data, bytes), transfer->response); !taken) {
    transfer->part_error = std::move(taken.error());
    return 0;
  }
  return bytes;
}

// A success answer that states a body above the cap is refused before its first body byte; one within it has
// its room taken at once.
bool stated_length_fits(Transfer& transfer) {
  const std::size_t cap = transfer.request.max_body_bytes;
  const auto stated = transfer.response.header("content-length");
  if (cap == 0 || !stated || transfer.request.method == "HEAD" || transfer.block_status < 200 ||
      transfer.block_status > 299) {
    return true;
  }
  std::uint64_t length = 0;
  const auto [end, error] = std::from_chars(stated->data(), stated->data() + stated->size(), length);
  if (error == std::errc::result_out_of_range || (error == std::errc{} && length > cap)) {
    transfer.too_large = true;
    return false;
  }
  if (error == std::errc{} && !transfer.request.on_body_part) {
    transfer.response.body.reserve(length);
  }
  return true;
}

// An informational block, and a redirect that curl goes on to follow, are not the answer.
void tell_head_if_final(Transfer& transfer) {
  const int status = transfer.block_status;
  const bool followed = transfer.request.follow_redirects && status >= 300 && status <= 399 &&
                        transfer.response.header("location").has_value();
  if (transfer.head_told || !transfer.request.on_head || status < 200 || followed) {
    return;
  }
  transfer.head_told = true;
  transfer.response.status = status;
  transfer.request.on_head(transfer.response);
}

int on_prereq(void* user, char* peer_ip, char* /*local_ip*/, int /*peer_port*/, int /*local_port*/) {
  auto* transfer = static_cast<Transfer*>(user);
  if (transfer->request.public_peers_only && !transfer->overridden && is_private_peer(peer_ip)) {
    transfer->refused_peer = peer_ip;
    return CURL_PREREQFUNC_ABORT;
  }
  return CURL_PREREQFUNC_OK;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    // A new status line starts a new header block (after 100 Continue or a proxy's CONNECT answer).
    transfer->response.headers.clear();
    transfer->headers_ended = false;
    const auto space = line.find(' ');
    transfer->block_status = 0;
    if (space != std::string_view::npos) {
      std::from_chars(line.data() + space + 1, line.data() + line.size(), transfer->block_status);
    }
    return line.size();
  }
  if (line == "\r\n" || line == "\n") {
    transfer->headers_ended = true;
    if (!stated_length_fits(*transfer)) {
      return 0;
    }
    tell_head_if_final(*transfer);
    return line.size();
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) {
    return line.size();
  }
  transfer->response.headers.emplace_back(lower_ascii(trim(line.substr(0, colon))),
                                          std::string(trim(line.substr(colon + 1))));
  return line.size();
}

// Gives the connection the shared trust store; curl loads none itself (apply_trust).
CURLcode use_trust_store(CURL*, void* ssl_ctx, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const auto store = trust_store(transfer->overrides->extra_ca_pem);
  if (!store) {
    transfer->trust_failure = store.error();
    return CURLE_SSL_CACERT_BADFILE;
  }
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(ssl_ctx), *store);
  return CURLE_OK;
}

struct CurlUrlFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// "host:port" of the address as the connect-to map names it; empty when curl cannot read the address.
std::string host_port(const std::string& url) {
  const std::unique_ptr<CURLU, CurlUrlFree> parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    return {};
  }
  char* host = nullptr;
  char* port = nullptr;
  std::string out;
  if (curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK &&
      curl_url_get(parsed.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
    out = fmt::format("{}:{}", host, port);
  }
  curl_free(host);
  curl_free(port);
  return out;
}

void apply_overrides(Transfer& transfer) {
  CURL* easy = transfer.easy.get();
  const NetOverrides& overrides = *transfer.overrides;
  if (!overrides.connect_to.empty()) {
    for (const auto& [from, to] : overrides.connect_to) {
      transfer.connect_to = append(std::move(transfer.connect_to), fmt::format("{}:{}", from, to));
      const auto host = std::string_view(from).substr(0, from.rfind(':'));
      transfer.no_proxy += transfer.no_proxy.empty() ? "" : ",";
      transfer.no_proxy += host;
    }
    curl_easy_setopt(easy, CURLOPT_CONNECT_TO, transfer.connect_to.get());
    // Redirected hosts are local fakes: a proxy from the environment must not swallow them.
    curl_easy_setopt(easy, CURLOPT_NOPROXY, transfer.no_proxy.c_str());
  }
}

// No bundle or folder of curl's own: it would read the system's certificates again for every connection.
void apply_trust(Transfer& transfer) {
  CURL* easy = transfer.easy.get();
  curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &use_trust_store);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &transfer);
}

bool configure(Transfer& transfer, const std::string& user_agent, std::chrono::milliseconds timeout) {
  transfer.easy.reset(curl_easy_init());
  CURL* easy = transfer.easy.get();
  if (easy == nullptr) {
    return false;
  }
  const HttpRequest& request = transfer.request;
  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PRIVATE, &transfer);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.error);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, user_agent.c_str());
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");  // every coding curl can decode
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, max_redirects);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
  // A proxy's answer to CONNECT is not the answer's head.
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &on_prereq);
  curl_easy_setopt(easy, CURLOPT_PREREQDATA, &transfer);
  if (request.method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (request.method != "GET") {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (!request.body.empty() || request.method == "POST" || request.method == "PUT") {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  }
  for (const auto& [name, value] : request.headers) {
    transfer.headers = append(std::move(transfer.headers), fmt::format("{}: {}", name, value));
  }
  transfer.headers = append(std::move(transfer.headers), "Expect:");  // no 100-continue round trip
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer.headers.get());
  apply_overrides(transfer);
  apply_trust(transfer);
  return true;
}

}  // namespace

struct HttpClient::Impl {
  CURLM* multi = nullptr;
  std::string user_agent;
  std::thread loop;
  std::atomic<std::uint64_t> next_id{1};
  std::atomic<std::size_t> sends_in_flight{0};

  std::mutex mutex;  // guards the three command fields below
  std::vector<std::unique_ptr<Transfer>> incoming;
  std::vector<std::uint64_t> cancelled;
  bool stopping = false;

  // Loop thread only.
  std::deque<std::unique_ptr<Transfer>> waiting;
  std::unordered_map<std::uint64_t, std::unique_ptr<Transfer>> running;

  std::mutex join_mutex;  // a stop from the exit may race the handle's own

  // The loop is stopped by the handle's end at the latest; what outlives it here is what the awaits held.
  ~Impl() {
    stop();
    if (multi != nullptr) {
      curl_multi_cleanup(multi);
    }
  }

  void submit(std::unique_ptr<Transfer> transfer) {
    {
      std::lock_guard lock(mutex);
      if (!stopping) {
        incoming.push_back(std::move(transfer));
      }
    }
    if (transfer) {
      transfer->complete(std::unexpected("http client stopped"));
      return;
    }
    curl_multi_wakeup(multi);
  }

  void cancel(std::uint64_t id) {
    {
      std::lock_guard lock(mutex);
      cancelled.push_back(id);
    }
    curl_multi_wakeup(multi);
  }

  void stop() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    curl_multi_wakeup(multi);
    std::lock_guard lock(join_mutex);
    if (loop.joinable()) {
      loop.join();
    }
  }

  void start(std::unique_ptr<Transfer> transfer) {
    // The time-out covers the whole request, the time spent waiting for a turn included.
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                              transfer->queued_at);
    const auto remaining = transfer->request.timeout - waited;
    if (remaining.count() <= 0) {
      transfer->complete(std::unexpected(
          fmt::format("Operation timed out after {} milliseconds waiting for a connection", waited.count())));
      return;
    }
    transfer->overridden = transfer->overrides->connect_to.contains(host_port(transfer->request.url));
    if (transfer->overrides->refuse_unmapped && !transfer->overridden) {
      transfer->complete(std::unexpected(fmt::format("no test route to {}", transfer->request.url)));
      return;
    }
    if (!configure(*transfer, user_agent, remaining)) {
      transfer->complete(std::unexpected("http client: cannot create a transfer"));
      return;
    }
    if (const auto code = curl_multi_add_handle(multi, transfer->easy.get()); code != CURLM_OK) {
      transfer->complete(std::unexpected(fmt::format("http client: {}", curl_multi_strerror(code))));
      return;
    }
    const auto id = transfer->id;
    running.emplace(id, std::move(transfer));
  }

  void finish(std::uint64_t id, HttpResult result) {
    const auto found = running.find(id);
    if (found == running.end()) {
      const auto queued = std::find_if(waiting.begin(), waiting.end(), [id](const auto& t) { return t->id == id; });
      if (queued != waiting.end()) {
        auto transfer = std::move(*queued);
        waiting.erase(queued);
        transfer->complete(std::move(result));
      }
      return;
    }
    auto transfer = std::move(found->second);
    running.erase(found);
    curl_multi_remove_handle(multi, transfer->easy.get());
    transfer->complete(std::move(result));
  }

  HttpResult outcome(Transfer& transfer, CURLcode code) {
    if (transfer.too_large) {
      return std::unexpected(std::string(response_too_large_text));
    }
    if (!transfer.refused_peer.empty()) {
      return std::unexpected(fmt::format("refused to connect to the private address {}", transfer.refused_peer));
    }
    if (transfer.part_error) {
      return std::unexpected(std::move(*transfer.part_error));
    }
    if (transfer.trust_failure) {
      return std::unexpected(std::move(*transfer.trust_failure));
    }
    if (code != CURLE_OK) {
      return std::unexpected(transfer.error[0] != '\0' ? std::string(transfer.error)
                                                        : std::string(curl_easy_strerror(code)));
    }
    // Cut off inside its headers, an answer reads to curl as one whose body ended at the cut.
    if (!transfer.headers_ended) {
      return std::unexpected(std::string("the connection closed before the answer's headers ended"));
    }
    long status = 0;
    curl_easy_getinfo(transfer.easy.get(), CURLINFO_RESPONSE_CODE, &status);
    transfer.response.status = static_cast<int>(status);
    transfer.response.reason = std::string(reason_phrase(transfer.response.status));
    return std::move(transfer.response);
  }

  // Takes the queued commands; false once the client is stopping.
  bool take_commands(std::vector<std::unique_ptr<Transfer>>& added, std::vector<std::uint64_t>& removed) {
    std::lock_guard lock(mutex);
    added.swap(incoming);
    removed.swap(cancelled);
    return !stopping;
  }

  void run() {
    std::vector<std::unique_ptr<Transfer>> added;
    std::vector<std::uint64_t> removed;
    while (take_commands(added, removed)) {
      for (auto& transfer : added) {
        waiting.push_back(std::move(transfer));
      }
      added.clear();
      for (const auto id : removed) {
        finish(id, std::unexpected("request cancelled"));
      }
      removed.clear();
      while (running.size() < max_active_transfers && !waiting.empty()) {
        auto next = std::move(waiting.front());
        waiting.pop_front();
        start(std::move(next));
      }
      int active = 0;
      curl_multi_perform(multi, &active);
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        if (message->msg != CURLMSG_DONE) {
          continue;
        }
        Transfer* transfer = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
        finish(transfer->id, outcome(*transfer, message->data.result));
      }
      curl_multi_poll(multi, nullptr, 0, idle_poll_ms, nullptr);
    }
    for (auto& transfer : added) {
      transfer->complete(std::unexpected("http client stopped"));
    }
    for (auto& transfer : waiting) {
      transfer->complete(std::unexpected("http client stopped"));
    }
    waiting.clear();
    while (!running.empty()) {
      finish(running.begin()->first, std::unexpected("http client stopped"));
    }
  }
};

namespace {

// Every client made, so the exit can stop those that requests in flight keep alive past their owners.
std::mutex clients_mutex;
std::vector<std::weak_ptr<HttpClient::Impl>> live_clients;
std::atomic<std::size_t> sends_in_flight_anywhere{0};

void register_client(const std::shared_ptr<HttpClient::Impl>& client) {
  std::lock_guard lock(clients_mutex);
  std::erase_if(live_clients, [](const auto& weak) { return weak.expired(); });
  live_clients.push_back(client);
}

struct SendInitiation {
  template <typename Handler>
  void operator()(Handler&& handler, std::shared_ptr<HttpClient::Impl> impl, HttpRequest request) const {
    auto transfer = std::make_unique<Transfer>();
    transfer->id = impl->next_id.fetch_add(1);
    transfer->request = std::move(request);
    transfer->overrides = current_net_overrides();
    auto slot = asio::get_associated_cancellation_slot(handler);
    if (slot.is_connected()) {
      slot.assign([weak = std::weak_ptr(impl), id = transfer->id](asio::cancellation_type type) {
        if (type == asio::cancellation_type::none) {
          return;
        }
        if (auto client = weak.lock()) {
          client->cancel(id);
        }
      });
    }
    transfer->complete = completion_on_own_executor<HttpResult>(std::forward<Handler>(handler));
    impl->submit(std::move(transfer));
  }
};

}  // namespace

std::optional<std::string_view> HttpResponse::header(std::string_view lower_name) const {
  for (const auto& [name, value] : headers) {
    if (name == lower_name) {
      return value;
    }
  }
  return std::nullopt;
}

std::expected<HttpClient, std::string> HttpClient::create(HttpClientOptions options) {
  static const bool curl_ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!curl_ready) {
    return std::unexpected("http client");
  }
  auto impl = std::make_shared<Impl>();
  impl->multi = curl_multi_init();
  if (impl->multi == nullptr) {
    return std::unexpected("http client");
  }
  curl_multi_setopt(impl->multi, CURLMOPT_MAXCONNECTS, max_idle_connections);
  impl->user_agent = std::move(options.user_agent);
  impl->loop = std::thread([raw = impl.get()] {
    pthread_setname_np(pthread_self(), "kst-curl");
    raw->run();
  });
  register_client(impl);
  return HttpClient(std::move(impl));
}

HttpClient::HttpClient(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpClient::HttpClient(HttpClient&&) noexcept = default;

HttpClient& HttpClient::operator=(HttpClient&& other) noexcept {
  if (this != &other) {
    stop();
    impl_ = std::move(other.impl_);
  }
  return *this;
}

HttpClient::~HttpClient() { stop(); }

void HttpClient::stop() {
  if (impl_) {
    impl_->stop();
  }
}

void stop_every_http_client() {
  std::vector<std::shared_ptr<HttpClient::Impl>> clients;
  {
    std::lock_guard lock(clients_mutex);
    for (const auto& weak : live_clients) {
      if (auto client = weak.lock()) {
        clients.push_back(std::move(client));
      }
    }
  }
  for (const auto& client : clients) {
    client->stop();
  }
}

asio::awaitable<HttpResult> HttpClient::send(HttpRequest request) {
  // Counted down on the caller's executor as the caller resumes, not on curl's thread when the answer comes.
  struct InFlight {
    std::shared_ptr<Impl> impl;
    explicit InFlight(std::shared_ptr<Impl> client) : impl(std::move(client)) {
      ++impl->sends_in_flight;
      ++sends_in_flight_anywhere;
    }
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;
    ~InFlight() {
      --impl->sends_in_flight;
      --sends_in_flight_anywhere;
    }
  };
  const InFlight counted(impl_);
  co_return co_await asio::async_initiate<const asio::use_awaitable_t<>, void(HttpResult)>(
      SendInitiation{}, asio::use_awaitable, impl_, std::move(request));
}

std::size_t HttpClient::sends_in_flight() const { return impl_->sends_in_flight.load(); }

std::size_t http_sends_in_flight() { return sends_in_flight_anywhere.load(); }

}  // namespace kestrune::net
