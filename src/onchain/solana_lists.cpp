/*
 * Reads and writes the watcher's two stored lists as JSON text. Reading parses the text, checks
 * the outer shape, hands each record to the shared record reader with a spec and builds the struct
 * from the returned fields by index. The first failure is returned as text, and no partial list
 * comes back. Writing emits records as objects under the same keys the specs name.
 */
#include "onchain/solana_lists.hpp"

#include <array>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <fmt/format.h>

#include "types/json_write.hpp"
#include "types/record_reader.hpp"

namespace kestrune::onchain {
namespace {

using types::FieldSpec;
using types::FieldType;

// The order is binding: read_holder_lists takes the fields by index, so acct must stay at 0 and
// owner at 1.
constexpr std::array holder_fields{FieldSpec{"acct", FieldType::text}, FieldSpec{"owner", FieldType::text}};
constexpr types::RecordSpec holder_spec{"struct Holder", holder_fields};
constexpr std::array followed_fields{FieldSpec{"acct", FieldType::text}, FieldSpec{"owner", FieldType::text},
                                     FieldSpec{"mint", FieldType::text}, FieldSpec{"until", FieldType::i64}};
constexpr types::RecordSpec followed_spec{"struct Followed", followed_fields};

std::expected<boost::json::value, std::string> parse_stored(std::string_view text) {
  // With an error code, parse reports bad text, including anything but whitespace after the value,
  // instead of throwing.
  boost::system::error_code error;
  auto value = boost::json::parse(text, error);
  if (error) {
    return std::unexpected(error.message());
  }
  return value;
}

// Each element of an array read as one record and made into T; the first failure fails the whole array.
template <class T, class Make>
std::expected<std::vector<T>, std::string> read_stored_records(const boost::json::value& value, const types::RecordSpec& spec,
                                                        Make make) {
  const auto* array = value.if_array();
  // An empty array is fine and gives an empty vector; only a non-array fails here.
  if (array == nullptr) {
    return std::unexpected(fmt::format("expected an array of {}", spec.name));
  }
  std::vector<T> out;
  for (const auto& element : *array) {
    auto fields = types::read_record(element, spec);
    if (!fields) {
      return std::unexpected(std::move(fields.error()));
    }
    out.push_back(make(*fields));
  }
  return out;
}

// std::get throws on another alternative, so this is only for fields the spec declares as text.
std::string stored_text(const types::FieldValue& field) { return std::get<std::string>(field); }

void write_stored_holder(types::JsonText& out, const Holder& holder) {
  out.begin_object().key("acct").str(holder.acct).key("owner").str(holder.owner).end_object();
}

}  // namespace

std::expected<HolderLists, std::string> read_holder_lists(std::string_view text) {
  const auto value = parse_stored(text);
  if (!value) {
    return std::unexpected(value.error());
  }
  const auto* object = value->if_object();
  if (object == nullptr) {
    return std::unexpected(std::string("holder lists: expected an object"));
  }
  HolderLists out;
  for (const auto& [mint, entry] : *object) {
    const auto* pair = entry.if_array();
    // The entry is positional: {"M": [5, [{"acct": "a", "owner": "b"}]]} gives M a list fetched at
    // 5 with one holder.
    if (pair == nullptr || pair->size() != 2) {
      return std::unexpected(fmt::format("{}: expected [fetched, holders]", std::string_view(mint)));
    }
    // Only an integer that fits a signed 64-bit value passes; 5.0 is parsed as a double and
    // refused.
    const auto fetched = (*pair)[0].if_int64();
    if (fetched == nullptr) {
      return std::unexpected(fmt::format("{}: fetched is no integer", std::string_view(mint)));
    }
    auto holders = read_stored_records<Holder>((*pair)[1], holder_spec, [](const auto& fields) {
      return Holder{stored_text(fields[0]), stored_text(fields[1])};
    });
    if (!holders) {
      return std::unexpected(std::move(holders.error()));
    }
    out[std::string(mint)] = HolderList{*fetched, std::move(*holders)};
  }
  return out;
}

std::string write_holder_lists(const HolderLists& lists) {
  types::JsonText out;
  out.begin_object();
  for (const auto& [mint, list] : lists) {
    // The first array is the [fetched, holders] pair, the second the holders inside it; both are
    // closed after the loop. The map is ordered, so mints come out sorted.
    out.key(mint).begin_array().i64(list.fetched).begin_array();
    for (const auto& holder : list.holders) {
      write_stored_holder(out, holder);
    }
    out.end_array().end_array();
  }
  return out.end_object().take();
}

std::expected<std::vector<Followed>, std::string> read_followed(std::string_view text) {
  const auto value = parse_stored(text);
  if (!value) {
    return std::unexpected(value.error());
  }
  return read_stored_records<Followed>(*value, followed_spec, [](const auto& fields) {
    return Followed{stored_text(fields[0]), stored_text(fields[1]), stored_text(fields[2]), std::get<std::int64_t>(fields[3])};
  });
}

std::string write_followed_json(std::span<const Followed> followed) {
  types::JsonText out;
  out.begin_array();
  for (const auto& entry : followed) {
    // The keys here must stay those of followed_fields, or a saved list would no longer read back.
    out.begin_object().key("acct").str(entry.acct).key("owner").str(entry.owner).key("mint").str(entry.mint);
    out.key("until").i64(entry.until).end_object();
  }
  return out.end_array().take();
}

}  // namespace kestrune::onchain
