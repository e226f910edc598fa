#include "platform/folders.hpp"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kestrune::platform {
namespace {

namespace fs = std::filesystem;

// Sets or clears one variable for a case and puts back what was there.
class EnvVar {
public:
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

TEST(DesktopDir, Table) {
  for (const auto& c : desktop_cases) {
    SCOPED_TRACE(c.name);
    const fs::path home = fs::path(::testing::TempDir()) / "desktop_dir_home";
    fs::remove_all(home);
    fs::create_directories(home / ".config");
    for (const auto& folder : c.made) {
      fs::create_directories(home / folder);
    }
    if (c.user_dirs_line) {
      std::ofstream(home / ".config" / "user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                        << *c.user_dirs_line << "\n";
    }
    EnvVar home_var("HOME", home.string());
    EnvVar config_var("XDG_CONFIG_HOME", std::nullopt);
    EnvVar desktop_var("XDG_DESKTOP_DIR",
                       c.xdg_desktop ? std::optional<std::string>((home / *c.xdg_desktop).string()) : std::nullopt);
    const auto found = desktop_dir();
    if (c.want.empty()) {
      EXPECT_EQ(found.error(), "the desktop folder '" + (home / "Desktop").string() + "' does not exist");
    } else {
      EXPECT_EQ(found.value(), home / c.want);
    }
  }
}

}  // namespace
}  // namespace kestrune::platform
