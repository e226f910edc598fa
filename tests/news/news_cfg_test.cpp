#include "news/news_cfg.hpp"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

namespace kestrune::news {
namespace {

NewsCfg with_channels(std::vector<TgChannel> channels) {
  NewsCfg cfg;
  cfg.telegram = std::move(channels);
  return cfg;
}

TEST(NewsCfg, ReadsBothFormsWithDefaults) {
  struct Case {
    std::string_view name;
    std::string_view text;
    NewsCfg want;
  };
  NewsCfg keyed;
  keyed.bwe = false;
  keyed.tree_key = " k ";
  const Case cases[] = {
      {"empty object is the default", "{}", NewsCfg{}},
      {"empty channel list stays empty", R"({"telegram":[]})", with_channels({})},
      {"unknown keys ignored", R"({"extra":1,"telegram":[{"name":"a","x":[1]}]})", with_channels({{"a", "news"}})},
      {"one-element channel array gets role news", R"({"telegram":[["a"]]})", with_channels({{"a", "news"}})},
      {"two-element channel array", R"({"telegram":[["a","listings"]]})", with_channels({{"a", "listings"}})},
      {"role kept as written", R"({"telegram":[{"name":"a","role":" Listings"}]})",
       with_channels({{"a", " Listings"}})},
      {"short record array", R"([[],false])", [] {
         auto cfg = with_channels({});
         cfg.bwe = false;
         return cfg;
       }()},
      {"switches and key", R"({"bwe":false,"tree_key":" k "})", keyed},
      {"white space around the value", " \n{} \t", NewsCfg{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = NewsCfg::read_json(c.text);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(*read, c.want);
    EXPECT_EQ(NewsCfg::from_value(boost::json::parse(c.text)).value(), c.want);
  }
}

TEST(NewsCfg, RefusesWholeRecords) {
  struct Case {
    std::string_view name;
    std::string_view text;
    std::string_view error;
  };
  const Case cases[] = {
      {"channel without name", R"({"telegram":[{"role":"news"}]})", "missing field `name`"},
      {"bwe null", R"({"bwe":null})", "invalid type: null, expected a boolean"},
      {"bwe one", R"({"bwe":1})", "invalid type: integer `1`, expected a boolean"},
      {"tree key number", R"({"tree_key":5})", "invalid type: integer `5`, expected a string"},
      {"empty channel array", R"({"telegram":[[]]})", "invalid length 0, expected struct TgChannel with 2 elements"},
      {"long channel array", R"({"telegram":[["a","b","c"]]})", "invalid length 3, expected fewer elements in array"},
      {"channel of the wrong kind", R"({"telegram":["a"]})", "invalid type: string \"a\", expected struct TgChannel"},
      {"telegram not a list", R"({"telegram":{}})", "invalid type: map, expected a sequence"},
      {"record of the wrong kind", "true", "invalid type: boolean `true`, expected struct NewsCfg"},
      {"long record array", "[[],true,true,\"\",1]", "invalid length 5, expected fewer elements in array"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = NewsCfg::from_value(boost::json::parse(c.text));
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), c.error);
  }
}

TEST(NewsCfg, StoredTextRefusesRepeatsAndTrailingText) {
  EXPECT_EQ(NewsCfg::read_json(R"({"bwe":true,"bwe":false})").error(), "duplicate field `bwe` at line 1 column 17");
  EXPECT_FALSE(NewsCfg::read_json(R"({"telegram":[{"name":"a","name":"b"}]})").has_value());
  EXPECT_FALSE(NewsCfg::read_json("{} x").has_value());
}

TEST(NewsCfg, WritesCompactObjectInFieldOrder) {
  NewsCfg cfg;
  cfg.telegram.push_back({"b", "listings"});
  cfg.tree_key = "k\"";
  const auto text = cfg.to_json();
  EXPECT_EQ(text, R"({"telegram":[{"name":"binance_announcements","role":"news"},{"name":"b","role":"listings"}],)"
                  R"("bwe":true,"tree":true,"tree_key":"k\""})");
  EXPECT_EQ(NewsCfg::read_json(text).value(), cfg);
  EXPECT_EQ(NewsCfg::from_value(cfg.to_value()).value(), cfg);
}

}  // namespace
}  // namespace kestrune::news
