// The folder the finder, the outside reading step and the import share: "inbox" for the bundles written for the
// reading step, "results" and "reviews" for what it answers.
#pragma once

#include <filesystem>

namespace kestrune::unlock_docs {

// The data folder's "unlock-docs". Creates nothing.
std::filesystem::path unlock_docs_work_folder(const std::filesystem::path& data_dir);

}  // namespace kestrune::unlock_docs
