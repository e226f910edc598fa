// The shared objects that commands declare as state, registered by start-up and looked up by type.
#pragma once

#include <concepts>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace kestrune::dispatch {

// A type that commands may take as state says the name its parameter has in error texts:
// static constexpr std::string_view state_name. The hub and its parts go by the hub's name, "h", so a call
// before the hub is there reads alike whichever part it takes.
template <class T>
concept ManagedState = requires {
  { T::state_name } -> std::convertible_to<std::string_view>;
};

// Safe from any thread: commands look objects up while start-up is still registering them.
class StateRegistry {
public:
  // The first registration of a type wins; a later one is dropped and reported as false.
  template <ManagedState T>
  bool manage(std::shared_ptr<T> object) {
    std::lock_guard lock(mutex_);
    return objects_.try_emplace(&key<T>, std::move(object)).second;
  }

  // Empty until the type is registered.
  template <ManagedState T>
  std::optional<std::shared_ptr<T>> find() const {
    std::lock_guard lock(mutex_);
    auto found = objects_.find(&key<T>);
    if (found == objects_.end()) {
      return std::nullopt;
    }
    return std::static_pointer_cast<T>(found->second);
  }

private:
  // One address per type: no run-time type information needed.
  template <class T>
  static constexpr char key = 0;

  mutable std::mutex mutex_;
  std::unordered_map<const void*, std::shared_ptr<void>> objects_;
};

}  // namespace kestrune::dispatch
