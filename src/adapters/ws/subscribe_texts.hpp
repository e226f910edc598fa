// The subscribe texts of the venues that take {"args":[...],"op":"subscribe"}, a group of arguments a text.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <boost/json/array.hpp>

namespace kestrune::adapters {

// One compact text per consecutive group of at most group_size arguments (the last takes the rest), keys
// in ascending order at every level, so "args" comes first. No arguments give no texts; group_size >= 1.
std::vector<std::string> op_subscribe_texts(const boost::json::array& args, std::size_t group_size);

}  // namespace kestrune::adapters
