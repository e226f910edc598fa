// The long-running tasks of the hub, started by Hub::create in this order: the gate's release after 20 s,
// the ingest loop, the backfill scheduler, the stream supervisors, the flow loop (250 ms), the health loop
// (300 s, the first at once), the watchlist restore (one symbol every 300 ms), the pollers and the alert loop
// (2 s, hub/alert_loop.hpp). Each holds its own handle on the hub and runs on the hub's executor.
#pragma once

#include <chrono>
#include <memory>

#include <boost/asio/awaitable.hpp>

#include "net/runtime/channel.hpp"
#include "streams/backfill_job.hpp"
#include "types/trade.hpp"

namespace kestrune::hub {

class Hub;

using namespace std::chrono_literals;
inline constexpr auto gate_fallback = 20s;  // the release when no view came first
inline constexpr auto flow_period = 250ms;
inline constexpr auto health_period = 300s;
inline constexpr auto restore_pause = 300ms;

boost::asio::awaitable<void> gate_release_task(std::shared_ptr<Hub> hub);
// Ends when every sender of the ingest channel is gone.
boost::asio::awaitable<void> ingest_loop(std::shared_ptr<Hub> hub, net::Receiver<types::TradeBatch> trades);
// Admits the queued jobs by the backfill queue's rules and runs each admitted one as a task of its own.
boost::asio::awaitable<void> backfill_scheduler(std::shared_ptr<Hub> hub, net::Receiver<streams::BackfillJob> jobs);
boost::asio::awaitable<void> flow_loop(std::shared_ptr<Hub> hub);
boost::asio::awaitable<void> health_loop(std::shared_ptr<Hub> hub);
// Adds the stored watchlist's symbols again, then the symbols of enabled alerts it lacks, one by one; a failure
// is logged and the next follows.
boost::asio::awaitable<void> watchlist_restore(std::shared_ptr<Hub> hub);

}  // namespace kestrune::hub
