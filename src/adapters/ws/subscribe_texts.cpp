/*
 * Cuts the argument array into consecutive groups and writes each as one subscribe message.
 */
#include "adapters/ws/subscribe_texts.hpp"

#include <algorithm>
#include <cassert>

#include <boost/json/object.hpp>

#include "types/json_write.hpp"

namespace kestrune::adapters {

std::vector<std::string> op_subscribe_texts(const boost::json::array& args, std::size_t group_size) {
  assert(group_size >= 1);
  std::vector<std::string> texts;
  for (std::size_t first = 0; first < args.size(); first += group_size) {
    // The end is capped at the array's size for the last group: 5 arguments in groups of 2 give
    // [0, 2), [2, 4) and [4, 5).
    const auto last = std::min(args.size(), first + group_size);
    const auto begin = args.begin() + static_cast<std::ptrdiff_t>(first);
    const auto end = args.begin() + static_cast<std::ptrdiff_t>(last);
    const boost::json::object message{{"args", boost::json::array(begin, end)}, {"op", "subscribe"}};
    texts.push_back(types::write_json(message));
  }
  return texts;
}

}  // namespace kestrune::adapters
