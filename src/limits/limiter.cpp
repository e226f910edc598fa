/*
 * Builds the limiter with its buckets and answers how busy a venue is. Waiting for a bucket takes
 * the lane from the calling task, so callers pass only the weight. The busy answers combine what
 * the buckets recorded from earlier replies with a log of recent futures statistics requests,
 * which has its own mutex. Buckets and limiter read the same clock, so their times can be
 * compared.
 */
#include "limits/limiter.hpp"

#include "limits/bucket_table.hpp"

#include <algorithm>

namespace kestrune::limits {
namespace {

constexpr std::int64_t recent_weight_ms = 60000;
constexpr std::int64_t futures_data_span_ms = 300000;
// Binance allows about 1000 "/futures/data/" requests per 5 minutes; optional sweeps stop well before.
constexpr std::size_t futures_data_busy_count = 750;
// Under a quarter of the minute's weight left (more than 1350 of 1800 used) counts as busy.
constexpr double weight_busy_share_left = 0.25;

std::shared_ptr<Bucket> make_bucket(const BucketSpec& spec, const std::shared_ptr<LimiterTime>& time) {
  return std::make_shared<Bucket>(spec, time);
}

}  // namespace

std::expected<std::shared_ptr<Limiter>, std::string> Limiter::create(LimiterOptions options) {
  auto client = net::HttpClient::create();
  if (!client) {
    return std::unexpected(std::string("http client"));
  }
  // Plain new, because the constructor is private and std::make_shared could not call it.
  return std::shared_ptr<Limiter>(new Limiter(std::move(*client), std::move(options.time)));
}

// Members are initialized in the order the class declares them, so time_ must stay declared before
// external_ and tools_, which are built from it. The venue's enum value indexes both the specs and
// the buckets, so the spec table needs one row per venue in enum order.
Limiter::Limiter(net::HttpClient client, std::shared_ptr<LimiterTime> time)
    : client_(std::move(client)),
      time_(std::move(time)),
      external_(make_bucket(external_bucket_spec, time_)),
      tools_(make_bucket(tools_bucket_spec, time_)) {
  for (std::size_t venue = 0; venue < buckets_.size(); ++venue) {
    buckets_[venue] = make_bucket(venue_bucket_specs[venue], time_);
  }
}

const std::shared_ptr<Bucket>& Limiter::bucket(types::VenueId venue) const {
  return buckets_.at(static_cast<std::size_t>(venue));
}

boost::asio::awaitable<void> Limiter::acquire(std::shared_ptr<Bucket> bucket, double weight) const {
  const Lane lane = co_await Lane::current();
  co_await bucket->acquire(lane, weight);
}

bool Limiter::budget_out(types::VenueId venue) const {
  return bucket(venue)->budget_out_until_ms() > time_->now_ms();
}

std::int64_t Limiter::recent_used_weight(types::VenueId venue) const {
  const Bucket& venue_bucket = *bucket(venue);
  const std::int64_t recorded_ms = venue_bucket.last_used_weight_ms();
  // A recorded time of 0 means no weight was noted yet. A value exactly 60000 ms old still counts.
  if (recorded_ms == 0 || time_->now_ms() - recorded_ms > recent_weight_ms) {
    return 0;
  }
  return venue_bucket.last_used_weight();
}

std::optional<std::string_view> Limiter::binance_pressure() const { return binance_pressure(true); }

std::optional<std::string_view> Limiter::binance_pressure_ignoring_weight() const { return binance_pressure(false); }

// The first reason that applies wins, with the budget-out mark ahead of the others.
std::optional<std::string_view> Limiter::binance_pressure(bool count_weight) const {
  const Bucket& binance = *bucket(types::venue_with(&types::VenueInfo::reports_used_weight));
  if (binance.budget_out_until_ms() > time_->now_ms()) {
    return "rate_limited";
  }
  if (const std::int64_t cap = binance.spec().weight_cap; count_weight && cap != 0) {
    // Use beyond the cap counts as nothing left. With a cap of 1800, 1350 used leaves 450, exactly
    // 0.25 and not busy; 1351 leaves 449 and is. A cap of 0 skips the test and so the division by
    // it.
    const std::int64_t left = std::max<std::int64_t>(cap - binance.window_used(), 0);
    if (static_cast<double>(left) / static_cast<double>(cap) < weight_busy_share_left) {
      return "weight";
    }
  }
  if (futures_data_count() >= futures_data_busy_count) {
    return "futures_data";
  }
  return std::nullopt;
}

std::size_t Limiter::futures_data_count() const {
  const std::int64_t oldest_kept = time_->now_ms() - futures_data_span_ms;
  std::lock_guard lock(futures_data_mutex_);
  // Requests are appended as they are sent, so dropping from the front is enough. This const
  // method changes the log, which is why the log and its mutex are mutable.
  while (!futures_data_log_.empty() && futures_data_log_.front() < oldest_kept) {
    futures_data_log_.pop_front();
  }
  return futures_data_log_.size();
}

void Limiter::note_futures_data_request() {
  const std::int64_t now = time_->now_ms();
  std::lock_guard lock(futures_data_mutex_);
  futures_data_log_.push_back(now);
}

}  // namespace kestrune::limits
