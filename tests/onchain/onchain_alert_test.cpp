/*
 * Reads and writes alerts in their two JSON shapes, an object with named fields and an array with
 * fields by position, and pins the exact error texts. One sample alert is the base for the object
 * cases, which erase or replace fields in its value form, while array_of builds arrays of a chosen
 * length. The write tests send the sample through both writers and back through the reader, so a
 * field added to the struct has to be added to the sample, the array and the expected texts
 * together.
 */
#include "onchain/onchain_alert.hpp"

#include <limits>

#include <boost/json/parse.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "types/json_write.hpp"

namespace kestrune::onchain {
namespace {

// One share is absent and the other set, so a round trip covers both states. The amount is a whole
// number on purpose: it must be written as 1500000000.0 to stay a float.
Alert sample() {
  return Alert{.id = "eth:0xabc:3",
               .ts = 1700000000000,
               .chain = "eth",
               .symbol = "PEPEUSDT",
               .amount = 1.5e9,
               .usd = 250000.5,
               .pct_mcap = std::nullopt,
               .pct_vol = 2.5,
               .from = "0x1111111111111111111111111111111111111111",
               .to = "0x2222222222222222222222222222222222222222",
               .from_label = "",
               .to_label = "Binance 14",
               .kind = "deposit",
               .from_tier = "",
               .to_tier = "hot",
               .severity = "high",
               .tx = "0xabc"};
}

// The first n fields of the sample as an array text.
std::string array_of(std::size_t n) {
  const std::string_view fields[] = {R"("i")", "1", R"("eth")", R"("S")", "1.0", "2.0", "null", "null", R"("f")",
                                     R"("t")", R"("fl")", R"("tl")", R"("wallet")", R"("")", R"("")", R"("minor")",
                                     R"("tx")", R"("extra")"};
  std::string out = "[";
  for (std::size_t index = 0; index < n; ++index) {
    out += (index > 0 ? "," : "");
    out += fields[index];
  }
  return out + "]";
}

TEST(OnchainAlertRead, Forms) {
  // Starts from a complete alert, so the erased key is the sole reason for whatever the reader
  // reports.
  const auto object_without = [](std::string_view key) {
    auto value = sample().to_value();
    value.as_object().erase(key);
    return types::write_json(value);
  };
  // Two fields are gone but the error names one, symbol, which stands before tx in field order.
  auto two_missing = sample().to_value();
  two_missing.as_object().erase("tx");
  two_missing.as_object().erase("symbol");
  const struct {
    std::string_view name;
    // An empty error means the text must read. With thirteen elements the two tiers take defaults
    // at positions 14 and 15, so the reported length is 15, not 13. With eighteen, the first
    // seventeen fill 80 columns, and a comma and the seven characters of the extra text end at
    // column 88.
    std::string text, error;
  } cases[] = {
      {"seventeen_elements", array_of(17), ""},
      {"sixteen_elements", array_of(16), "invalid length 16, expected struct Alert with 17 elements"},
      // Tiers would default, but severity is still missing.
      {"thirteen_elements", array_of(13), "invalid length 15, expected struct Alert with 17 elements"},
      {"twelve_elements", array_of(12), "invalid length 12, expected struct Alert with 17 elements"},
      {"eighteen_elements", array_of(18), "trailing characters at line 1 column 88"},
      {"missing_tx", object_without("tx"), "missing field `tx`"},
      {"missing_symbol_and_tx", types::write_json(two_missing), "missing field `symbol`"},
      {"no_tiers", object_without("from_tier"), ""},
      {"no_pct_vol", object_without("pct_vol"), ""},
      {"ts_float", R"({"ts":1.7e12})", "invalid type: floating point `1700000000000.0`, expected i64"},
      {"repeated_id", R"({"id":"a","id":"b"})", "duplicate field `id` at line 1 column 14"},
      {"text", R"("x")", R"(invalid type: string "x", expected struct Alert)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = Alert::read_json(c.text);
    EXPECT_EQ(read ? "" : read.error(), c.error);
  }
}

TEST(OnchainAlertRead, AbsentAndNullSharesReadAsAbsent) {
  auto value = sample().to_value();
  value.as_object()["pct_mcap"] = nullptr;
  value.as_object().erase("pct_vol");
  // Unlike the shares, a missing tier becomes an empty text, the same value an unlabelled side
  // has.
  value.as_object().erase("to_tier");
  const auto read = Alert::from_value(value);
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->pct_mcap, std::nullopt);
  EXPECT_EQ(read->pct_vol, std::nullopt);
  EXPECT_EQ(read->to_tier, "");
}

// The direct writer keeps the struct's field order, while the value form comes out sorted by key,
// with amount first. Reading must therefore go by name, and both texts have to give the same
// alert.
TEST(OnchainAlertWrite, BothFormsReadBackEqual) {
  const auto alert = sample();
  std::string text;
  alert.write_json(text);
  EXPECT_TRUE(text.starts_with(R"({"id":"eth:0xabc:3","ts":1700000000000,"chain":"eth","symbol":"PEPEUSDT",)"
                               R"("amount":1500000000.0,"usd":250000.5,"pct_mcap":null,"pct_vol":2.5,)"))
      << text;
  EXPECT_EQ(Alert::read_json(text), alert);
  const auto stored = types::write_json(alert.to_value());
  EXPECT_TRUE(stored.starts_with(R"({"amount":1500000000.0,"chain":"eth","from":)")) << stored;
  EXPECT_NE(stored.find(R"("pct_mcap":null)"), std::string::npos) << "no field is ever left out";
  EXPECT_EQ(Alert::read_json(stored), alert);
}

TEST(OnchainAlertWrite, NonFiniteShareReadsBackAbsent) {
  auto alert = sample();
  // JSON has no number for infinity, so this share cannot survive the trip. What is written must
  // still be readable, and the alert comes back without the share.
  alert.pct_mcap = std::numeric_limits<double>::infinity();
  std::string text;
  alert.write_json(text);
  const auto read = Alert::read_json(text);
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->pct_mcap, std::nullopt);
}

}  // namespace
}  // namespace kestrune::onchain
