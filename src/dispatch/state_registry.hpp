// The shared objects that commands declare as state, registered by start-up and looked up by type.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace kestrune::hub {
class Hub;
class SymbolRegistry;
class ChartCaches;
}  // namespace kestrune::hub
namespace kestrune::book {
class BookHub;
}
namespace kestrune::adapters {
class RestSource;
}
namespace kestrune::tools {
class Jobs;
}
namespace kestrune::bt {
class AppState;
}
namespace kestrune::update {
class Pending;
}

namespace kestrune::dispatch {

// The name a command's state parameter has in error texts; only these types can be command state.
template <class T>
struct StateName;
struct HubStateName {
  static constexpr std::string_view value = "h";
};
template <>
struct StateName<hub::Hub> : HubStateName {};
// The hub's parts that bodies take alone go by the hub's name, so a call before the hub is there reads alike.
template <>
struct StateName<hub::SymbolRegistry> : HubStateName {};
template <>
struct StateName<hub::ChartCaches> : HubStateName {};
template <>
struct StateName<book::BookHub> : HubStateName {};
template <>
struct StateName<adapters::RestSource> : HubStateName {};
template <>
struct StateName<tools::Jobs> {
  static constexpr std::string_view value = "jobs";
};
template <>
struct StateName<bt::AppState> {
  static constexpr std::string_view value = "state";
};

template <>
struct StateName<update::Pending> {
  static constexpr std::string_view value = "pending";
};

template <class T>
concept ManagedState = requires { StateName<T>::value; };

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
  // One address per type; typeid would need the state types complete, and most users only forward-declare them.
  template <class T>
  static constexpr char key = 0;

  mutable std::mutex mutex_;
  std::unordered_map<const void*, std::shared_ptr<void>> objects_;
};

}  // namespace kestrune::dispatch
