// What the finder reads of a project's web site: a page's markup as title, text, score and excerpt, a robots
// file with a path, and a link's address and anchor text. Messages are parted by 0xff: page, robots, path,
// address, anchor text; the page's links are read against the address. The text has no empty line, the score stays within 0..144 and the excerpt within its cap.
#include "fuzz/fuzz_input.hpp"
#include "unlock_docs/link_rules.hpp"
#include "unlock_docs/page_links.hpp"
#include "unlock_docs/page_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrune;
  const auto messages =
      fuzz::split_messages(std::string_view(reinterpret_cast<const char*>(data), size));
  const auto part = [&](std::size_t index) { return index < messages.size() ? messages[index] : std::string_view(); };
  const auto page = unlock_docs::html_to_text(part(0));
  if (page.text.find("\n\n") != std::string::npos || page.text.starts_with('\n') || page.text.ends_with('\n')) {
    __builtin_trap();
  }
  const int score = unlock_docs::page_score(page.text);
  if (score < 0 || score > 144) {
    __builtin_trap();
  }
  if (unlock_docs::page_excerpt(page.text).size() > 4 * 30000) {
    __builtin_trap();
  }
  (void)unlock_docs::robots_allows(part(1), part(2));
  const int link = unlock_docs::link_score(part(3), part(4));
  if (link < 0 || link > 47) {
    __builtin_trap();
  }
  (void)unlock_docs::token_link_bonus(part(3), part(4), "ABC");
  (void)unlock_docs::site_key(part(3));
  (void)unlock_docs::is_project_link(part(3), {"abc.example"}, "ABC", part(4));
  if (const auto base = net::parse_web_url(part(3))) {
    for (const auto& found : unlock_docs::extract_links(part(0), *base)) {
      if (!found.address.starts_with("http") || found.address.find('#') != std::string::npos) {
        __builtin_trap();
      }
    }
  }
  return 0;
}
