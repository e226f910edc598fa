/*
 * Gathers the poll's separate arguments into one book::BookPollArgs and returns what
 * book::book_poll makes of them, reply or error, without checking or changing a value here.
 */
#include "commands/book_commands.hpp"

#include <utility>

#include "book/book_poll.hpp"

namespace kestrune::commands {

std::expected<boost::json::value, std::string> book_poll(std::shared_ptr<book::BookHub> h, std::string symbol,
                                                         std::int64_t bucket_ticks, double range_pct,
                                                         std::int64_t since, std::uint64_t live_levels,
                                                         std::optional<std::int64_t> live_bucket) {
  // Several arguments are bare integers that would convert silently if swapped, so each is set by
  // name; the names must follow the struct's declaration order.
  return book::book_poll(h, book::BookPollArgs{.symbol = std::move(symbol),
                                               .bucket_ticks = bucket_ticks,
                                               .range_pct = range_pct,
                                               .since = since,
                                               .live_levels = live_levels,
                                               .live_bucket = live_bucket});
}

}  // namespace kestrune::commands
