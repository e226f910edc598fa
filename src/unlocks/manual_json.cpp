#include "unlocks/manual_json.hpp"

#include <array>
#include <string_view>

#include "types/json_write.hpp"

namespace kestrune::unlocks {
namespace {

constexpr std::array<std::string_view, 3> alloc_keys{"to", "cat", "tokens"};
constexpr std::array<std::string_view, 7> manual_keys{"id", "coin", "name", "ts", "tokens", "circ", "allocs"};

}  // namespace

std::optional<std::string> read_alloc_json(types::JsonCursor& in, Alloc& out) {
  return in.record("struct Alloc", alloc_keys, [&](std::size_t index) -> std::optional<std::string> {
    switch (index) {
      case 0: return types::assign_read(out.to, in.text());
      case 1: return types::assign_read(out.cat, in.text());
      default: return types::assign_read(out.tokens, in.f64());
    }
  });
}

std::optional<std::string> read_manual_json(types::JsonCursor& in, Manual& out) {
  return in.record("struct Manual", manual_keys, [&](std::size_t index) -> std::optional<std::string> {
    switch (index) {
      case 0: return types::assign_read(out.id, in.text());
      case 1: return types::assign_read(out.coin, in.text());
      case 2: return types::assign_read(out.name, in.text());
      case 3: return types::assign_read(out.ts, in.i64());
      case 4: return types::assign_read(out.tokens, in.f64());
      case 5: return types::assign_read(out.circ, in.f64());
      default:
        out.allocs.clear();
        return in.list([&] { return read_alloc_json(in, out.allocs.emplace_back()); });
    }
  });
}

void append_manual(std::string& out, const Manual& entry) {
  out += "{\"id\":";
  types::append_json_string(out, entry.id);
  out += ",\"coin\":";
  types::append_json_string(out, entry.coin);
  out += ",\"name\":";
  types::append_json_string(out, entry.name);
  out += ",\"ts\":";
  types::append_i64(out, entry.ts);
  out += ",\"tokens\":";
  types::append_f64(out, entry.tokens);
  out += ",\"circ\":";
  types::append_f64(out, entry.circ);
  out += ",\"allocs\":[";
  for (std::size_t index = 0; index < entry.allocs.size(); ++index) {
    if (index > 0) {
      out += ',';
    }
    append_alloc(out, entry.allocs[index]);
  }
  out += "]}";
}

}  // namespace kestrune::unlocks
