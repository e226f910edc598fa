// The trainer's two export commands as plain bodies: each resolves the Downloads folder, builds its texts under
// the database lock, releases it, then writes the files, answering their full paths in the order written. A
// file of the same name is replaced, so two exports in one second leave the later one.
#pragma once

#include <expected>
#include <string>
#include <vector>

namespace kestrune::bt {

struct AppState;

// "plot-winder-trades-{stamp}.csv", then "plot-winder-sessions-{stamp}.csv".
std::expected<std::vector<std::string>, std::string> bt_export_csv(AppState& state);
// "plot-winder-review-{stamp}.md", then the same name in ".json"; both built from one read and one time.
std::expected<std::vector<std::string>, std::string> bt_export_review(AppState& state);

}  // namespace kestrune::bt
