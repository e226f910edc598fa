// Every symbol's book, created on the first poll and kept for the life of the process: a book whose task
// ended keeps only its settings, so it costs a few numbers.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "book/book_state.hpp"

namespace kestrune::book {

class BookRegistry {
public:
  // The symbol's book, exactly as spelled, made empty on first use.
  std::shared_ptr<BookState> find_or_create(const std::string& symbol);
  // None when no poll asked for the symbol yet.
  std::shared_ptr<BookState> find(const std::string& symbol) const;
  std::size_t size() const;

private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<BookState>> books_;
};

}  // namespace kestrune::book
