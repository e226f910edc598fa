/*
 * Converts the coin universe's records to JSON objects and reads lists of them back. Each record
 * has a field table that types::read_record checks an element against, and a small lambda that
 * builds the record from the resulting values by position. The to_value keys, the table rows and
 * the lambda's indexes must therefore change together, or a list written here no longer reads
 * back.
 */
#include "bt/universe/universe_records.hpp"

#include <array>
#include <utility>

#include <boost/json/object.hpp>

#include "types/json_read.hpp"
#include "types/record_reader.hpp"

namespace kestrune::bt {
namespace {

using types::FieldSpec;
using types::FieldType;

// Row order matters twice: read_perps takes values by index (0 symbol, 1 base, 2 onboard_ms), and
// the array form of a record is read in this order. A new member belongs here, in to_value and in
// the lambda.
constexpr std::array perp_fields{
    FieldSpec{"symbol", FieldType::text},
    FieldSpec{"base", FieldType::text},
    FieldSpec{"onboard_ms", FieldType::i64},
};
constexpr std::array major_fields{
    FieldSpec{"ticker", FieldType::text},
    FieldSpec{"symbol", FieldType::text},
    FieldSpec{"name", FieldType::text},
    FieldSpec{"onboard_ms", FieldType::i64},
};
// Same types in the same order as major_fields, so in array form a major's values would also pass
// as a coin's; only the object form tells them apart, by key.
constexpr std::array coin_fields{
    FieldSpec{"ticker", FieldType::text},
    FieldSpec{"symbol", FieldType::text},
    FieldSpec{"source", FieldType::text},
    FieldSpec{"onboard_ms", FieldType::i64},
};
constexpr types::RecordSpec perp_spec{"struct Perp", perp_fields};
constexpr types::RecordSpec major_spec{"struct Major", major_fields};
constexpr types::RecordSpec coin_spec{"struct Coin", coin_fields};

// The type asked for has to match the table's FieldType at that index, and the index is not
// checked. Returns a reference so that the caller can move the string out, which it may do once
// per index.
std::string& text_field(std::vector<types::FieldValue>& fields, std::size_t index) {
  return std::get<std::string>(fields[index]);
}

std::int64_t integer_field(const std::vector<types::FieldValue>& fields, std::size_t index) {
  return std::get<std::int64_t>(fields[index]);
}

// Each element read by `spec` and made into a record by `make`.
template <class Record, class Make>
std::expected<std::vector<Record>, std::string> read_universe_list(const boost::json::value& list,
                                                                   const types::RecordSpec& spec, Make make) {
  // `fields` belongs to this call alone, which is why `make` may empty its strings into the
  // record.
  return types::read_list<Record>(list, [&](const boost::json::value& element) -> std::expected<Record, std::string> {
    auto fields = types::read_record(element, spec);
    if (!fields) {
      return std::unexpected(std::move(fields.error()));
    }
    return make(*fields);
  });
}

}  // namespace

boost::json::value to_value(const Perp& perp) {
  return boost::json::object{{"symbol", perp.symbol}, {"base", perp.base}, {"onboard_ms", perp.onboard_ms}};
}

boost::json::value to_value(const Major& major) {
  return boost::json::object{
      {"ticker", major.ticker}, {"symbol", major.symbol}, {"name", major.name}, {"onboard_ms", major.onboard_ms}};
}

boost::json::value to_value(const Coin& coin) {
  return boost::json::object{
      {"ticker", coin.ticker}, {"symbol", coin.symbol}, {"source", coin.source}, {"onboard_ms", coin.onboard_ms}};
}

std::expected<std::vector<Perp>, std::string> read_perps(const boost::json::value& list) {
  return read_universe_list<Perp>(list, perp_spec, [](std::vector<types::FieldValue>& fields) {
    return Perp{std::move(text_field(fields, 0)), std::move(text_field(fields, 1)), integer_field(fields, 2)};
  });
}

std::expected<std::vector<Major>, std::string> read_majors(const boost::json::value& list) {
  return read_universe_list<Major>(list, major_spec, [](std::vector<types::FieldValue>& fields) {
    return Major{std::move(text_field(fields, 0)), std::move(text_field(fields, 1)), std::move(text_field(fields, 2)),
                 integer_field(fields, 3)};
  });
}

std::expected<std::vector<Coin>, std::string> read_coins(const boost::json::value& list) {
  return read_universe_list<Coin>(list, coin_spec, [](std::vector<types::FieldValue>& fields) {
    return Coin{std::move(text_field(fields, 0)), std::move(text_field(fields, 1)), std::move(text_field(fields, 2)),
                integer_field(fields, 3)};
  });
}

}  // namespace kestrune::bt
