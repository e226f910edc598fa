// The news settings read from outside (sent by feeds_news_set, stored under "feeds_news"), tidied as the
// command stores them: a record that reads must read back the same from both of its written forms.
#include "fuzz/fuzz_input.hpp"
#include "news/news_cfg.hpp"
#include "news/news_commands.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrune::news;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto cfg = NewsCfg::read_json(text)) {
    const auto tidy = tidy_news_cfg(*cfg, NewsCfg{});
    if (NewsCfg::read_json(tidy.to_json()) != tidy || NewsCfg::from_value(tidy.to_value()) != tidy) {
      __builtin_trap();
    }
  }
  return 0;
}
