// One row of the command table, built from the body's own signature: the body's parameters say what each one is
// (shared state, a service of the program, or an argument whose key the row names), so a row is one line:
//   task<&commands::footprint>("footprint", "symbol", "tfMin", "from", "to", "group", "mask"),
// with  awaitable<expected<json::value, std::string>> footprint(std::shared_ptr<hub::Hub>, std::string, ...).
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "dispatch/arg_decode.hpp"
#include "dispatch/call.hpp"
#include "dispatch/remote_arg.hpp"
#include "dispatch/reply_type.hpp"
#include "dispatch/reply_writer.hpp"
#include "dispatch/state_registry.hpp"
#include "types/clock.hpp"
#include "types/steady_clock.hpp"

namespace kestrune::platform {
class UrlLauncher;
}

namespace kestrune::dispatch {

class AppHandle;

// At-once bodies run on the thread that delivered the call; task bodies run on the background runtime.
enum class Mode { at_once, task };

// What the program hands to bodies besides shared state; a body asks for one by taking a reference to it.
struct Services {
  platform::UrlLauncher& url_launcher;
  const types::Clock& clock;
  AppHandle& app;
  const types::SteadyClock* steady = &types::system_steady_clock();  // how long bodies took
};
inline platform::UrlLauncher& service_of(const Services& services, std::type_identity<platform::UrlLauncher>) {
  return services.url_launcher;
}
inline const types::Clock& service_of(const Services& services, std::type_identity<types::Clock>) {
  return services.clock;
}
inline AppHandle& service_of(const Services& services, std::type_identity<AppHandle>) { return services.app; }
inline const types::SteadyClock& service_of(const Services& services, std::type_identity<types::SteadyClock>) {
  return *services.steady;
}

struct CommandContext {
  const StateRegistry& states;
  const Services& services;
  // The caller's own state (a remote browser's session), found before the process's.
  const StateRegistry* session = nullptr;
};

std::string state_not_managed_text(std::string_view field, std::string_view command);

// The longest argument list of any command, with room to spare.
inline constexpr std::size_t max_command_args = 10;

// What an argument is, as the page writes it: a script type ("string", "number", "boolean", "string[]",
// "unknown[]" or "unknown" for JSON and records), and whether it may be left out or null.
struct ArgShape {
  std::string_view script_type;
  bool optional = false;
};

struct Command;
using AtOnceRun = Reply (*)(const Command&, const CommandContext&, const Payload&);
// The caller owns the command, the context and the payload until the awaitable completes.
using TaskRun = boost::asio::awaitable<Reply> (*)(const Command&, const CommandContext&, const Payload&);

struct Command {
  std::string_view name;
  Mode mode = Mode::at_once;
  std::array<std::string_view, max_command_args> keys{};  // argument keys in body order
  std::array<ArgShape, max_command_args> shapes{};        // the shape of each key's argument
  std::string_view reply_type;                            // the script type of the body's reply
  AtOnceRun run_at_once = nullptr;  // set for Mode::at_once
  TaskRun run_task = nullptr;       // set for Mode::task
  // The same body with the remote road's argument texts; set for every row, run only for rows offered remotely.
  TaskRun run_remote = nullptr;
  bool remote = false;   // offered on the remote link to the user's other devices
  bool ordered = false;  // on the remote link, runs after the same browser's earlier ordered requests have ended
};

// The row, also offered on the remote link.
constexpr Command offered_remotely(Command row) {
  row.remote = true;
  return row;
}

// The row, offered on the remote link and run there in the order the browser sent it: a page that writes its
// documents whole and sends the writes it queued while its link was down would otherwise let an older one land
// last, and a read would not see the writes sent before it.
constexpr Command in_sent_order(Command row) {
  row.remote = true;
  row.ordered = true;
  return row;
}

// The window's argument reader.
struct DesktopArgs {
  template <ArgType T>
  static std::expected<T, std::string> read(const Payload& payload, std::string_view command, std::string_view key) {
    return decode_arg<T>(payload, command, key);
  }
};

namespace detail {

template <class F>
struct BodyTraits;
template <class R, class... P>
struct BodyTraits<R (*)(P...)> {
  using Result = R;
  using Params = std::tuple<P...>;
};
template <class R, class... P>
struct BodyTraits<R (*)(P...) noexcept> : BodyTraits<R (*)(P...)> {};

template <class P>
struct StateParam : std::false_type {};
template <ManagedState T>
struct StateParam<std::shared_ptr<T>> : std::true_type {
  using type = T;
};

// A body may also take a state by reference when it only uses it during the call; the registry keeps the
// object for the process. A const one is the same state.
template <class P>
struct StateRefParam : std::false_type {};
template <class T>
  requires ManagedState<std::remove_const_t<T>>
struct StateRefParam<T&> : std::true_type {
  using type = std::remove_const_t<T>;
};

template <class P>
concept IsStateRefParam = StateRefParam<P>::value;

template <class P>
concept IsStateParam = StateParam<std::remove_cvref_t<P>>::value || IsStateRefParam<P>;

template <class P>
concept IsServiceParam = std::is_lvalue_reference_v<P> && requires(const Services& services) {
  service_of(services, std::type_identity<std::remove_cvref_t<P>>{});
};

template <class P>
concept IsArgParam = !IsStateParam<P> && !IsServiceParam<P> && ArgType<std::remove_cvref_t<P>>;

template <class P>
using Stored = std::conditional_t<IsServiceParam<P> || IsStateRefParam<P>,
                                  std::reference_wrapper<std::remove_reference_t<P>>, std::remove_cvref_t<P>>;

template <class Params, std::size_t Count = std::tuple_size_v<Params>>
constexpr std::size_t count_args() {
  return []<std::size_t... I>(std::index_sequence<I...>) {
    return (std::size_t{0} + ... + (IsArgParam<std::tuple_element_t<I, Params>> ? 1 : 0));
  }(std::make_index_sequence<Count>{});
}

template <class P, class Args>
std::expected<Stored<P>, std::string> obtain(const Command& command, const CommandContext& context,
                                             const Payload& payload, std::size_t key_index) {
  static_assert(IsStateParam<P> || IsServiceParam<P> || IsArgParam<P>,
                "a body parameter must be shared state, a service or an argument type");
  if constexpr (IsStateParam<P>) {
    using Param = std::conditional_t<IsStateRefParam<P>, StateRefParam<P>, StateParam<std::remove_cvref_t<P>>>;
    using T = typename Param::type;
    auto found = context.session ? context.session->find<T>() : std::nullopt;
    if (!found) {
      found = context.states.find<T>();
    }
    // A body that takes the state by reference needs the object itself; a null one reads as not there.
    if (!found || (IsStateRefParam<P> && !*found)) {
      return std::unexpected(state_not_managed_text(T::state_name, command.name));
    }
    if constexpr (IsStateRefParam<P>) {
      return std::ref(**found);
    } else {
      return std::move(*found);
    }
  } else if constexpr (IsServiceParam<P>) {
    return std::ref(service_of(context.services, std::type_identity<std::remove_cvref_t<P>>{}));
  } else {
    return Args::template read<std::remove_cvref_t<P>>(payload, command.name, command.keys[key_index]);
  }
}

template <class Params, class Args, std::size_t... I>
auto decode_params(const Command& command, const CommandContext& context, const Payload& payload,
                   std::index_sequence<I...>)
    -> std::expected<std::tuple<Stored<std::tuple_element_t<I, Params>>...>, std::string> {
  std::tuple<std::optional<Stored<std::tuple_element_t<I, Params>>>...> slots;
  std::string failure;
  std::size_t key_index = 0;
  // Left to right, stopping at the first failure: later parameters are never looked at.
  [[maybe_unused]] auto step = [&]<std::size_t Index>() {
    using P = std::tuple_element_t<Index, Params>;
    auto got = obtain<P, Args>(command, context, payload, key_index);
    if constexpr (IsArgParam<P>) {
      ++key_index;
    }
    if (!got) {
      failure = std::move(got.error());
      return false;
    }
    std::get<Index>(slots).emplace(std::move(*got));
    return true;
  };
  if (!(step.template operator()<I>() && ...)) {
    return std::unexpected(std::move(failure));
  }
  return std::tuple<Stored<std::tuple_element_t<I, Params>>...>{std::move(*std::get<I>(slots))...};
}

template <class R>
struct IsExpected : std::false_type {};
template <class T>
struct IsExpected<std::expected<T, std::string>> : std::true_type {};

template <class R>
struct IsAwaitable : std::false_type {};
template <class T, class E>
struct IsAwaitable<boost::asio::awaitable<T, E>> : std::true_type {
  using value_type = T;
};

template <class R>
Reply to_reply(R&& result) {
  using T = std::remove_cvref_t<R>;
  if constexpr (IsExpected<T>::value) {
    if (!result) {
      return std::unexpected(std::move(result.error()));
    }
    if constexpr (std::is_void_v<typename T::value_type>) {
      return write_reply(Null{});
    } else if constexpr (SlicedReply<typename T::value_type>) {
      return ReplyBody(std::move(*result).take_text());
    } else {
      return write_reply(*result);
    }
  } else {
    return write_reply(result);
  }
}

template <auto Body>
Reply call_sync(auto&& params) {
  using Result = typename BodyTraits<decltype(Body)>::Result;
  if constexpr (std::is_void_v<Result>) {
    std::apply(Body, std::move(params));
    return write_reply(Null{});
  } else {
    return to_reply(std::apply(Body, std::move(params)));
  }
}

template <auto Body>
Reply run_at_once(const Command& command, const CommandContext& context, const Payload& payload) {
  using Params = typename BodyTraits<decltype(Body)>::Params;
  auto params = decode_params<Params, DesktopArgs>(command, context, payload,
                                                   std::make_index_sequence<std::tuple_size_v<Params>>{});
  if (!params) {
    return std::unexpected(std::move(params.error()));
  }
  return call_sync<Body>(std::move(*params));
}

template <auto Body, class Args>
boost::asio::awaitable<Reply> run_task(const Command& command, const CommandContext& context,
                                       const Payload& payload) {
  using Traits = BodyTraits<decltype(Body)>;
  using Params = typename Traits::Params;
  auto params = decode_params<Params, Args>(command, context, payload,
                                            std::make_index_sequence<std::tuple_size_v<Params>>{});
  if (!params) {
    co_return std::unexpected(std::move(params.error()));
  }
  if constexpr (IsAwaitable<typename Traits::Result>::value) {
    if constexpr (std::is_void_v<typename IsAwaitable<typename Traits::Result>::value_type>) {
      co_await std::apply(Body, std::move(*params));
      co_return write_reply(Null{});
    } else {
      co_return to_reply(co_await std::apply(Body, std::move(*params)));
    }
  } else {
    co_return call_sync<Body>(std::move(*params));
  }
}

template <class T>
constexpr std::string_view script_type_of() {
  if constexpr (std::same_as<T, std::string>) {
    return "string";
  } else if constexpr (std::same_as<T, bool>) {
    return "boolean";
  } else if constexpr (std::is_arithmetic_v<T>) {
    return "number";
  } else if constexpr (std::same_as<T, std::vector<std::string>>) {
    return "string[]";
  } else if constexpr (std::same_as<T, boost::json::array>) {
    return "unknown[]";
  } else {
    return "unknown";
  }
}

template <class P>
constexpr ArgShape arg_shape_of() {
  using T = std::remove_cvref_t<P>;
  if constexpr (IsOptional<T>::value) {
    return {.script_type = script_type_of<typename T::value_type>(), .optional = true};
  } else {
    return {.script_type = script_type_of<T>()};
  }
}

template <class Params>
constexpr std::array<ArgShape, max_command_args> arg_shapes() {
  std::array<ArgShape, max_command_args> shapes{};
  std::size_t next = 0;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (
        [&] {
          if constexpr (IsArgParam<std::tuple_element_t<I, Params>>) {
            shapes[next++] = arg_shape_of<std::tuple_element_t<I, Params>>();
          }
        }(),
        ...);
  }(std::make_index_sequence<std::tuple_size_v<Params>>{});
  return shapes;
}

template <auto Body, Mode M, class... Keys>
constexpr Command make_command(std::string_view name, Keys... keys) {
  using Params = typename BodyTraits<decltype(Body)>::Params;
  static_assert(sizeof...(Keys) == count_args<Params>(), "a row names one key per argument of its body");
  static_assert(sizeof...(Keys) <= max_command_args);
  using Result = typename BodyTraits<decltype(Body)>::Result;
  Command command{.name = name, .mode = M, .keys = {std::string_view(keys)...}, .shapes = arg_shapes<Params>(),
                  .reply_type = reply_type_of<Result>};
  if constexpr (M == Mode::at_once) {
    command.run_at_once = &run_at_once<Body>;
  } else {
    command.run_task = &run_task<Body, DesktopArgs>;
  }
  command.run_remote = &run_task<Body, RemoteArgs>;
  return command;
}

}  // namespace detail

// A row answered on the delivering thread: the body must be a plain call.
template <auto Body, class... Keys>
constexpr Command at_once(std::string_view name, Keys... keys) {
  static_assert(!detail::IsAwaitable<typename detail::BodyTraits<decltype(Body)>::Result>::value,
                "an at-once body cannot wait; make the row a task");
  return detail::make_command<Body, Mode::at_once>(name, keys...);
}

// A row run as a task on the background runtime: the body may be a coroutine or a plain call.
template <auto Body, class... Keys>
constexpr Command task(std::string_view name, Keys... keys) {
  return detail::make_command<Body, Mode::task>(name, keys...);
}

}  // namespace kestrune::dispatch
