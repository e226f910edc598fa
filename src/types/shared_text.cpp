/*
 * Collects slices of shared strings and keeps their total size, which lets appending reserve once
 * and comparison skip flattening when lengths differ.
 */
#include "types/shared_text.hpp"

#include <utility>

namespace kestrune::types {

void SharedText::add(std::shared_ptr<const std::string> owner, std::string_view bytes) {
  if (bytes.empty()) {
    return;
  }
  size_ += bytes.size();
  if (!slices_.empty()) {
    TextSlice& last = slices_.back();
    // Bytes 0 to 4 followed by 5 to 8 of one owner become one slice of 9; a gap or another owner
    // starts a new slice.
    if (last.owner == owner && last.bytes.data() + last.bytes.size() == bytes.data()) {
      last.bytes = std::string_view(last.bytes.data(), last.bytes.size() + bytes.size());
      return;
    }
  }
  slices_.push_back({.owner = std::move(owner), .bytes = bytes});
}

void SharedText::append_to(std::string& out) const {
  out.reserve(out.size() + size_);
  for (const auto& slice : slices_) {
    out += slice.bytes;
  }
}

std::string SharedText::flatten() const {
  std::string out;
  append_to(out);
  return out;
}

bool SharedText::operator==(const SharedText& other) const {
  return size_ == other.size_ && flatten() == other.flatten();
}

}  // namespace kestrune::types
