/*
 * Runs the lookups of the desktop and Downloads folders through one shared table. Each row builds
 * a home folder on disk, may write a user-dirs.dirs file into it, sets the environment and then
 * compares the path found or the error text. The environment belongs to the whole process, so the
 * EnvVar guards live for one row and restore it before the next.
 */
#include "platform/folders.hpp"

#include <cstdlib>
#include <expected>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace kestrune::platform {
namespace {

namespace fs = std::filesystem;

// Sets or clears one variable for a case and puts back what was there.
class EnvVar {
public:
  // The old value is taken in the initialiser list, before the body changes the variable. A
  // nullopt there makes the destructor unset it again.
  EnvVar(const char* name, std::optional<std::string> value) : name_(name), old_(env(name)) { set(value); }
  ~EnvVar() { set(old_); }
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

private:
  void set(const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name_, value->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  // Only the pointer is kept, so the name must outlive the guard.
  const char* name_;
  std::optional<std::string> old_;
};

struct DesktopCase {
  std::string_view name;
  std::optional<std::string> xdg_desktop;  // relative to the case's home
  std::optional<std::string> user_dirs_line;
  std::vector<std::string> made;  // folders that exist under home
  std::string want;               // under home; empty: an error
};

const DesktopCase desktop_cases[] = {
    {"plain home", std::nullopt, std::nullopt, {"Desktop"}, "Desktop"},
    {"user-dirs with $HOME", std::nullopt, R"(XDG_DESKTOP_DIR="$HOME/Schreibtisch")", {"Schreibtisch", "Desktop"},
     "Schreibtisch"},
    {"variable wins", "Elsewhere", R"(XDG_DESKTOP_DIR="$HOME/Schreibtisch")", {"Elsewhere", "Schreibtisch"},
     "Elsewhere"},
    {"relative user-dirs line is ignored", std::nullopt, R"(XDG_DESKTOP_DIR="Desk")", {"Desktop"}, "Desktop"},
    {"no folder is an error", std::nullopt, std::nullopt, {}, ""},
};

// The desktop's cases serve the Downloads folder too, with its variable and fallback in place of the desktop's;
// a file holding both lines gives each folder its own.
struct FolderKind {
  std::expected<fs::path, std::string> (*find)();
  std::string key;
  std::string fallback;
  std::string label;
};

// For Downloads, "Desktop" becomes "Downloads" and XDG_DESKTOP_DIR becomes XDG_DOWNLOAD_DIR. The
// search resumes behind the inserted text: the desktop kind replaces each word with itself and
// would otherwise loop forever.
std::string for_kind(std::string text, const FolderKind& kind) {
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"XDG_DESKTOP_DIR", kind.key}, {"Desktop", kind.fallback}}) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
  }
  return text;
}

TEST(UserFolders, Table) {
  const FolderKind kinds[] = {{desktop_dir, "XDG_DESKTOP_DIR", "Desktop", "desktop"},
                              {downloads_dir, "XDG_DOWNLOAD_DIR", "Downloads", "Downloads"}};
  for (const auto& kind : kinds) {
    for (const auto& c : desktop_cases) {
      SCOPED_TRACE(kind.label + ": " + std::string(c.name));
      const fs::path home = fs::path(::testing::TempDir()) / "desktop_dir_home";
      // Folders of an earlier row must go, or the last row would find a leftover Desktop and get
      // no error.
      fs::remove_all(home);
      fs::create_directories(home / ".config");
      for (const auto& folder : c.made) {
        fs::create_directories(home / for_kind(folder, kind));
      }
      if (c.user_dirs_line) {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the lookup reads it.
        std::ofstream(home / ".config" / "user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                          << R"(XDG_MUSIC_DIR="$HOME/Musik")" << "\n"
                                                          << for_kind(*c.user_dirs_line, kind) << "\n";
      }
      EnvVar home_var("HOME", home.string());
      // Keeps a setting of the machine running the test from leading the lookup away from
      // home/.config.
      EnvVar config_var("XDG_CONFIG_HOME", std::nullopt);
      // The other folder's variable points at home, which exists, so a lookup that reads the wrong
      // variable returns home and fails the comparison.
      EnvVar other_var(kind.key == "XDG_DESKTOP_DIR" ? "XDG_DOWNLOAD_DIR" : "XDG_DESKTOP_DIR", home.string());
      EnvVar own_var(kind.key.c_str(),
                     c.xdg_desktop ? std::optional<std::string>((home / *c.xdg_desktop).string()) : std::nullopt);
      const auto found = kind.find();
      if (c.want.empty()) {
        EXPECT_EQ(found.error(),
                  "the " + kind.label + " folder '" + (home / kind.fallback).string() + "' does not exist");
      } else {
        EXPECT_EQ(found.value(), home / for_kind(c.want, kind));
      }
    }
  }
}

}  // namespace
}  // namespace kestrune::platform
