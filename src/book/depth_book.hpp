// The depth task of one symbol: keeps its book in step with the depth feed's diff-depth stream over a REST
// snapshot, prunes far levels and records heat snapshots once a second, and ends by itself once nobody has
// polled the book for a minute. Failures reconnect with a fresh snapshot after a growing wait.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "book/book_hub.hpp"
#include "book/book_state.hpp"

namespace kestrune::book {

inline constexpr std::string_view book_target = "kbw_lib::book";

// Runs on the task the caller spawned it as, until the book is no longer polled; the book's `running` must
// already be set, and is cleared, with the levels and history, whichever way the task ends.
boost::asio::awaitable<void> run_depth_book(std::string symbol, std::shared_ptr<BookHub> hub,
                                            std::shared_ptr<BookState> book);

}  // namespace kestrune::book
