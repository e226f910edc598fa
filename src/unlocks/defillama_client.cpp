/*
 * Downloads the emissions dataset and checks it before anyone reads its items. download_emissions
 * makes the request and passes a client error on unchanged; read_emissions_reply then tests
 * status, JSON syntax and the "data" array, in that order.
 */
#include "unlocks/defillama_client.hpp"

#include <array>

#include <boost/json/parse.hpp>
#include <fmt/format.h>

#include "net/endpoints.hpp"
#include "net/redirect_walk.hpp"

namespace kestrune::unlocks {

std::expected<boost::json::value, std::string> read_emissions_reply(const net::HttpResponse& response) {
  // Tested before parsing, so an error page in HTML is reported by its HTTP status and not as bad
  // JSON.
  if (response.status < 200 || response.status > 299) {
    return std::unexpected(fmt::format("HTTP {} {}", response.status, response.reason));
  }
  boost::system::error_code error;
  auto document = boost::json::parse(response.body, error);
  if (error) {
    return std::unexpected(fmt::format("the reply is not JSON: {}", error.message()));
  }
  const auto* object = document.if_object();
  const auto* data = object ? object->if_contains("data") : nullptr;
  // An empty array passes; only a missing "data" or one of another type fails. The items
  // themselves are not looked at here.
  if (!data || !data->is_array()) {
    return std::unexpected(std::string("no unlock data in the reply"));
  }
  return document;
}

boost::asio::awaitable<std::expected<boost::json::value, std::string>> download_emissions(net::HttpClient& client) {
  net::HttpRequest request{
      .url = std::string(net::endpoint_base(net::Endpoint::defillama_datasets_rest)) + "/emissionsIndex",
      .timeout = defillama_timeout,
      .max_body_bytes = defillama_max_body_bytes,
  };
  const std::array endpoints{net::Endpoint::defillama_datasets_rest};
  auto response = co_await net::get_on_endpoints(client, std::move(request), endpoints);
  if (!response) {
    co_return std::unexpected(std::move(response.error()));
  }
  co_return read_emissions_reply(*response);
}

}  // namespace kestrune::unlocks
