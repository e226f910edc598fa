/*
 * Joins one fixed folder name to the data folder's path, without disk access.
 */
#include "unlock_docs/work_folder.hpp"

namespace kestrune::unlock_docs {

std::filesystem::path unlock_docs_work_folder(const std::filesystem::path& data_dir) {
  return data_dir / "unlock-docs";
}

}  // namespace kestrune::unlock_docs
