#include "types/footprint.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "types/json_write.hpp"

namespace kestrune::types {
namespace {

// Both writers give the same text: the value form for documents, the direct one for long replies.
std::vector<std::string> texts_of(const FootprintBar& bar) {
  std::string direct;
  bar.append_json(direct);
  return {write_json(bar.to_value()), direct};
}

TEST(FootprintWrite, CellsAreTripletsOfWidenedFloats) {
  const FootprintBar bar{.t = 60000,
                         .cells = {{.row = -3, .bid = 0.1F, .ask = 2.0F},
                                   {.row = 7, .bid = std::numeric_limits<float>::quiet_NaN(),
                                    .ask = std::numeric_limits<float>::infinity()}},
                         .delta = -1.5,
                         .vol = 2.1,
                         .poc = -3};
  for (const auto& text : texts_of(bar)) {
    EXPECT_EQ(text,
              R"({"cells":[[-3,0.10000000149011612,2.0],[7,null,null]],"delta":-1.5,"poc":-3,"t":60000,"vol":2.1})");
  }
}

TEST(FootprintWrite, BarWithoutCells) {
  const FootprintBar bar{.t = 1};
  for (const auto& text : texts_of(bar)) {
    EXPECT_EQ(text, R"({"cells":[],"delta":0.0,"poc":0,"t":1,"vol":0.0})");
  }
}

}  // namespace
}  // namespace kestrune::types
