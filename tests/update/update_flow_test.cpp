// The check and the install against the maker's site played by a loopback HTTPS fake, with a key pair made here
// and an executable in a temporary folder.
#include "update/update_commands.hpp"

#include <unistd.h>

#include <algorithm>

#include <fstream>
#include <iterator>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/json/parse.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include "fakes/fake_server.hpp"
#include "fakes/loopback_acceptor.hpp"
#include "net/http_client.hpp"
#include "net/use_tuple.hpp"
#include "support/fake_update_shell.hpp"
#include "support/log_capture.hpp"
#include "support/run_co.hpp"
#include "support/temp_dir.hpp"
#include "types/json_write.hpp"
#include "update/http_updater.hpp"
#include "update/test_signing.hpp"

namespace asio = boost::asio;

namespace kestrune::update {
namespace {

using fakes::FakeReply;
using testing::EmittedEvent;
using testing::run_co;

constexpr std::string_view site = "kestrune.app";
constexpr std::string_view manifest_path = "/downloads/latest.json";
constexpr std::string_view package_path = "/downloads/kestrune-0.3.0";
// The refusal text for a foreign key id prints this one from its last byte to its first, as
// 8070605040302010.
constexpr KeyId site_key_id{0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80};
constexpr std::string_view old_program = "the program as installed";

// Large enough to arrive in several parts.
std::string new_program() {
  std::string bytes = "\x7f" "ELF";
  // The text grows by 8 characters a turn from 4 bytes, so it stops after 37,500 turns at 300,004
  // bytes. The content is the same on every call.
  for (int index = 0; bytes.size() < 300'000; ++index) {
    // The unsigned factor makes the product wrap at 32 bits instead of overflowing a signed int,
    // so it always fits in 8 hex digits. As the factor is odd, no two turns give the same block.
    bytes += fmt::format("{:08x}", index * 2654435761U);
  }
  return bytes;
}

// The notes go in as raw JSON, so a caller passes null or a text with its own quotes. The other
// values are put between quotes unescaped and must not need escaping.
std::string manifest(std::string_view version, std::string_view signature, std::string_view notes = "null",
                     std::string_view url = "https://kestrune.app/downloads/kestrune-0.3.0") {
  return fmt::format(R"({{"version":"{}","notes":{},"pub_date":"2026-12-19T00:00:00Z","platforms":{{)"
                     R"("linux-x86_64":{{"url":"{}","signature":"{}"}}}}}})",
                     version, notes, url, signature);
}

// A file that cannot be opened reads as an empty string, so a missing executable shows up as a
// failed comparison with the expected bytes.
std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Folds both outcomes into one string so that a table needs a single answer column. The "error: "
// prefix is added here and is not part of the command's own text.
std::string reply_text(const std::expected<boost::json::object, std::string>& reply) {
  return reply ? types::write_json(*reply) : "error: " + reply.error();
}

// Sets up one installed program, one signing key and one fake site per test. A check fetches the
// manifest and leaves a newer release in pending_, and an install takes it from there, downloads
// the package and replaces executable_. The tests steer this by changing the fake's replies, the
// key, the updater or the slot.
class UpdateFlow : public ::testing::Test {
protected:
  UpdateFlow() : fake_({.hosts = {std::string(site)}}) {
    net::set_net_overrides(fake_.overrides_for({"kestrune.app:443"}));
    std::ofstream(executable_, std::ios::binary) << old_program;
    // The lambda reads public_key_ when an updater is made, not here, so a test can change the key
    // after the fixture is built.
    shell_.set_updater([this] { return make_updater(executable_); });
  }
  ~UpdateFlow() override {
    client_->stop();
    // The overrides are set through a free function and would outlast the fixture, so they are
    // cleared here; otherwise a following test could be sent to a server that is gone.
    net::set_net_overrides({});
  }

  // The running version is fixed at 0.2.2, and every expected answer about newer or older releases
  // is measured against it.
  std::expected<std::unique_ptr<Updater>, std::string> make_updater(const std::filesystem::path& executable) {
    return make_http_updater({.manifest_url = fmt::format("https://{}{}", site, manifest_path),
                              .public_key = public_key_,
                              .current_version = "0.2.2",
                              .executable = executable},
                             client_);
  }

  // Signs the same bytes that it serves, so with default options the install must succeed. The
  // default address in manifest() has to end in package_path, or the download would miss the
  // second reply.
  void serve_release(std::string_view version, const std::string& package, const testing::SignOptions& options = {}) {
    fake_.on(std::string(manifest_path), FakeReply{.body = manifest(version, testing::signature_file(key_, package, options))});
    fake_.on(std::string(package_path), FakeReply{.body = package});
  }

