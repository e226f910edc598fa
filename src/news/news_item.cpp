/*
 * Turns a news item into the JSON object that is stored and sent out, writing every key even when
 * its value is empty.
 */
#include "news/news_item.hpp"

#include <boost/json/array.hpp>

namespace kestrune::news {

boost::json::object NewsItem::to_value() const {
  boost::json::array coin_list(coins.begin(), coins.end());
  return {{"body", body},         {"coins", std::move(coin_list)}, {"id", id}, {"src", src}, {"src_name", src_name},
          {"tag", tag},           {"title", title},                {"ts", ts}, {"url", url}};
}

}  // namespace kestrune::news
