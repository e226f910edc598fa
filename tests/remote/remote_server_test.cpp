/*
 * Takes the remote server through its life: settings read at start-up, changes made from the
 * window, a new access code, the page it serves and the host names it answers to. Tests that need
 * a live server pass a coroutine to the rig's run, which starts the server before it and stops it
 * after. The start-up tests call init_remote on states of their own instead. A settings call can
 * touch the state in memory, the stored row and the running server, so the tests look at each of
 * them.
 */
#include "remote/remote_server.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/json/parse.hpp>
#include <boost/url/parse.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "net/http_client.hpp"
#include "remote/access_code.hpp"
#include "remote/asset_route.hpp"
#include "remote/remote_commands.hpp"
#include "remote/neighbour.hpp"
#include "remote/remote_rig.hpp"
#include "remote/remote_status.hpp"
#include "store/store.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace kestrune::remote {
namespace {

using namespace testing;
namespace asio = boost::asio;

// The rig gets its code and port directly and not from this store, so the row named remote is
// absent until a test or a settings call writes it.
class RemoteServerLife : public ::testing::Test {
protected:
  std::optional<boost::json::value> stored() {
    auto text = store_->kv_get("remote");
    return text ? std::optional(boost::json::parse(*text)) : std::nullopt;
  }
  // A settings call as the window makes it: the status report, or "error: " and the reason.
  asio::awaitable<std::string> set(bool enabled, std::optional<std::uint16_t> port = std::nullopt,
                                   std::optional<bool> tailscale_only = std::nullopt) {
    auto answer = co_await remote_set(rig_.state(), *store_, enabled, port, tailscale_only);
    co_return answer ? boost::json::serialize(*answer) : "error: " + answer.error();
  }

