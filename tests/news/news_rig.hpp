// A hub on virtual time with the news services and Telegram as fakes: one server for the Tree service and
// Telegram's pages, one for BWEnews (whose stream shares the Tree stream's path), and the state of the news feed
// built around settings the test picks.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "fakes/fake_server.hpp"
#include "feeds/feed_rig.hpp"
#include "feeds/market_feed.hpp"
#include "news/news_state.hpp"

namespace kestrune::news::testing {

using namespace std::chrono_literals;

class NewsRig {
public:
  NewsRig() {
    feeds_.route(tree_, {"news.treeofalpha.com:443", "t.me:443"});
    feeds_.route(bwe_, {"bwenews-api.bwe-ws.com:443", "rss-public.bwe-ws.com:443"});
    hub_ = &feeds_.start();
  }
  ~NewsRig() { feeds_.rig().stop(); }

  // Only the named sources on: the others' switches off and no channels.
  static NewsCfg only(bool tree, bool bwe, std::vector<TgChannel> channels = {}) {
    NewsCfg cfg;
    cfg.tree = tree;
    cfg.bwe = bwe;
    cfg.telegram = std::move(channels);
    return cfg;
  }

  // Sends the Tree service's hosts to the BWEnews fake, whose certificate does not name them: every connect
  // fails its TLS check.
  void misroute_tree() { route_tree_to(bwe_.port()); }
  // Sends the Tree service's hosts to a local port of the test's own.
  static void route_tree_to(std::uint16_t port) {
    auto overrides = *net::current_net_overrides();
    overrides.connect_to.insert_or_assign("news.treeofalpha.com:443", "127.0.0.1:" + std::to_string(port));
    net::set_net_overrides(std::move(overrides));
  }

  hub::Hub& hub() { return *hub_; }
  hub::testing::HubRig& rig() { return feeds_.rig(); }
  fakes::FakeServer& tree() { return tree_; }
  fakes::FakeServer& bwe() { return bwe_; }
  const std::shared_ptr<feeds::MarketFeed>& market() { return market_; }

  // Lists contracts on the market board, as the market stream would.
  void list(const std::vector<std::string>& symbols) {
    market_->with_board([&](feeds::MarketBoard& board) {
      for (const auto& symbol : symbols) {
        feeds::apply_ticker(board, symbol, 1.0, 0, 1e6, rig().now_ms());
      }
    });
  }

  std::vector<boost::json::object> published() {
    std::vector<boost::json::object> items;
    for (const auto& payload : rig().events().of("feed")) {
      items.push_back(payload.at("ev").as_object());
    }
    return items;
  }
  std::vector<std::string> published_ids() {
    std::vector<std::string> ids;
    for (const auto& item : published()) {
      ids.emplace_back(item.at("id").as_string());
    }
    return ids;
  }
  std::optional<SourceStatus> status(const std::string& key, const NewsState& news) {
    const auto all = news.status();
    const auto found = all.find(key);
    return found == all.end() ? std::nullopt : std::optional(found->second);
  }
  bool wait(const std::function<bool()>& done) { return rig().wait_for(done); }
  // Moves virtual time in steps, each once every HTTP answer on its way has landed, until done holds: for the polls,
  // whose only waits are their answers and the clock.
  bool poll_until(const std::function<bool()>& done, std::chrono::milliseconds most,
                  std::chrono::milliseconds step = 100ms) {
    return rig().run_until_answered(done, most, step);
  }
  // Moves virtual time in steps, letting answers in flight land in between, until done holds.
  bool advance_until(const std::function<bool()>& done, std::chrono::milliseconds most,
                     std::chrono::milliseconds step = 100ms) {
    for (std::chrono::milliseconds passed{}; passed <= most; passed += step) {
      if (rig().wait_for(done, 20ms)) {
        return true;
      }
      rig().advance(step, step);
    }
    return rig().wait_for(done, 20ms);
  }

private:
  fakes::FakeServer tree_{{.hosts = {"news.treeofalpha.com", "t.me"}, .lifetime = 300s}};
  fakes::FakeServer bwe_{{.hosts = {"bwenews-api.bwe-ws.com", "rss-public.bwe-ws.com"}, .lifetime = 300s}};
  feeds::testing::FeedRig feeds_;
  hub::Hub* hub_ = nullptr;
  std::shared_ptr<feeds::MarketFeed> market_ = std::make_shared<feeds::MarketFeed>(feeds::LiveRules{});
};

}  // namespace kestrune::news::testing
