#include "tools/fetch_all.hpp"

#include <utility>

#include "net/runtime/join_all.hpp"

namespace kestrune::tools {

boost::asio::awaitable<std::vector<std::optional<boost::json::value>>> fetch_all(CachedFetcher& fetcher,
                                                                                 std::vector<std::string> urls) {
  std::vector<boost::asio::awaitable<std::optional<boost::json::value>>> requests;
  requests.reserve(urls.size());
  for (auto& url : urls) {
    requests.push_back(fetcher.get(std::move(url)));
  }
  auto results = co_await net::join_all(std::move(requests));
  std::vector<std::optional<boost::json::value>> answers;
  answers.reserve(results.size());
  for (auto& result : results) {
    answers.push_back(result ? std::move(*result) : std::nullopt);
  }
  co_return answers;
}

}  // namespace kestrune::tools
