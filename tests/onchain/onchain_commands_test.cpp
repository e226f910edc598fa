/*
 * Exercises the commands that read and change the on-chain settings, on a hub whose websocket is a
 * scripted fake. A set goes through parsing and tidying into three places, and the tests compare
 * them: the stored text, the configuration in the shared state, and the masked reply. The state's
 * settings_rev counts accepted saves, so it shows whether a call took effect. The feed starts on
 * first use and reads the stored settings then, so a test that seeds the store has to do it before
 * its first call into the feed.
 */
#include "onchain/onchain_commands.hpp"

#include <algorithm>

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include "feeds/feed_rig.hpp"
#include "onchain/onchain_feed.hpp"
#include "onchain/onchain_state.hpp"
#include "store/store.hpp"
#include "support/log_capture.hpp"
#include "types/json_write.hpp"

namespace kestrune::onchain {
namespace {

using feeds::testing::FeedRig;

// Mixed case on purpose: labels for such addresses are kept in lower case, while the key below
// must keep its case.
constexpr auto evm_mixed = "0xAbCdEf0123456789aBcDeF0123456789AbCdEf01";
constexpr auto solana_44 = "5tzFkiKscXHK5ZXCGbXZxdw7gTjjD1mBwuoFbhUvuAi9";

// An absent key and a stored empty text both come back as empty here.
std::string stored(hub::Hub& hub) { return hub.market_store().kv_get(std::string(onchain_cfg_key)).value_or(""); }

class OnchainCommands : public ::testing::Test {
protected:
  // Member initialisers run before this body, so the hub is already started when the script is
  // registered.
  OnchainCommands() { feeds_.fake().on_ws("/market/stream", fakes::WsScript{}); }

  // For settings that should be accepted. A refusal is recorded as a failure and the test goes on
  // with an empty object; the message is built only on failure, so error() is not called on a good
  // reply.
  boost::json::object set(std::string_view cfg) {
    auto reply = feeds_onchain_set(hub_, boost::json::parse(cfg));
    EXPECT_TRUE(reply.has_value()) << reply.error();
    return reply.value_or(boost::json::object{});
  }

  FeedRig feeds_;
  // Refers to the hub that feeds_ owns, so it must stay declared after feeds_.
  hub::Hub& hub_ = feeds_.start();
};

TEST_F(OnchainCommands, GetStartsTheFeedOnceAndAnswersInByteOrder) {
  kestrune::testing::LogCapture log;
  const auto reply = feeds_onchain_get(hub_);
  feeds_onchain_get(hub_);
  const auto lines = log.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "info kbw_lib::feeds overview onchain: started"), 1);
  // Keys sort by byte at each level: "big_usd" < "bsc" < "builtin_labels" because i < s < u, and
  // "status" closes the object because "st" comes after "sm".
  const auto text = types::write_json(reply);
  EXPECT_TRUE(text.starts_with(R"({"alchemy_key":"","big_usd":5000000.0,"bsc":true,"builtin_labels":{"arb":10,)"))
      << text;
  EXPECT_TRUE(text.ends_with(R"("small_pct_mcap":0.5,"small_usd":25000.0,"status":{}})")) << text;
  EXPECT_EQ(reply.at("builtin_labels").at("eth"), 831);
}

