// What the order book needs of the market hub, as an interface: the hub owns all of it and lives for the
// whole process; depth tasks hold it by shared handle.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "adapters/rest_source.hpp"
#include "book/book_registry.hpp"
#include "types/clock.hpp"
#include "types/market_records.hpp"

namespace kestrune::book {

class BookHub {
public:
  // The book as command state goes by the hub's name: the hub is what holds it.
  static constexpr std::string_view state_name = "h";
  virtual ~BookHub() = default;

  // The symbol's instrument metadata, whose tick size keys the book.
  virtual std::optional<types::SymbolMeta> meta(const std::string& symbol) const = 0;
  // The road of REST reads: the request limiter.
  virtual adapters::RestSource& rest() = 0;
  virtual const types::Clock& clock() const = 0;
  virtual BookRegistry& books() = 0;
  // Starts a task the hub owns and stops with it.
  virtual void spawn(boost::asio::awaitable<void> body) = 0;
};

}  // namespace kestrune::book