  // Both calls work on the same slot, so a test that wants an install to get past its first step
  // must run a check or store a release itself.
  std::string check() { return reply_text(run_co(io_, check_for_update(shell_, pending_))); }
  std::expected<void, std::string> install() { return run_co(io_, install_update(shell_, pending_), std::chrono::seconds(60)); }

  // The folder holds the executable and nothing else: no package was left behind.
  std::vector<std::string> folder_files() const {
    std::vector<std::string> names;
    // The iterator gives no fixed order, which does not matter while the callers expect a single
    // name.
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  // Members are built in the order written here, and two need an earlier one: public_key_ is made
  // from key_, and executable_ lies in folder_.
  testing::SigningKey key_ = testing::make_signing_key(site_key_id);
  std::string public_key_ = testing::public_key_file(key_);
  fakes::FakeServer fake_;
  testing::TempDir folder_;
  std::filesystem::path executable_ = folder_.path() / "kestrune";
  asio::io_context io_;
  std::shared_ptr<net::HttpClient> client_ = std::make_shared<net::HttpClient>(*net::HttpClient::create());
  testing::FakeUpdateShell shell_;
  Pending pending_;
};

struct CheckCase {
  std::string_view name;
  // A whole reply and not just a body, so that a row can also set the HTTP status.
  FakeReply manifest;
  std::string_view answer;
  std::string_view log_line;  // empty: none
};

TEST_F(UpdateFlow, CheckAnswersAndLogsForEveryManifest) {
  const auto signature = testing::signature_file(key_, "p");
  // Against 0.2.2, the pre-release 0.2.2-rc.9 ranks lower and 0.2.2+linux ranks equal, so neither
  // is offered, while 0.2.3-beta ranks higher and is. Failed checks answer with an error and log
  // nothing. The version "latest" is valid text for the manifest, so its error comes from parsing
  // the version.
  const CheckCase cases[] = {
      {"newer_without_notes", {.body = manifest("0.3.0", signature)},
       R"({"available":true,"current":"0.2.2","notes":null,"version":"0.3.0"})",
       "info kbw_lib::update update: 0.3.0 is out (this is 0.2.2)"},
      {"newer_with_notes", {.body = manifest("0.3.0", signature, R"("charts \"faster\"")")},
       R"({"available":true,"current":"0.2.2","notes":"charts \"faster\"","version":"0.3.0"})",
       "info kbw_lib::update update: 0.3.0 is out (this is 0.2.2)"},
      {"same", {.body = manifest("0.2.2", signature)}, R"({"available":false,"current":"0.2.2"})",
       "info kbw_lib::update update: 0.2.2 is the newest"},
      {"lower_is_no_downgrade", {.body = manifest("0.2.1", signature)}, R"({"available":false,"current":"0.2.2"})",
       "info kbw_lib::update update: 0.2.2 is the newest"},
      {"pre_release_of_ours", {.body = manifest("0.2.2-rc.9", signature)}, R"({"available":false,"current":"0.2.2"})",
       "info kbw_lib::update update: 0.2.2 is the newest"},
      {"build_part_only", {.body = manifest("0.2.2+linux", signature)}, R"({"available":false,"current":"0.2.2"})",
       "info kbw_lib::update update: 0.2.2 is the newest"},
      {"pre_release_of_next", {.body = manifest("0.2.3-beta", signature)},
       R"({"available":true,"current":"0.2.2","notes":null,"version":"0.2.3-beta"})",
       "info kbw_lib::update update: 0.2.3-beta is out (this is 0.2.2)"},
      {"not_json", {.body = "<html>maintenance</html>"},
       "error: could not check for updates: the update manifest is not JSON: syntax error", ""},
      {"not_https", {.body = manifest("0.3.0", signature, "null", "http://kestrune.app/downloads/k")},
       "error: could not check for updates: the update package address 'http://kestrune.app/downloads/k' is not an "
       "https address",
       ""},
      {"server_error", {.status = 503, .body = "busy"},
       "error: could not check for updates: the update manifest answered HTTP 503 Service Unavailable", ""},
      {"bad_version", {.body = manifest("latest", signature)},
       "error: could not check for updates: the update manifest's version 'latest': expected major.minor.patch", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.on(std::string(manifest_path), c.manifest);
    // Made anew for each row, so the lines compared below belong to this check alone.
    kestrune::testing::LogCapture log;
    EXPECT_EQ(check(), c.answer);
    const auto lines = log.lines();
    if (c.log_line.empty()) {
      // The streamed part is evaluated only when the expectation fails, so front() is not reached
      // on an empty list.
      EXPECT_TRUE(lines.empty()) << lines.front();
    } else {
      EXPECT_EQ(lines, std::vector<std::string>{std::string(c.log_line)});
    }
  }
}

TEST_F(UpdateFlow, AnUnreachableManifestFailsTheCheck) {
  // Replaces the fixture's overrides and points the site at loopback port 1, where a connection is
  // expected to fail.
  net::set_net_overrides({.connect_to = {{"kestrune.app:443", "127.0.0.1:1"}}});
  const auto answer = check();
  // Only the start is compared, because the rest is the text of the failed connection.
  EXPECT_TRUE(answer.starts_with("error: could not check for updates: ")) << answer;
  EXPECT_FALSE(pending_.take());
}

// These errors come from making the updater, before any request, so they lack the "could not check
// for updates: " prefix of a failed check.
TEST_F(UpdateFlow, AnUpdaterThatCannotBeMadeAnswersItsOwnText) {
  public_key_.clear();
  EXPECT_EQ(check(), "error: this build has no update key, so it cannot update itself");
  // This value gets past the base64 step, so the error is about the missing lines and not about
  // the encoding.
  public_key_ = "bm90IGEga2V5";
  EXPECT_EQ(check(), "error: the update key is not a minisign public key (a comment line and a key line)");
}

// What the slot holds after each check: the last update found, kept through checks that find none or fail.
TEST_F(UpdateFlow, TheLastFoundUpdateStaysStored) {
  const auto signature = testing::signature_file(key_, "p");
  const std::pair<std::string, std::string_view> steps[] = {
      {manifest("0.3.0", signature), "0.3.0"},
      {manifest("0.4.0", signature), "0.4.0"},  // the second find replaces the first
      {manifest("0.2.2", signature), "0.4.0"},
      {"garbage", "0.4.0"},
  };
  for (const auto& [body, kept] : steps) {
    SCOPED_TRACE(body);
    fake_.on(std::string(manifest_path), FakeReply{.body = body});
    // The answer is ignored on purpose: the last step fails, and only the content of the slot
    // matters here.
    check();
    auto stored = pending_.take();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->version, kept);
    // Taking the release emptied the slot, so it goes back in; without this the next step could
    // not show that an older find survives.
    pending_.store(std::move(*stored));
  }
}

TEST_F(UpdateFlow, InstallReplacesTheExecutableAndRestarts) {
  const auto package = new_program();
  serve_release("0.3.0", package);
  check();
  // Starts after the check, so the line announcing 0.3.0 is not among the lines compared below.
  kestrune::testing::LogCapture log;
  const auto installed = install();
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(read_file(executable_), package);
  // The old file was created by a plain stream without execute bits, so 0755 must have been set by
  // the install. The mask leaves out bits beyond the nine permission bits.
  EXPECT_EQ(std::filesystem::status(executable_).permissions() & std::filesystem::perms::all,
            std::filesystem::perms(0755));
  EXPECT_EQ(folder_files(), std::vector<std::string>{"kestrune"});
  EXPECT_EQ(shell_.restarts(), 1);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"info kbw_lib::update update: downloading 0.3.0",
                                                   "info kbw_lib::update update: installed, restarting"}));

  // "got" rises with every part and ends at the size, with the size as "total"; then one done.
  const auto events = shell_.emitted();
  // At least two progress events and the final done, which shows that a package of this size is
  // reported in parts.
  ASSERT_GE(events.size(), 3U);
  std::uint64_t last = 0;
  // The bound leaves out the last event, which has no "got" or "total". Written as index + 1 <
  // size, it cannot wrap below zero.
  for (std::size_t index = 0; index + 1 < events.size(); ++index) {
    EXPECT_EQ(events[index].event, "update-progress");
    const auto payload = boost::json::parse(events[index].payload_json).as_object();
    EXPECT_EQ(payload.at("total").to_number<std::uint64_t>(), package.size());
    const auto got = payload.at("got").to_number<std::uint64_t>();
    // Strictly greater from a start of zero, so an empty part or a repeated count would fail.
    EXPECT_GT(got, last);
    last = got;
  }
  EXPECT_EQ(last, package.size());
  EXPECT_EQ(events.back(), (EmittedEvent{"update-progress", R"({"done":true})"}));

  // The slot was emptied by the install.
  EXPECT_EQ(install().error(), "check for an update first");
}

