// The review as markdown for a person or a chat reviewer: a request, the overview, results by group, execution
// habits, behaviour, passes, market conditions at the decision, every trade and the trader's notes. Every figure
// comes from the records given; nothing is read while the text is built, and an empty set never reaches a
// division. Text from the records is copied unchanged, "|" included.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "bt/review/review_records.hpp"

namespace kestrune::bt {

// A set of trades summed: a win is net_r > 0, everything else (0 included) a loss.
struct TradeSet {
  std::uint64_t n = 0;
  std::uint64_t wins = 0;
  double sum = 0;

  void add(double r);
  double average() const;   // 0 for no trades
  double win_rate() const;  // 0 for no trades
};

struct NextTradeSplit {
  TradeSet after_loss;
  TradeSet after_win;
};

// Every trade but the first, by how the one before it ended.
NextTradeSplit next_trade_split(std::span<const ReviewTrade> trades);

// Header line, separator and rows, each "| a | b |", then an empty line; cells are not escaped.
void markdown_table(std::string& out, const std::vector<std::string>& header,
                    const std::vector<std::vector<std::string>>& rows);

// `trades` in the review query's order: "first", "last", "previous" and "half" refer to it.
std::string write_review_markdown(std::span<const ReviewTrade> trades, std::span<const ReviewPass> passes,
                                  std::int64_t generated_ms);

}  // namespace kestrune::bt
