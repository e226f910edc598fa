/*
 * Checks how one emitted event fans out: to the page as JSON text, to the remote side as a JSON
 * value, and, for the event named exactly "alert", to a desktop notification as well. The emitter
 * is built from an Application whose three outlets are replaced by recorders writing into one
 * Seen, which the tests then read. The recorders hold that Seen by reference, so it must outlive
 * every emit. The last test sends through the emitter a ControlRuntime hands out instead.
 */
#include "app/ui_emitter.hpp"

#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "app/control_runtime.hpp"

namespace kestrune::app {
namespace {

// The mutex covers all three lists, as outlets may be called from several threads. Tests read the
// lists without it, once the emits have returned or the workers are joined.
struct Seen {
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> notifications, page, remote;
};

class FakeNotifier final : public platform::Notifier {
public:
  explicit FakeNotifier(Seen& seen) : seen_(seen) {}
  void show(std::string title, std::string body) override {
    const std::lock_guard lock(seen_.mutex);
    seen_.notifications.emplace_back(std::move(title), std::move(body));
  }

private:
  Seen& seen_;
};

// The lambdas refer to the caller's Seen, not to anything local, so the returned Application stays
// usable after this function ends.
Application fake_app(Seen& seen) {
  return Application{
      .notifier = std::make_shared<FakeNotifier>(seen),
      .web_view_emit = [&seen](std::string event, std::string payload) {
        const std::lock_guard lock(seen.mutex);
        seen.page.emplace_back(std::move(event), std::move(payload));
      },
      .remote_broadcast = [&seen](std::string_view event, const boost::json::value& payload) {
        const std::lock_guard lock(seen.mutex);
        seen.remote.emplace_back(std::string(event), boost::json::serialize(payload));
      },
  };
}

TEST(UiEmitter, AlertsNotifyAndEveryEventReachesPageAndRemote) {
  struct Case {
    std::string_view name, event, payload;
    std::optional<std::pair<std::string_view, std::string_view>> notification;
  };
  // A symbol that is missing or not text leaves the title's end empty, and the notification is
  // still shown. "Alert" and "alerts" raise none, since case and length both count.
  const Case cases[] = {
      {"alert", "alert", R"({"symbol":"BTC","msg":"m"})", std::pair{"Alert \u00b7 BTC", "m"}},
      {"symbol_not_text", "alert", R"({"symbol":5,"msg":"m"})", std::pair{"Alert \u00b7 ", "m"}},
      {"no_members", "alert", R"({})", std::pair{"Alert \u00b7 ", ""}},
      {"not_an_object", "alert", R"([1])", std::pair{"Alert \u00b7 ", ""}},
      {"capitalised", "Alert", R"({"symbol":"BTC","msg":"m"})", std::nullopt},
      {"plural", "alerts", R"({"symbol":"BTC"})", std::nullopt},
      {"health", "health", R"({"z":1,"a":[2.0]})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh for each case, so the sizes of one below count this event alone.
    Seen seen;
    const auto emit = make_ui_emitter(fake_app(seen));
    emit(std::string(c.event), boost::json::parse(c.payload));
    if (c.notification) {
      ASSERT_EQ(seen.notifications.size(), 1U);
      EXPECT_EQ(seen.notifications[0].first, c.notification->first);
      EXPECT_EQ(seen.notifications[0].second, c.notification->second);
    } else {
      EXPECT_TRUE(seen.notifications.empty());
    }
    ASSERT_EQ(seen.page.size(), 1U);
    EXPECT_EQ(seen.page[0].first, c.event);
    ASSERT_EQ(seen.remote.size(), 1U);
    EXPECT_EQ(seen.remote[0].first, c.event);
  }
}

TEST(UiEmitter, PageGetsSortedJsonText) {
  Seen seen;
  make_ui_emitter(fake_app(seen))("health", boost::json::parse(R"({"z":1,"a":{"y":2.0,"b":null}})"));
  EXPECT_EQ(seen.page.at(0).second, R"({"a":{"b":null,"y":2.0},"z":1})");
}

// A null notifier and an empty function are skipped, not called.
TEST(UiEmitter, HeadlessHasOnlyTheRemoteRoad) {
  Seen seen;
  auto app = fake_app(seen);
  app.notifier = nullptr;
  app.web_view_emit = nullptr;
  make_ui_emitter(app)("alert", boost::json::parse(R"({"symbol":"BTC"})"));
  EXPECT_EQ(seen.remote.size(), 1U);
  make_ui_emitter(Application{})("alert", boost::json::parse(R"({"symbol":"BTC"})"));  // nowhere to go: fine
}

// Each worker sends an alert at index 0, 10, 20 and so on, 100 of its 1000, so 8 workers give 8000
// events and 800 notifications. A lost or doubled entry breaks the counts.
TEST(UiEmitter, ManyThreadsAtOnce) {
  constexpr int threads = 8;
  constexpr int emits_per_thread = 1000;
  Seen seen;
  const auto emit = make_ui_emitter(fake_app(seen));
  std::vector<std::thread> workers;
  for (int worker = 0; worker < threads; ++worker) {
    workers.emplace_back([&emit, worker] {
      for (int index = 0; index < emits_per_thread; ++index) {
        emit(index % 10 == 0 ? "alert" : "flow", boost::json::object{{"symbol", "BTC"}, {"n", worker}});
      }
    });
  }
  for (auto& worker : workers) {
    worker.join();
  }
  EXPECT_EQ(seen.page.size(), static_cast<std::size_t>(threads * emits_per_thread));
  EXPECT_EQ(seen.remote.size(), static_cast<std::size_t>(threads * emits_per_thread));
  EXPECT_EQ(seen.notifications.size(), static_cast<std::size_t>(threads * emits_per_thread / 10));
}

TEST(ControlRuntime, StartsOnceAndReportsTheControlApiOff) {
  ControlRuntime control;
  Seen seen;
  ASSERT_TRUE(control.start(fake_app(seen), "/unused"));
  Seen other;
  // Reports success yet keeps the first application: the alert below lands in seen, and other
  // stays empty.
  ASSERT_TRUE(control.start(fake_app(other), "/unused"));  // second call: nothing new
  control.emitter()("alert", boost::json::parse(R"({"symbol":"ETH","msg":"x"})"));
  EXPECT_EQ(seen.page.size(), 1U);
  EXPECT_TRUE(other.page.empty());
  EXPECT_EQ(boost::json::serialize(control_status()),
            R"({"enabled":false,"running":false,"port":null,"token":null,"file":null})");
}

}  // namespace
}  // namespace kestrune::app
