#include "bt/bitunix/bitunix_klines.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "readers/lenient_json.hpp"

namespace kestrune::bt {
namespace {

const boost::json::value* member_of(const boost::json::object* object, std::string_view key) {
  return object != nullptr ? object->if_contains(key) : nullptr;
}

// Bitunix documents the prices and the time as JSON numbers and the volumes as texts, and has sent each in
// either form: both are read, a time only as a whole number.
std::optional<std::int64_t> time_of(const boost::json::value* member) {
  if (member == nullptr) {
    return std::nullopt;
  }
  if (const auto* text = member->if_string()) {
    return readers::decimal_i64(*text);
  }
  if (const auto* whole = member->if_int64()) {
    return *whole;
  }
  return std::nullopt;
}

std::optional<double> number_of(const boost::json::value* member) {
  if (member == nullptr) {
    return std::nullopt;
  }
  if (const auto* text = member->if_string()) {
    return readers::parse_decimal_f64(*text);
  }
  if (member->is_number()) {
    return member->to_number<double>();
  }
  return std::nullopt;
}

// In the order they are checked, which decides which error a kline with several bad members gets.
constexpr std::array<std::string_view, 6> number_members{"open", "high", "low", "close", "baseVol", "quoteVol"};

}  // namespace

std::expected<Candle, std::string> parse_bitunix_kline(const boost::json::value& element) {
  const auto* object = element.if_object();
  const auto open_time = time_of(member_of(object, "time"));
  if (!open_time) {
    return std::unexpected(std::string("bad time"));
  }
  std::array<double, number_members.size()> numbers{};
  for (std::size_t index = 0; index < number_members.size(); ++index) {
    const auto number = number_of(member_of(object, number_members[index]));
    if (!number) {
      return std::unexpected(std::string("bad number"));
    }
    numbers[index] = *number;
  }
  return Candle{.open_time = *open_time,
                .o = numbers[0],
                .h = numbers[1],
                .l = numbers[2],
                .c = numbers[3],
                .volume = numbers[4],
                .quote_volume = numbers[5]};
}

std::expected<std::vector<Candle>, std::string> collect_bitunix_klines(const boost::json::array& elements) {
  std::vector<Candle> candles;
  candles.reserve(elements.size());
  for (const auto& element : elements) {
    auto candle = parse_bitunix_kline(element);
    if (!candle) {
      return std::unexpected(std::move(candle.error()));
    }
    candles.push_back(*candle);
  }
  return candles;
}

}  // namespace kestrune::bt
