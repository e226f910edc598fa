#include "adapters/ws/ondemand_frame.hpp"

#include <cstring>

namespace kestrune::adapters {

bool OndemandFrame::start(std::string_view frame, simdjson::ondemand::document& document) {
  padded_.resize(frame.size() + simdjson::SIMDJSON_PADDING);
  std::memcpy(padded_.data(), frame.data(), frame.size());
  return parser_.iterate(padded_.data(), frame.size(), padded_.size()).get(document) == simdjson::SUCCESS;
}

}  // namespace kestrune::adapters
