/*
 * Creates one fetch per URL, awaits them as a group and returns one outcome for each, so that a
 * failure does not hide the other answers.
 */
#include "tools/fetch_all.hpp"

#include <utility>

#include "net/runtime/join_all.hpp"

namespace kestrune::tools {

boost::asio::awaitable<std::vector<Fetched>> fetch_all(CachedFetcher& fetcher, std::vector<std::string> urls) {
  std::vector<boost::asio::awaitable<Fetched>> requests;
  requests.reserve(urls.size());
  for (auto& url : urls) {
    requests.push_back(fetcher.fetch(std::move(url)));
  }
  auto results = co_await net::join_all(std::move(requests));
  std::vector<Fetched> answers;
  answers.reserve(results.size());
  for (auto& result : results) {
    if (result) {
      answers.push_back(std::move(*result));
    } else {
      // The error takes the place of the answer, which keeps the list as long as the results.
      answers.push_back(std::unexpected(std::move(result.error())));
    }
  }
  co_return answers;
}

std::optional<boost::json::value> answer_only(Fetched fetched) {
  if (!fetched) {
    return std::nullopt;
  }
  return std::move(*fetched);
}

}  // namespace kestrune::tools
