// A text made of slices of strings held by shared ownership: a large reply points into texts kept elsewhere instead
// of copying them, and the owner that drops one of those texts cannot free it while a writer still sends it.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::types {

struct TextSlice {
  std::shared_ptr<const std::string> owner;
  std::string_view bytes;  // inside *owner
};

class SharedText {
public:
  // Bytes that continue the last slice's in the same owner extend it instead of adding a slice.
  void add(std::shared_ptr<const std::string> owner, std::string_view bytes);

  std::span<const TextSlice> slices() const { return slices_; }
  std::size_t size() const { return size_; }

  void append_to(std::string& out) const;
  // The one string of the slices, for a writer that cannot send them apart.
  std::string flatten() const;

  // Equal bytes, however sliced.
  bool operator==(const SharedText& other) const;

private:
  std::vector<TextSlice> slices_;
  std::size_t size_ = 0;
};

}  // namespace kestrune::types
