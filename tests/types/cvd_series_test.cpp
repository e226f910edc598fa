#include "types/cvd_series.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "types/json_write.hpp"

namespace kestrune::types {
namespace {

TEST(CvdSeriesWrite, SeriesKeysSortedInBothWriters) {
  const CvdSeries series{.t = {60000, 120000},
                         .cvd = {{"spot", {1.0, 0.5}}, {"Perp", {-2.0, std::nan("")}}},
                         .delta = {{"spot", {1.0, -0.5}}, {"Perp", {-2.0, 3.0}}},
                         .buffer_start = 42};
  EXPECT_EQ(series.to_json(),
            R"({"t":[60000,120000],"cvd":{"Perp":[-2.0,null],"spot":[1.0,0.5]},)"
            R"("delta":{"Perp":[-2.0,3.0],"spot":[1.0,-0.5]},"buffer_start":42})");
  EXPECT_EQ(write_json(series.to_value()),
            R"({"buffer_start":42,"cvd":{"Perp":[-2.0,null],"spot":[1.0,0.5]},)"
            R"("delta":{"Perp":[-2.0,3.0],"spot":[1.0,-0.5]},"t":[60000,120000]})");
}

TEST(CvdSeriesWrite, Empty) {
  const CvdSeries series;
  EXPECT_EQ(series.to_json(), R"({"t":[],"cvd":{},"delta":{},"buffer_start":0})");
  EXPECT_EQ(write_json(series.to_value()), R"({"buffer_start":0,"cvd":{},"delta":{},"t":[]})");
}

}  // namespace
}  // namespace kestrune::types
