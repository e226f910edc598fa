// The update commands through the real command table: no arguments, the application handle's updater and the
// found release kept between the calls.
#include "app/commands/update_commands.hpp"

#include <gtest/gtest.h>

#include "app/commands/command_table.hpp"
#include "support/command_harness.hpp"
#include "update/pending.hpp"

namespace kestrune::app {
namespace {

using testing::CommandHarness;
using testing::reply_text;

// Finds 0.3.0; its downloads break off after one part.
class BrokenDownloads final : public update::Updater {
public:
  boost::asio::awaitable<std::expected<std::optional<update::Release>, std::string>> check() override {
    co_return update::Release{.version = "0.3.0", .url = "https://kestrune.app/p", .signature = "s"};
  }
  // Reports 10 of 100 bytes and then fails, which agrees with the 90 bytes named in the error. The
  // finished callback is never called.
  boost::asio::awaitable<std::expected<void, std::string>> download_and_install(
      update::Release, update::PartReceived on_part, update::DownloadFinished) override {
    on_part(10, 100);
    co_return std::unexpected(std::string("transfer closed with 90 bytes remaining to read"));
  }
};

// The order of the calls is the test: first without the slot, then with an empty slot, then
// without an updater, and last with one whose download fails.
TEST(UpdateCommands, RowsRunWithTheHandleAndTheRegisteredSlot) {
  CommandHarness harness{command_table()};
  EXPECT_EQ(reply_text(harness.call("update_check")),
            "error: state not managed for field `pending` on command `update_check`. You must call `.manage()` "
            "before using this command");
  harness.states().manage(std::make_shared<update::Pending>());
  EXPECT_EQ(reply_text(harness.call("update_install")), "error: check for an update first");
  EXPECT_EQ(reply_text(harness.call("update_check")), "error: no updater in this test");

  // The updater has no members, so the release found by the check can only reach the install
  // through the Pending slot.
  harness.app().updates().set_updater([] { return std::make_unique<BrokenDownloads>(); });
  EXPECT_EQ(reply_text(harness.call("update_check")),
            R"({"available":true,"current":"0.2.2","notes":null,"version":"0.3.0"})");
  EXPECT_EQ(reply_text(harness.call("update_install")),
            "error: the update could not be installed: transfer closed with 90 bytes remaining to read");
  // The single part reported before the failure still goes out as one event.
  EXPECT_EQ(harness.app().updates().emitted(),
            (std::vector<testing::EmittedEvent>{{"update-progress", R"({"got":10,"total":100})"}}));
  // The failed install took the release out of the slot, so another attempt needs a new check
  // first.
  EXPECT_EQ(reply_text(harness.call("update_install")), "error: check for an update first");
  // A restart belongs to a finished install only.
  EXPECT_EQ(harness.app().updates().restarts(), 0);
}

}  // namespace
}  // namespace kestrune::app
