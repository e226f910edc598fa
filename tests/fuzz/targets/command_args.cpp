// The command argument decoding with the command table: a row picked by the first byte, its keys read from
// the rest (the page's JSON arguments) as every argument type there is, by the window's decoder and by the
// remote road's. Bodies never run: only what outside text reaches before them is under test.
#include <optional>
#include <string>
#include <vector>

#include <boost/json/parse.hpp>

#include "aggregate/signal_config.hpp"
#include "app/commands/command_table.hpp"
#include "dispatch/arg_decode.hpp"
#include "dispatch/remote_arg.hpp"
#include "fuzz/fuzz_input.hpp"
#include "types/settings.hpp"
#include "types/view_sub.hpp"

namespace kestrune::fuzz {
namespace {

template <typename T>
void decode_as(const dispatch::Payload& payload, const boost::json::value& args, const dispatch::Command& row,
               std::string_view key) {
  for (const bool optional : {false, true}) {
    if (optional) {
      (void)dispatch::decode_arg<std::optional<T>>(payload, row.name, key);
      (void)dispatch::remote_arg<std::optional<T>>(args, key);
    } else {
      (void)dispatch::decode_arg<T>(payload, row.name, key);
      (void)dispatch::remote_arg<T>(args, key);
    }
  }
}

template <typename... T>
void decode_as_each(const dispatch::Payload& payload, const boost::json::value& args, const dispatch::Command& row,
                    std::string_view key) {
  (decode_as<T>(payload, args, row, key), ...);
}

}  // namespace
}  // namespace kestrune::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrune;
  const auto table = app::command_table();
  const auto choice = fuzz::choose(std::string_view(reinterpret_cast<const char*>(data), size), table.size());
  const auto& row = table[choice.index];
  boost::system::error_code error;
  auto args = boost::json::parse(choice.rest, error);
  if (error) {
    return 0;
  }
  const dispatch::Payload payload(args);
  for (const auto key : row.keys) {
    if (key.empty()) {
      break;
    }
    fuzz::decode_as_each<std::string, std::int64_t, std::uint64_t, std::uint32_t, std::uint16_t, double, bool,
                         std::vector<std::string>, boost::json::array, boost::json::value, types::Settings,
                         types::ViewSub, aggregate::SignalConfig>(payload, args, row, key);
  }
  return 0;
}
