// One byte budget over several caches. Each cache counts what its entries hold and stamps every use of an entry
// from the budget's one counter; when the caches together hold more than the budget, the entries dropped are the
// least recently used of all of them. trim() runs with no cache lock held and takes one cache's lock at a time.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace kestrune::aggregate {

class CacheBudget {
public:
  // Together the chart's kept answers may hold this much.
  static constexpr std::size_t default_bytes = std::size_t{256} << 20;

  // A cache under the budget.
  class Member {
  public:
    // The use stamp of its least recently used entry; none when it holds none.
    virtual std::optional<std::uint64_t> oldest_use() const = 0;
    // Drops its least recently used entry, if it holds one.
    virtual void drop_oldest() = 0;

  protected:
    ~Member() = default;
  };

  explicit CacheBudget(std::size_t limit_bytes = default_bytes) : limit_(limit_bytes) {}
  CacheBudget(const CacheBudget&) = delete;
  CacheBudget& operator=(const CacheBudget&) = delete;

  // Every member joins before any of them is used, and outlives the budget's use.
  void join(Member& member) { members_.push_back(&member); }

  // A stamp later than every one handed out before.
  std::uint64_t next_use() { return uses_.fetch_add(1, std::memory_order_relaxed) + 1; }
  void add(std::size_t bytes) { held_.fetch_add(bytes, std::memory_order_relaxed); }
  void release(std::size_t bytes) { held_.fetch_sub(bytes, std::memory_order_relaxed); }

  std::size_t held() const { return held_.load(std::memory_order_relaxed); }
  std::size_t limit() const { return limit_; }

  // Drops least recently used entries over all members until they hold no more than the limit.
  void trim();

private:
  const std::size_t limit_;
  std::atomic<std::uint64_t> uses_{0};
  std::atomic<std::size_t> held_{0};
  std::vector<Member*> members_;
};

}  // namespace kestrune::aggregate
