/*
 * Walks the stored alerts, works out both labels of each anew and, where one changed, also the
 * exchange sides and the kind, then rewrites or deletes the row. The label version is checked
 * before the walk and stored after it. Counts of rewritten and removed rows decide whether the
 * page is told.
 */
#include "onchain/relabel_alerts.hpp"

#include <boost/json/object.hpp>

#include "feeds/feed_hub.hpp"
#include "log/log.hpp"
#include "onchain/address_tiers.hpp"
#include "onchain/onchain_alert.hpp"
#include "onchain/onchain_state.hpp"
#include "onchain/wallet_labels.hpp"
#include "store/store.hpp"
#include "types/checked_math.hpp"
#include "types/json_write.hpp"

namespace kestrune::onchain {
namespace {

// 30 * 24 * 3600 * 1000, which is beyond a 32-bit int, hence the 64-bit type.
constexpr std::int64_t relabel_span_ms = 2592000000;  // 30 days
constexpr std::string_view feed_kind = "onchain";

// Straight to the emitter, as no feed row stands behind it; built outside the coroutine, where g++ 12 cannot
// keep a literal's array.
void emit_relabelled(const feeds::FeedHub& hub) {
  hub.emit("feed", boost::json::object{{"kind", "onchain_relabelled"}, {"ev", boost::json::object{}}});
}

}  // namespace

boost::asio::awaitable<void> relabel_stored_alerts(RpcLink link, feeds::FeedHub& hub, std::shared_ptr<OnchainState> state) {
  auto& store = hub.market_store();
  const std::string version_key(labels_version_key);
  if (store.kv_get(version_key) == labels_version) {
    co_return;
  }
  // Read once, so a change of the setting during the walk does not split the rows between two
  // rules.
  const bool show_internal = state->cfg().show_internal;
  const auto rows =
      store.feed_rows_since(std::string(feed_kind), types::sat_sub(hub.clock().now_ms(), relabel_span_ms));
  std::size_t relabelled = 0;
  std::size_t removed = 0;
  for (const auto& [rowid, data] : rows) {
    auto alert = Alert::read_json(data);
    if (!alert) {
      continue;
    }
    auto from_label = wallet_label(*state, alert->chain, alert->from).value_or("");
    auto to_label = wallet_label(*state, alert->chain, alert->to).value_or("");
    // Equal labels end the work before the two awaited look-ups, so an unaffected row costs none
    // and is not rewritten.
    if (from_label == alert->from_label && to_label == alert->to_label) {
      continue;
    }
    const auto now_ms = hub.clock().now_ms();
    const auto side_from = co_await exchange_side(link, *state, store, now_ms, alert->chain, alert->from);
    const auto side_to = co_await exchange_side(link, *state, store, now_ms, alert->chain, alert->to);
    const std::string kind(classify_transfer(alert->from, alert->to, side_from, side_to));
    if (kind == "internal" && !show_internal) {
      store.delete_feed_row(rowid);
      ++removed;
      continue;
    }
    // The stored kind stays only when it is "contract" and the fresh one is "wallet"; any other
    // pair takes the fresh kind.
    if (kind != "wallet" || alert->kind != "contract") {
      alert->kind = kind;
    }
    alert->from_label = std::move(from_label);
    alert->to_label = std::move(to_label);
    alert->from_tier = side_from ? side_from->tier : "";
    alert->to_tier = side_to ? side_to->tier : "";
    store.update_feed_row(rowid, types::write_json(alert->to_value()));
    ++relabelled;
  }
  // Stored last, so a walk cut short runs again at the next start; rows it had already rewritten
  // then have equal labels and are skipped.
  store.kv_set(version_key, std::string(labels_version));
  if (relabelled + removed > 0) {
    emit_relabelled(hub);
  }
  log::info(onchain_target,
            "onchain: relabelled {} stored alerts with the wider exchange list ({} turned out to be one exchange's own "
            "shuffles, removed)",
            relabelled, removed);
}

}  // namespace kestrune::onchain
