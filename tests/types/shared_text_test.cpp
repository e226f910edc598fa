#include "types/shared_text.hpp"

#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace kestrune::types {
namespace {

// Slices that continue each other in one owner become one, so a reply of many kept bars that lie side by side is
// written as one buffer; anything else stays a slice of its own, in order.
TEST(SharedText, ContiguousBytesOfOneOwnerJoinAndTheBytesKeepTheirOrder) {
  const auto first = std::make_shared<const std::string>("abcdefgh");
  const auto second = std::make_shared<const std::string>("abcdefgh");  // equal bytes, another owner
  const std::string_view one(*first);
  const std::string_view two(*second);
  SharedText text;
  text.add(first, one.substr(0, 2));
  text.add(first, one.substr(2, 3));   // continues: joins
  text.add(first, one.substr(2, 0));   // empty: nothing
  text.add(second, two.substr(5, 3));  // continues the bytes' offset, not the owner's memory
  text.add(first, one.substr(6, 2));   // not where the last slice ends
  text.add(first, one.substr(1, 1));   // backwards in the same owner
  EXPECT_EQ(text.flatten(), "abcdefghghb");
  EXPECT_EQ(text.size(), 11U);
  EXPECT_EQ(text.slices().size(), 4U);
  EXPECT_EQ(text.slices()[0].bytes, "abcde");

  SharedText whole;
  const auto joined = std::make_shared<const std::string>("abcdefghghb");
  whole.add(joined, *joined);
  EXPECT_EQ(whole, text);  // equal bytes however sliced
  whole.add(joined, std::string_view(*joined).substr(0, 1));
  EXPECT_NE(whole, text);
}

}  // namespace
}  // namespace kestrune::types
