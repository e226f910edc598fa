// The folder the finder, the outside reading step and the import share: "inbox" for the bundles written for the
// reading step, "results" and "reviews" for what it answers.
#pragma once

#include <filesystem>

namespace kestrune::unlock_docs {

// Records the data folder's "unlock-docs" as the work folder; the first call wins. Creates nothing.
void set_unlock_docs_dir(const std::filesystem::path& data_dir);

// The recorded work folder, else "kestrune-unlock-docs" in the system's temporary folder.
std::filesystem::path unlock_docs_dir();

}  // namespace kestrune::unlock_docs
