#include "adapters/contract_sizes.hpp"

namespace kestrune::adapters {

std::optional<double> ContractSizes::find(std::string_view instrument) const {
  std::lock_guard lock(mutex_);
  const auto found = sizes_.find(instrument);
  if (found == sizes_.end()) {
    return std::nullopt;
  }
  return found->second;
}

void ContractSizes::store(std::string instrument, double size) {
  std::lock_guard lock(mutex_);
  sizes_.insert_or_assign(std::move(instrument), size);
}

}  // namespace kestrune::adapters
