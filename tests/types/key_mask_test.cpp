/*
 * Pins key masking: an empty key stays empty, eight characters become four stars, and nine show
 * just the last four after the stars.
 */
#include "types/key_mask.hpp"

#include <gtest/gtest.h>

namespace kestrune::types {
namespace {

TEST(MaskKey, Table) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""}, {"abc", "****"}, {"12345678", "****"}, {"123456789", "****6789"}};
  for (const auto& [key, want] : cases) {
    SCOPED_TRACE(key);
    EXPECT_EQ(mask_key(key), want);
  }
}

}  // namespace
}  // namespace kestrune::types
