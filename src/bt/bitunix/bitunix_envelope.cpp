#include "bt/bitunix/bitunix_envelope.hpp"

#include <boost/json/serialize.hpp>

namespace kestrune::bt {

std::expected<void, std::string> check_bitunix_envelope(const boost::json::value& body) {
  const auto* envelope = body.if_object();
  const auto* code = envelope != nullptr ? envelope->if_contains("code") : nullptr;
  // boost::json keeps an integer above the signed range as uint64, so int64 is exactly "within the range".
  const auto* whole = code != nullptr ? code->if_int64() : nullptr;
  if (whole == nullptr || *whole == 0) {
    return {};
  }
  const auto* message = envelope->if_contains("msg");
  return std::unexpected("Bitunix error: " + (message != nullptr ? boost::json::serialize(*message) : "null"));
}

}  // namespace kestrune::bt
