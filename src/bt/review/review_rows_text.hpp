// The review's number texts and the rows of its tables: group rows (label, n, win rate, average R, total R,
// average MFE) and market-condition rows (label, n, win rate, average R, long cell, short cell). Every rounding
// is to the nearest from the double's exact value, an exact half going to the even digit.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bt/data.hpp"
#include "bt/review/review_buckets.hpp"
#include "bt/review/review_records.hpp"

namespace kestrune::bt {

std::string r_text(double r);               // "+0.25R", "-1.00R"; a negative rounding to zero keeps "-"
std::string percent_text(double fraction);  // "43%"
std::string fixed_text(double x, std::uint16_t decimals);  // "2.35", no sign added
// " *" behind a count below 10: such a row is an anecdote, not a finding.
std::string_view sample_mark(std::uint64_t n);

using TableRow = std::array<std::string, 6>;
using TradeLabeller = std::function<std::string(const ReviewTrade&)>;
using PanelTrade = std::pair<const ReviewTrade*, Data>;

// The trades whose label equals the row's byte for byte.
TableRow group_result_row(std::string_view label, std::span<const ReviewTrade> trades, const TradeLabeller& labeller);
TableRow decision_time_row(std::string_view label, std::span<const ReviewTrade> trades);
TableRow time_of_day_row(std::string_view label, std::span<const ReviewTrade> trades);
// Over the panel trades that the condition gives this label; one without a label belongs to no row.
TableRow market_condition_row(std::string_view label, std::span<const PanelTrade> pairs, ConditionLabel labeller);
// "-" when no trade has the side, else "3 * / +0.40R".
std::string side_cell(std::span<const ReviewTrade* const> trades, std::string_view side);

}  // namespace kestrune::bt
