// Contract sizes of a venue's instruments by their native names, learnt from instrument metadata and read
// by the REST trade reads and each stream's start. The mutex is held for one look-up or one store only,
// never across a request.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune::adapters {

class ContractSizes {
public:
  std::optional<double> find(std::string_view instrument) const;
  // A later store of the same instrument replaces the size.
  void store(std::string instrument, double size);

private:
  mutable std::mutex mutex_;
  std::map<std::string, double, std::less<>> sizes_;
};

}  // namespace kestrune::adapters
