// Replies that are lists of records: each record's dynamic JSON form, in order.
#pragma once

#include <span>

#include <boost/json/array.hpp>

namespace kestrune::commands {

template <class Record>
boost::json::array values_of(std::span<const Record> records) {
  boost::json::array list;
  list.reserve(records.size());
  for (const auto& record : records) {
    list.push_back(record.to_value());
  }
  return list;
}

}  // namespace kestrune::commands
