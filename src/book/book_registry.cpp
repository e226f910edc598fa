/*
 * Keeps one shared book per symbol; the mutex here guards only the map, while a book's contents
 * need the book's own mutex.
 */
#include "book/book_registry.hpp"

namespace kestrune::book {

std::shared_ptr<BookState> BookRegistry::find_or_create(const std::string& symbol) {
  std::lock_guard lock(mutex_);
  // A new symbol gets a null handle here, filled before the lock is released, so simultaneous
  // first polls share one book.
  auto& book = books_[symbol];
  if (!book) {
    book = std::make_shared<BookState>();
  }
  return book;
}

std::shared_ptr<BookState> BookRegistry::find(const std::string& symbol) const {
  std::lock_guard lock(mutex_);
  const auto found = books_.find(symbol);
  return found != books_.end() ? found->second : nullptr;
}

std::size_t BookRegistry::size() const {
  std::lock_guard lock(mutex_);
  return books_.size();
}

}  // namespace kestrune::book