// The refusal must come before any work starts, hence no log line and no event.
TEST_F(UpdateFlow, InstallWithoutACheckAsksForOne) {
  kestrune::testing::LogCapture log;
  EXPECT_EQ(install().error(), "check for an update first");
  EXPECT_TRUE(log.lines().empty());
  EXPECT_TRUE(shell_.emitted().empty());
}

struct RefusedCase {
  std::string_view name;
  testing::SignOptions signing;
  bool tamper = false;  // serve other bytes than were signed
  // The bare reason: the install's answer and the log line each put their own prefix before it.
  std::string_view error;
};

// Nothing is replaced unless every check passes, the download still ends in one done event, and the failed
// install empties the slot.
TEST_F(UpdateFlow, ASignatureThatDoesNotHoldReplacesNothing) {
  // Has the same id as the site's key but another key pair, so the comment signature fails on the
  // key itself. The cases keep a pointer to it, so it must outlive them.
  const auto stranger = testing::make_signing_key(site_key_id);
  const RefusedCase cases[] = {
      {"tampered_package", {}, true, "the package does not match its signature"},
      {"wrong_key_id", {.key_id = KeyId{1, 1, 1, 1, 1, 1, 1, 1}},
       false, "the package is signed with key 0101010101010101, not with the update key 8070605040302010"},
      {"bad_global_signature", {.global_signer = &stranger}, false,
       "the signature's trusted comment is not signed by the update key"},
  };
  const auto package = new_program();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The shell keeps events across rows, and the count of done events below would include those
    // of earlier ones.
    shell_.clear_emitted();
    fake_.on(std::string(manifest_path),
             FakeReply{.body = manifest("0.3.0", testing::signature_file(key_, package, c.signing))});
    // The tampered download is one byte longer than what was signed. It still arrives whole, so
    // the signature check has to catch it.
    fake_.on(std::string(package_path), FakeReply{.body = c.tamper ? package + "!" : package});
    // Needed in every row, because the failed install of the row before emptied the slot.
    check();
    kestrune::testing::LogCapture log;
    const auto installed = install();
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), fmt::format("the update could not be installed: {}", c.error));
    // Only the last line is compared, since other lines may come before the warning.
    EXPECT_EQ(log.lines().back(), fmt::format("warning kbw_lib::update update: failed: {}", c.error));
    EXPECT_EQ(read_file(executable_), old_program);
    EXPECT_EQ(folder_files(), std::vector<std::string>{"kestrune"});
    const auto events = shell_.emitted();
    EXPECT_EQ(std::count(events.begin(), events.end(), EmittedEvent{"update-progress", R"({"done":true})"}), 1);
    EXPECT_EQ(events.back(), (EmittedEvent{"update-progress", R"({"done":true})"}));
    EXPECT_EQ(shell_.restarts(), 0);
    EXPECT_EQ(install().error(), "check for an update first");
  }
}

