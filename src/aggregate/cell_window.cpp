#include "aggregate/cell_window.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "types/total_order.hpp"

namespace kestrune::aggregate {
namespace {

constexpr std::uint64_t sign_bit = std::uint64_t{1} << 63;

// Ranks kept on each side of the median when the band is chosen: wide enough that the median stays inside for many
// bars, narrow enough that a bar's values go in and out of it cheaply.
std::size_t band_margin(std::size_t count) { return std::max<std::size_t>(128, count / 64); }

// A band chosen while the window was filling spans the values of a few bars only, which soon are most of the window:
// past this many times its chosen width it is chosen again.
constexpr std::size_t band_growth = 2;

}  // namespace

std::uint64_t total_order_key(double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  return (bits & sign_bit) != 0 ? ~bits : bits | sign_bit;
}

double from_total_order_key(std::uint64_t key) {
  return std::bit_cast<double>((key & sign_bit) != 0 ? key & ~sign_bit : ~key);
}

void CellWindow::push(std::span<const double> totals, std::uint64_t capacity) {
  std::vector<std::uint64_t> keys;
  if (!spare_.empty()) {
    keys = std::move(spare_.back());
    spare_.pop_back();
  }
  keys.clear();
  keys.reserve(totals.size());
  for (const double total : totals) {
    keys.push_back(total_order_key(total));
  }
  count_ += keys.size();
  if (banded_) {
    add(keys);
  }
  bars_.push_back(std::move(keys));
  while (bars_.size() > std::max<std::uint64_t>(capacity, 1)) {
    auto& oldest = bars_.front();
    if (banded_) {
      remove(oldest);
    }
    count_ -= oldest.size();
    spare_.push_back(std::move(oldest));
    bars_.pop_front();
  }
  if (count_ == 0) {
    banded_ = false;
    band_.clear();
    below_ = above_ = 0;
    median_ = 0;
    return;
  }
  const std::size_t lower = (count_ - 1) / 2;
  const std::size_t upper = count_ / 2;
  if (!banded_ || lower < below_ || upper >= below_ + band_.size() ||
      band_.size() > band_growth * (2 * band_margin(count_) + 2)) {
    choose_band();
  }
  const double low = from_total_order_key(rank(lower));
  median_ = count_ % 2 == 1 ? low : (low + from_total_order_key(rank(upper))) / 2;
}

void CellWindow::add(std::span<const std::uint64_t> keys) {
  sort_out(keys, /*adding=*/true);
  merge_in(moving_);
}

void CellWindow::remove(std::span<const std::uint64_t> keys) {
  sort_out(keys, /*adding=*/false);
  merge_out(moving_);
}

// Counts the keys below and above the band in or out and leaves the others in moving_. Branch-free: whether a value
// falls below, inside or above the band is as good as random.
void CellWindow::sort_out(std::span<const std::uint64_t> keys, bool adding) {
  moving_.resize(keys.size());
  std::size_t inside = 0;
  std::size_t low_count = 0;
  std::size_t high_count = 0;
  for (const std::uint64_t key : keys) {
    const bool low = key < band_lo_;
    const bool high = key > band_hi_;
    low_count += low;
    high_count += high;
    moving_[inside] = key;
    inside += !(low || high);
  }
  moving_.resize(inside);
  below_ = adding ? below_ + low_count : below_ - low_count;
  above_ = adding ? above_ + high_count : above_ - high_count;
}

// From the largest key down: each finds its place among the values not yet moved, and the values above it move up
// in one block, so every value of the band moves at most once.
void CellWindow::merge_in(std::vector<std::uint64_t>& keys) {
  if (keys.empty()) {
    return;
  }
  std::ranges::sort(keys);
  std::size_t held = band_.size();
  band_.resize(held + keys.size());
  std::uint64_t* const band = band_.data();
  for (std::size_t coming = keys.size(); coming > 0; --coming) {
    const std::uint64_t key = keys[coming - 1];
    const std::size_t place = static_cast<std::size_t>(std::upper_bound(band, band + held, key) - band);
    std::memmove(band + place + coming, band + place, (held - place) * sizeof(std::uint64_t));
    band[place + coming - 1] = key;
    held = place;
  }
}

// Each key leaving takes one equal value out of the band; the values between two leaving ones move down in one
// block.
void CellWindow::merge_out(std::vector<std::uint64_t>& keys) {
  if (keys.empty()) {
    return;
  }
  std::ranges::sort(keys);
  std::uint64_t* const band = band_.data();
  const std::size_t size = band_.size();
  std::size_t from = 0;  // values before it are settled
  std::size_t to = 0;
  for (const std::uint64_t key : keys) {
    const std::size_t place = static_cast<std::size_t>(std::lower_bound(band + from, band + size, key) - band);
    std::memmove(band + to, band + from, (place - from) * sizeof(std::uint64_t));
    to += place - from;
    from = place + 1;
  }
  std::memmove(band + to, band + from, (size - from) * sizeof(std::uint64_t));
  band_.resize(to + size - from);
}

void CellWindow::choose_band() {
  merged_.clear();
  merged_.reserve(count_);
  for (const auto& bar : bars_) {
    merged_.insert(merged_.end(), bar.begin(), bar.end());
  }
  const std::size_t lower = (count_ - 1) / 2;
  const std::size_t upper = count_ / 2;
  const std::size_t margin = band_margin(count_);
  const std::size_t first = lower > margin ? lower - margin : 0;
  const std::size_t last = std::min(count_ - 1, upper + margin);
  const auto at = [&](std::size_t index) { return merged_.begin() + static_cast<std::ptrdiff_t>(index); };
  std::nth_element(merged_.begin(), at(first), merged_.end());
  band_lo_ = merged_[first];
  if (last > first) {
    std::nth_element(at(first + 1), at(last), merged_.end());
  }
  band_hi_ = merged_[last];
  band_.clear();
  below_ = above_ = 0;
  for (const std::uint64_t key : merged_) {
    if (key < band_lo_) {
      ++below_;
    } else if (key > band_hi_) {
      ++above_;
    } else {
      band_.push_back(key);
    }
  }
  std::ranges::sort(band_);
  banded_ = true;
}

std::uint64_t CellWindow::rank(std::size_t index) const { return band_[index - below_]; }

void SortedWindow::push(double value, std::uint64_t capacity) {
  constexpr types::TotalLess total_less;
  order_.push_back(value);
  sorted_.insert(std::ranges::upper_bound(sorted_, value, total_less), value);
  while (order_.size() > std::max<std::uint64_t>(capacity, 1)) {
    // Equal in the total order means the same bits, so this finds the very value that leaves.
    sorted_.erase(std::ranges::lower_bound(sorted_, order_.front(), total_less));
    order_.pop_front();
  }
}

}  // namespace kestrune::aggregate
