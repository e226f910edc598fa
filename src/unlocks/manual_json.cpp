/*
 * Reads unlock entries from a JSON cursor into existing structs; each record reader hands the
 * cursor its key list and a callback that gets a key's index. The readers nest: an entry's allocs
 * go through the list reader, which uses the allocation reader for its elements. An error comes
 * back as text, an empty optional means success.
 */
#include "unlocks/manual_json.hpp"

#include <array>
#include <string_view>

namespace kestrune::unlocks {
namespace {

constexpr std::array<std::string_view, 3> alloc_keys{"to", "cat", "tokens"};
constexpr std::array<bool, 3> alloc_required{true, true, true};
// The positions here are the case numbers in read_manual_json, so a moved or inserted key needs
// the switch changed too; the last key falls to default.
constexpr std::array<std::string_view, 7> manual_keys{"id", "coin", "name", "ts", "tokens", "circ", "allocs"};

}  // namespace

std::optional<std::string> read_alloc_json(readers::JsonCursor& in, Alloc& out) {
  return in.record("struct Alloc", alloc_keys, alloc_required, [&](std::size_t index) -> std::optional<std::string> {
    switch (index) {
      case 0: return types::assign_read(out.to, in.text());
      case 1: return types::assign_read(out.cat, in.text());
      default: return types::assign_read(out.tokens, in.f64());
    }
  });
}

std::optional<std::string> read_allocs_json(readers::JsonCursor& in, std::vector<Alloc>& out) {
  out.clear();
  // The element is added before it is read, so a failure can leave a partly filled last element in
  // out.
  return in.list([&] { return read_alloc_json(in, out.emplace_back()); });
}

std::optional<std::string> read_manual_json(readers::JsonCursor& in, Manual& out) {
  return in.record("struct Manual", manual_keys, [&](std::size_t index) -> std::optional<std::string> {
    switch (index) {
      case 0: return types::assign_read(out.id, in.text());
      case 1: return types::assign_read(out.coin, in.text());
      case 2: return types::assign_read(out.name, in.text());
      case 3: return types::assign_read(out.ts, in.i64());
      case 4: return types::assign_read(out.tokens, in.f64());
      case 5: return types::assign_read(out.circ, in.f64());
      default: return read_allocs_json(in, out.allocs);
    }
  });
}

}  // namespace kestrune::unlocks