// The release is handed out once, so of two installs started together one must find the slot
// empty, whichever that is.
TEST_F(UpdateFlow, TwoInstallsAtOnceRunOnce) {
  serve_release("0.3.0", new_program());
  check();
  using namespace asio::experimental::awaitable_operators;
  const auto [first, second] = run_co(
      io_,
      [this]() -> asio::awaitable<std::tuple<std::expected<void, std::string>, std::expected<void, std::string>>> {
        // The && operator runs both at once and waits for both. It cancels the other side only on
        // an exception, and a refused install returns its error as a value, so the loser does not
        // stop the winner.
        co_return co_await (install_update(shell_, pending_) && install_update(shell_, pending_));
      }(),
      std::chrono::seconds(60));
  EXPECT_NE(first.has_value(), second.has_value());
  // Picks the error of whichever install lost, as the order is not fixed.
  EXPECT_EQ((first ? second : first).error(), "check for an update first");
  EXPECT_EQ(shell_.restarts(), 1);
}

TEST_F(UpdateFlow, AnUnwritableFolderFailsWithTheSystemsText) {
  serve_release("0.3.0", new_program());
  check();
  // Root writes into any ordinary folder; sysfs refuses new files to everyone.
  const bool root = ::geteuid() == 0;
  const auto locked = root ? std::filesystem::path("/sys") : folder_.path() / "locked";
  const auto inside = locked / "kestrune";
  if (!root) {
    std::filesystem::create_directory(locked);
    std::ofstream(inside) << old_program;
    // The program has to be written before write permission is taken away, because no file can be
    // created in the folder afterwards.
    std::filesystem::permissions(locked, std::filesystem::perms(0555));
  }
  // The path is captured by value because the shell keeps the lambda beyond this function's
  // locals. The check has already run with the normal updater, so only the install meets the
  // locked folder.
  shell_.set_updater([this, inside] { return make_updater(inside); });
  const auto installed = install();
  if (!root) {
    // Restored before the ASSERT below, which may leave the test early; a folder without write
    // permission would keep the temporary folder from being emptied.
    std::filesystem::permissions(locked, std::filesystem::perms(0755));
    EXPECT_EQ(read_file(inside), old_program);
  }
  ASSERT_FALSE(installed);
  // The message names the folder and not the program, since replacing the file needs the right to
  // create one beside it.
  EXPECT_EQ(installed.error(), fmt::format("the update could not be installed: cannot write the update into {}: "
                                           "Permission denied",
                                           locked.string()));
}