TEST_F(OnchainCommands, SetTidiesStoresAndRaisesTheRevision) {
  const auto state = onchain_feed(hub_);
  kestrune::testing::LogCapture log;
  // Five labels go in and three stay. The first loses its outer spaces and its capitals, the
  // Solana key is kept as typed, "0xab-cd" is dropped, and so is the address whose label is only
  // blanks.
  const auto reply = set(fmt::format(R"({{"helius_key":"  hk-0123456789  ","unknown":1,"labels":{{)"
                                     R"(" {} ":" Desk ","{}":"Sol whale","0xab-cd":"x","{}":"  ",)"
                                     R"("0x1111111111111111111111111111111111111111":"Mine"}}}})",
                                     evm_mixed, solana_44, "0x2222222222222222222222222222222222222222"));
  EXPECT_EQ(state->settings_rev.load(), 1u);
  const auto cfg = state->cfg();
  EXPECT_EQ(cfg.helius_key, "hk-0123456789");
  EXPECT_EQ(cfg.labels, (std::unordered_map<std::string, std::string>{
                            {"0xabcdef0123456789abcdef0123456789abcdef01", "Desk"},
                            {solana_44, "Sol whale"},
                            {"0x1111111111111111111111111111111111111111", "Mine"}}));
  EXPECT_EQ(reply.at("helius_key"), "****6789") << "answered masked";
  // The stored text reads back equal to the configuration in memory, so it holds the full key;
  // only the reply is masked.
  EXPECT_EQ(OnchainCfg::read_json(stored(hub_)), cfg) << "the unknown key is forgotten";
  EXPECT_EQ(stored(hub_).find("unknown"), std::string::npos);

  // The page sends back what it read: the masked key keeps the stored one, and a second save counts again.
  auto again = reply;
  again.erase("status");
  set(types::write_json(again));
  EXPECT_EQ(state->cfg().helius_key, "hk-0123456789");
  EXPECT_EQ(state->settings_rev.load(), 2u);
  set(R"({"helius_key":""})");
  EXPECT_EQ(state->cfg().helius_key, "") << "an empty key clears it";
  EXPECT_EQ(state->settings_rev.load(), 3u);
  // These digits occur in the Helius key and also in the first label's address, so a line quoting
  // either one fails the test.
  for (const auto& line : log.lines()) {
    EXPECT_EQ(line.find("0123456789"), std::string::npos) << "keys are never logged: " << line;
  }
}

TEST_F(OnchainCommands, BadSettingsChangeNothing) {
  set(R"({"min_usd":1})");
  const auto before = stored(hub_);
  // Calls the command directly, because set() would count the expected refusal as a failure.
  const auto reply = feeds_onchain_set(hub_, boost::json::parse(R"({"chains":{"arb":0}})"));
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(), "invalid type: integer `0`, expected a boolean");
  EXPECT_EQ(stored(hub_), before);
  // The 1 comes from the accepted save at the top; the refused one adds nothing.
  EXPECT_EQ(onchain_feed(hub_)->settings_rev.load(), 1u);
  EXPECT_EQ(onchain_feed(hub_)->cfg().min_usd, 1.0);
}

TEST_F(OnchainCommands, StatusEntriesAreAnswered) {
  onchain_feed(hub_)->set_status("eth", false, "eth.drpc.org: rate limited");
  onchain_feed(hub_)->set_status("map", true, "watching tokens: 3 on Ethereum");
  EXPECT_EQ(types::write_json(feeds_onchain_get(hub_).at("status")),
            R"({"eth":{"note":"eth.drpc.org: rate limited","ok":false},"map":{"note":"watching tokens: 3 on Ethereum","ok":true}})");
}

// The start reads "feeds_onchain" once; an unreadable text gives the defaults and stays as it was.
TEST_F(OnchainCommands, StartReadsTheStoredSettings) {
  // Must precede the first get, which starts the feed and reads this text.
  hub_.market_store().kv_set(std::string(onchain_cfg_key), R"({"min_usd":7,"eth":false})");
  const auto reply = feeds_onchain_get(hub_);
  EXPECT_EQ(reply.at("min_usd"), 7.0);
  EXPECT_EQ(reply.at("eth"), false);
}

TEST(OnchainFeedStart, UnreadableStoredSettingsGiveTheDefaults) {
  FeedRig feeds;
  feeds.fake().on_ws("/market/stream", fakes::WsScript{});
  auto& hub = feeds.start();
  // The text names "eth" twice, which the reader refuses as a whole, so neither value is taken and
  // the configuration equals the defaults.
  hub.market_store().kv_set(std::string(onchain_cfg_key), R"({"eth":true,"eth":false})");
  EXPECT_EQ(onchain_feed(hub)->cfg(), OnchainCfg{});
  EXPECT_EQ(stored(hub), R"({"eth":true,"eth":false})");
}

}  // namespace
}  // namespace kestrune::onchain
