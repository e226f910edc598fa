#include <fmt/core.h>

int main() {
  fmt::print("kestrune {}\n", KESTRUNE_VERSION);
  return 0;
}