// A package server whose answers the test writes byte for byte: no Content-Length, or a cut-off body.
asio::awaitable<void> answer_with(asio::ip::tcp::socket socket, std::string answer) {
  std::string head;
  // Waits for the end of the request head before answering. With use_tuple a failure comes back as
  // a value, which is ignored here, so a client that leaves early raises no exception.
  co_await asio::async_read_until(socket, asio::dynamic_buffer(head), "\r\n\r\n", net::use_tuple);
  co_await asio::async_write(socket, asio::buffer(answer), net::use_tuple);
}

TEST_F(UpdateFlow, RawPackageAnswers) {
  const auto package = new_program();
  struct RawCase {
    std::string_view name;
    std::string answer;
    std::string_view error;  // empty: installed
    // A download that arrives whole ends in a done event, while one that breaks off or is refused
    // by its status ends without any.
    bool done_event;
  };
  // The cut_off row announces 300,004 bytes and sends 70,000. Its error is matched by a fragment,
  // unlike the full texts in the other tables.
  const RawCase cases[] = {
      {"no_content_length", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + package, "", true},
      {"cut_off", fmt::format("HTTP/1.1 200 OK\r\nContent-Length: {}\r\n\r\n", package.size()) + package.substr(0, 70'000),
       "transfer closed with", false},
      {"not_found", "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found",
       "the package download answered HTTP 404 Not Found", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The first row installs the new program, so the old one is written back before each row.
    std::ofstream(executable_, std::ios::binary) << old_program;
    shell_.clear_emitted();
    fakes::LoopbackAcceptor server([answer = c.answer](asio::ip::tcp::socket socket) {
      return answer_with(std::move(socket), answer);
    }, std::chrono::seconds(100));
    // The address is plain http, so port 80 is the one to redirect, here to the port of this row's
    // own server.
    net::set_net_overrides({.connect_to = {{"kestrune.app:80", fmt::format("127.0.0.1:{}", server.port())}}});
    // Stored directly, without a check, because the manifest reader refuses an address that is not
    // https.
    pending_.store(Release{.version = "0.3.0",
                           .url = "http://kestrune.app/downloads/kestrune-0.3.0",
                           .signature = testing::signature_file(key_, package)});
    const auto installed = install();
    const auto events = shell_.emitted();
    const auto dones = std::count(events.begin(), events.end(), EmittedEvent{"update-progress", R"({"done":true})"});
    EXPECT_EQ(dones, c.done_event ? 1 : 0);
    if (c.error.empty()) {
      ASSERT_TRUE(installed) << installed.error();
      EXPECT_EQ(read_file(executable_), package);
      for (std::size_t index = 0; index + 1 < events.size(); ++index) {
        // Without a Content-Length the size is unknown, so progress events carry null as the
        // total.
        EXPECT_TRUE(events[index].payload_json.ends_with(R"(,"total":null})")) << events[index].payload_json;
      }
      // The last event is the done one, so the one before it must report the full size. Earlier
      // expectations do not stop the test, so this relies on at least two events.
      EXPECT_EQ(events[events.size() - 2].payload_json, fmt::format(R"({{"got":{},"total":null}})", package.size()));
    } else {
      ASSERT_FALSE(installed);
      EXPECT_NE(installed.error().find(c.error), std::string::npos) << installed.error();
      EXPECT_TRUE(installed.error().starts_with("the update could not be installed: ")) << installed.error();
      EXPECT_EQ(read_file(executable_), old_program);
      EXPECT_EQ(folder_files(), std::vector<std::string>{"kestrune"});
    }
  }
}

}  // namespace
}  // namespace kestrune::update
