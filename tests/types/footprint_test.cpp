#include "types/footprint.hpp"

#include <cmath>
#include <cstdint>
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

TEST(FootprintWrite, TheDirectTextIsTheDocumentText) {
  // Long replies are written directly; documents and events go through the value form. Both must stay byte for
  // byte the same across every number form: plain and scientific, negative zero, extremes, non-finite.
  const float inf = std::numeric_limits<float>::infinity();
  const FootprintBar bars[] = {
      {.t = -1, .cells = {{.row = std::numeric_limits<std::int64_t>::min(), .bid = -0.0F, .ask = 1e-7F}}},
      {.t = std::numeric_limits<std::int64_t>::max(),
       .cells = {{.row = 0, .bid = 3.4028235e38F, .ask = 1.4e-45F},
                 {.row = 1, .bid = 123456.79F, .ask = 0.00001F},
                 {.row = 2, .bid = -inf, .ask = 1e16F}},
       .delta = -0.0,
       .vol = 1e16,
       .poc = std::numeric_limits<std::int64_t>::max()},
      {.t = 5, .delta = std::numeric_limits<double>::quiet_NaN(), .vol = 9999999999999998.0, .poc = -1},
      {.t = 6, .delta = 4.9e-324, .vol = 0.1 + 0.2},
  };
  for (const auto& bar : bars) {
    SCOPED_TRACE(bar.t);
    const auto texts = texts_of(bar);
    EXPECT_EQ(texts[1], texts[0]);
  }
}

}  // namespace
}  // namespace kestrune::types