  // Must be declared before store_: the store opens its file in this directory, and destruction in
  // reverse order drops the fixture's hold on the store first.
  kestrune::testing::TempDir dir_;
  std::shared_ptr<store::Store> store_ = store::open_store(dir_ / "tallowmere.db").value();
  RemoteRig rig_;
};

TEST_F(RemoteServerLife, StartUpWritesBackDefaultsAndStartsOnlyWhenEnabled) {
  RemoteState state;
  // The setup names no executor or commands, which is enough because remote access is off in both
  // starts of this test.
  init_remote(state, ServerSetup{.keep_awake = false}, *store_);
  const auto settings = state.settings();
  EXPECT_FALSE(settings.enabled);
  EXPECT_EQ(settings.port, 8787);
  EXPECT_FALSE(settings.tailscale_only);
  EXPECT_EQ(settings.token.size(), access_code_length);
  EXPECT_EQ(store_->kv_get("remote"), stored_settings_text(settings));
  EXPECT_FALSE(state.running());

  // A privileged port is corrected in the store at once; the token stays.
  store_->kv_set("remote", R"({"enabled":false,"port":80,"token":")" + rig_code + R"("})");
  RemoteState again;
  init_remote(again, ServerSetup{.keep_awake = false}, *store_);
  // Compared as exact text: port 80 became the default 8787, the absent tailscale_only was added
  // as false, and the code was kept.
  EXPECT_EQ(store_->kv_get("remote"),
            R"({"enabled":false,"port":8787,"tailscale_only":false,"token":")" + rig_code + R"("})");
}

// A stored row that gives no code to keep is replaced, and the log says the phone's saved links stop working.
TEST_F(RemoteServerLife, AnUnreadableStoredRowIsToldBeforeANewCodeReplacesIt) {
  store_->kv_set("remote", "{broken");
  kestrune::testing::LogCapture capture;
  RemoteState state;
  init_remote(state, ServerSetup{.keep_awake = false}, *store_);
  EXPECT_EQ(state.settings().token.size(), access_code_length);
  EXPECT_EQ(std::ranges::count(capture.lines(), "warning kbw_lib::remote stored remote settings unreadable (not "
                                                "JSON): a new access code was made, so links saved on a phone stop "
                                                "working"),
            1);
  // The new code is stored, so the next start keeps it and says nothing more.
  const auto told = capture.lines().size();
  RemoteState again;
  init_remote(again, ServerSetup{.keep_awake = false}, *store_);
  EXPECT_EQ(again.settings().token, state.settings().token);
  EXPECT_EQ(capture.lines().size(), told);
}

TEST_F(RemoteServerLife, SettingsRefusalsAndFailedStartsLeaveRemoteAccessOff) {
  rig_.run([&]() -> asio::awaitable<void> {
    co_await stop_remote_server(rig_.state());  // the rig's own server is not wanted here
    // 1023 is one below the lowest port allowed. This refusal comes before anything is saved,
    // unlike the failed start below, which stores the new port with enabled set to false.
    EXPECT_EQ(co_await set(true, 1023, true), "error: choose a port between 1024 and 65535");
    EXPECT_FALSE(rig_.state().settings().enabled);
    EXPECT_TRUE(rig_.state().settings().tailscale_only);  // given in the same call: kept in memory
    EXPECT_FALSE(stored());  // nothing saved

    // No 100.64.0.0/10 address on this machine (the rig lists none).
    EXPECT_EQ(co_await set(true, 2000, true),
              "error: Tailscale is not connected on this Mac (no 100.x address): start Tailscale, or untick "
              "\"Tailscale only\"");
    EXPECT_EQ(stored()->at("enabled"), false);
    EXPECT_EQ(stored()->at("port"), 2000);

    // Port 0 lets the system pick a free port, and the acceptor holds it until the body ends. The
    // next call turns tailscale_only off, or it would fail for want of a 100.x address instead of
    // on the taken port.
    asio::ip::tcp::acceptor taken(co_await asio::this_coro::executor,
                                  asio::ip::tcp::endpoint(asio::ip::address_v4::any(), 0));
    const auto port = taken.local_endpoint().port();
    EXPECT_EQ(co_await set(true, port, false), fmt::format("error: cannot listen on port {}: Address already in use", port));
    EXPECT_FALSE(rig_.state().settings().enabled);
    EXPECT_EQ(stored()->at("enabled"), false);
    EXPECT_FALSE(rig_.state().running());
  });
}

TEST_F(RemoteServerLife, ANewCodeLogsEveryBrowserOutAndRefusesTheOldOne) {
  rig_.run([&]() -> asio::awaitable<void> {
    // Enabled on the port it runs on now, which a restart must be able to bind again at once.
    const auto port = rig_.port();
    auto status = co_await set(true, port);
    EXPECT_TRUE(status.starts_with("{")) << status;
    EXPECT_EQ(rig_.port(), port);
    auto first = co_await log_in(rig_.ws_url());
    auto second = co_await log_in(rig_.ws_url());
    EXPECT_EQ(rig_.state().clients(), 2U);

    const auto report = co_await remote_new_token(rig_.state(), *store_);
    const std::string code(report.at("token").as_string());
    EXPECT_NE(code, rig_code);
    EXPECT_EQ(report.at("running"), true);
    EXPECT_EQ(stored()->at("token").as_string(), code);
    EXPECT_EQ(co_await next_text(first), "<ended>");
    EXPECT_EQ(co_await next_text(second), "<ended>");
    // A browser can see its connection end before the server has counted it out, so the count is
    // polled. The time limit of run bounds the wait.
    co_await until([&] { return rig_.state().clients() == 0; });

    EXPECT_EQ(rig_.port(), port);
    auto old = co_await connect(rig_.ws_url());
    (void)co_await old.send(net::WsFrame::text(R"({"auth":")" + rig_code + R"("})"));
    EXPECT_EQ(co_await next_text(old), auth_bad_text);
    auto fresh = co_await log_in(rig_.ws_url(), code);
    // The connection refused for its old code is not counted; only fresh is.
    EXPECT_EQ(rig_.state().clients(), 1U);

    // Turning remote access off stops the server and ends the session.
    const auto off = boost::json::parse(co_await set(false));
    EXPECT_EQ(off.at("running"), false);
    EXPECT_EQ(off.at("enabled"), false);
    EXPECT_TRUE(off.at("urls").as_array().empty());
    EXPECT_EQ(co_await next_text(fresh), "<ended>");
    co_await until([&] { return rig_.state().clients() == 0; });
    EXPECT_EQ(boost::json::parse(co_await set(false)).at("clients"), 0);
  });
}

TEST_F(RemoteServerLife, ServesTheFrontEndBesideTheSocket) {
  rig_.run([&]() -> asio::awaitable<void> {
    auto client = net::HttpClient::create().value();
    const auto base = fmt::format("http://127.0.0.1:{}", rig_.port());
    // Both paths must give the same index.html with the same headers, so opening /settings
    // directly works as well as starting from the root.
    for (const std::string path : {"/", "/settings"}) {
      net::HttpRequest request{.url = base + path};  // g++ 12 mishandles braced temporaries inside co_await
      auto response = co_await client.send(std::move(request));
      // A failed request has no response to read, so the loop goes on to the next path. ASSERT is
      // no choice here: it leaves by a plain return, which a coroutine does not allow.
      if (!response) {
        ADD_FAILURE() << path << ": " << response.error();
        continue;
      }
      EXPECT_EQ(response->status, 200) << path;
      EXPECT_EQ(response->body, assets::embedded_assets().get("/index.html").value()) << path;
      EXPECT_EQ(response->header("content-security-policy"), remote_csp) << path;
      EXPECT_EQ(response->header("x-frame-options"), "DENY") << path;
    }
  });
}

// The phone opens the link the panel shows: by the LAN or Tailscale address, or on this machine by loopback.
// A name that a rebinding DNS pointed here, or another site's page knocking at the socket, gets nothing.
TEST(RemoteServerNames, ThePageAndTheLoginAnswerThisMachinesOwnLinksOnly) {
  const std::vector<platform::InterfaceAddress> interfaces = {
      {.interface = "wlan0", .ipv4 = true, .octets = {192, 168, 1, 20}},
      {.interface = "tailscale0", .ipv4 = true, .octets = {100, 101, 1, 2}},
  };
  kestrune::testing::LogCapture log;
  RemoteRig rig(rig_timings, nullptr, interfaces);
  rig.run([&]() -> asio::awaitable<void> {
    std::vector<std::string> hosts = {fmt::format("127.0.0.1:{}", rig.port())};
    for (const auto& link : offered_urls(interfaces, rig.state().settings())) {
      // Only the host is taken from the link. The rig's settings hold port 0, so the port comes
      // from the running server.
      const auto url = boost::urls::parse_uri(link.at("url").as_string()).value();
      hosts.push_back(fmt::format("{}:{}", std::string(url.host()), rig.port()));
    }
    // Loopback and the two links. Without this check, a missing link would go unnoticed, as the
    // loop below would just run fewer times.
    EXPECT_EQ(hosts.size(), 3U);
    for (const auto& host : hosts) {
      auto page = co_await Neighbour::connect("127.0.0.1", rig.port());
      EXPECT_EQ(co_await page.request("/", "", /*upgrade=*/false, host), "HTTP/1.1 200 OK") << host;
      auto socket = co_await Neighbour::connect("127.0.0.1", rig.port());
      EXPECT_EQ(co_await socket.request("/ws", fmt::format("Origin: http://{}\r\n", host), true, host),
                "HTTP/1.1 101 Switching Protocols")
          << host;
      co_await socket.send_text(R"({"auth":")" + rig_code + R"("})");
      EXPECT_EQ(co_await socket.next_frame(), auth_ok_text) << host;
    }
    struct Refused {
      std::string_view name, target, headers, host, status;
      bool upgrade;
    };
    const auto own = fmt::format("127.0.0.1:{}", rig.port());
    // The status tells the two checks apart. A foreign Host gets 421 for page and socket alike,
    // even with no Origin sent. With the machine's own Host, an Origin of another site gets 403,
    // and so does the literal text null.
    const Refused refused[] = {
        {"a rebound name asks for the page", "/", "", "rebind.evil.example:8787", "HTTP/1.1 421 Misdirected Request",
         false},
        {"a rebound name asks for the socket", "/ws", "", "rebind.evil.example", "HTTP/1.1 421 Misdirected Request",
         true},
        {"another site's page", "/ws", "Origin: http://evil.example\r\n", own, "HTTP/1.1 403 Forbidden", true},
        {"a sandboxed page", "/ws", "Origin: null\r\n", own, "HTTP/1.1 403 Forbidden", true},
    };
    for (const auto& c : refused) {
      auto neighbour = co_await Neighbour::connect("127.0.0.1", rig.port());
      EXPECT_EQ(co_await neighbour.request(c.target, c.headers, c.upgrade, std::string(c.host)), c.status) << c.name;
    }
  });
  // Read once run has returned and the server is stopped. The client's port is not known
  // beforehand, so the line is matched in two pieces, one on each side of it.
  const auto lines = log.lines();
  EXPECT_TRUE(std::ranges::any_of(lines, [](const std::string& line) {
    return line.find("kbw_lib::remote remote access: refused \"/\" from 127.0.0.1:") != std::string::npos &&
           line.find("(421): Host \"rebind.evil.example:8787\", Origin none") != std::string::npos;
  })) << ::testing::PrintToString(lines);
}

}  // namespace
}  // namespace kestrune::remote
