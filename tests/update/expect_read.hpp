// The check of one row of a reader's table: the value it should read, or the whole error text.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace kestrune::testing {

template <class T>
void expect_read(const std::expected<T, std::string>& got, const std::optional<T>& want, std::string_view error) {
  if (want) {
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, *want);
  } else {
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), error);
  }
}

}  // namespace kestrune::testing
