/*
 * Judges addresses, hosts and robots texts by plain string comparison, without shared mutable
 * state. link_score and token_link_bonus give separate points for a link, and is_project_link
 * decides whether it belongs to the coin, comparing the link's site_key with keys that must have
 * been built the same way. robots_allows works in three steps: robots_groups parses the text, the
 * groups for this program or for "*" are chosen, and the longest matching rule decides. The parsed
 * rules are views into the robots text, so they must not outlive it.
 */
#include "unlock_docs/link_rules.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "net/ascii.hpp"
#include "net/web_url.hpp"
#include "readers/news_text.hpp"
#include "types/unicode_case.hpp"
#include "types/white_space.hpp"
#include "unlock_docs/site_lists.hpp"

namespace kestrune::unlock_docs {
namespace {

constexpr std::array<std::string_view, 14> worthless_endings{".png", ".jpg", ".jpeg", ".gif", ".svg", ".webp", ".zip",
                                                             ".mp4", ".mp3", ".css",  ".js",  ".json", ".xml", ".ico"};
constexpr std::array<std::string_view, 16> worthless_patterns{
    "login", "signin", "sign-in", "signup", "privacy", "terms-of", "/terms", "cookie", "careers", "/jobs", "mailto:",
    "javascript:", "/brand", "press-kit", "/tag/", "/author/"};
constexpr std::array<std::string_view, 5> token_words{"economics", "supply", "utility", "model", "overview"};
constexpr std::array<std::string_view, 8> documentation_words{"docs",      "documentation", "whitepaper", "white-paper",
                                                              "litepaper", "gitbook",       "/learn",     "/wiki"};
constexpr std::array<std::string_view, 5> token_segments{"token", "tokens", "the-token", "economics", "token-overview"};
// Compared with lower-cased agent names, so it has to stay in lower case.
constexpr std::string_view own_agent = "kestrune";

template <std::size_t N>
bool contains_any(std::string_view text, const std::array<std::string_view, N>& words) {
  return std::ranges::any_of(words, [&](std::string_view word) { return text.find(word) != std::string_view::npos; });
}

bool contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

struct RobotsRule {
  bool allow = false;
  std::string_view pattern;
};

struct RobotsGroup {
  std::vector<std::string> agents;
  std::vector<RobotsRule> rules;
};

// Consecutive user-agent lines share one group, and a user-agent line after some other field opens
// a new one. Lines without a colon, blank ones included, are skipped and do not separate groups.
std::vector<RobotsGroup> robots_groups(std::string_view text) {
  std::vector<RobotsGroup> groups;
  bool after_agent = false;
  // The last line needs no line break: its end is the text's size, and stepping one past it ends
  // the loop.
  for (std::size_t at = 0; at <= text.size();) {
    const auto end = std::min(text.find('\n', at), text.size());
    auto line = text.substr(at, end - at);
    at = end + 1;
    if (line.ends_with('\r')) {
      line.remove_suffix(1);
    }
    line = line.substr(0, line.find('#'));
    line = types::trim_white_space(line);
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) {
      continue;
    }
    const auto key = net::lower_ascii(types::trim_white_space(line.substr(0, colon)));
    const auto value = types::trim_white_space(line.substr(colon + 1));
    if (key == "user-agent") {
      if (!after_agent || groups.empty()) {
        groups.emplace_back();
      }
      groups.back().agents.push_back(types::unicode_lower(value));
      after_agent = true;
      continue;
    }
    // Fields that are not used here, such as a sitemap, also end the run of agent lines.
    after_agent = false;
    // An empty value restricts nothing and makes no rule. Rules before the first user-agent line
    // belong to no group and are dropped.
    if ((key == "allow" || key == "disallow") && !value.empty() && !groups.empty()) {
      groups.back().rules.push_back({key == "allow", value});
    }
  }
  return groups;
}

// Where the pattern's match against the path ends, when it matches.
std::optional<std::size_t> match_end(std::string_view pattern, std::string_view path) {
  std::size_t piece_start = 0;
  std::size_t at = 0;
  for (bool first = true;; first = false) {
    const auto star = pattern.find('*', piece_start);
    const auto piece = pattern.substr(piece_start, star == std::string_view::npos ? star : star - piece_start);
    if (first) {
      if (!path.starts_with(piece)) {
        return std::nullopt;
      }
      at = piece.size();
    } else {
      const auto found = path.find(piece, at);
      if (found == std::string_view::npos) {
        return std::nullopt;
      }
      at = found + piece.size();
    }
    if (star == std::string_view::npos) {
      return at;
    }
    piece_start = star + 1;
  }
}

bool rule_matches(std::string_view pattern, std::string_view path) {
  const bool anchored = pattern.ends_with('$');
  while (pattern.ends_with('$')) {
    pattern.remove_suffix(1);
  }
  const auto end = match_end(pattern, path);
  if (!end) {
    return false;
  }
  // "/x$" fits "/x", where the match ends at 2 of 2, but not "/xy", where it ends at 2 of 3. A
  // star before the "$" covers the rest of the path, yet match_end stops at the star's empty last
  // piece: "/a*$" on "/abc" returns 2 of 4 and is accepted by the last condition.
  return !anchored || *end == path.size() || (!pattern.empty() && pattern.ends_with('*'));
}

// Length used to rank rules: a closing "$" does not count, a star does.
std::size_t stripped_length(std::string_view pattern) {
  while (pattern.ends_with('$')) {
    pattern.remove_suffix(1);
  }
  return pattern.size();
}

}  // namespace

int link_score(std::string_view address, std::string_view text) {
  const auto u = types::unicode_lower(address);
  // The query and fragment are cut off for the ending test, so that an image address followed by
  // "?" and a size is still recognised.
  const auto bare = std::string_view(u).substr(0, u.find_first_of("?#"));
  if (std::ranges::any_of(worthless_endings, [&](std::string_view ending) { return bare.ends_with(ending); })) {
    return 0;
  }
  // From here on address and anchor text are tested together, so a word such as "login" in either
  // of them rules the link out.
  const auto c = u + " " + types::unicode_lower(text);
  if (contains_any(c, worthless_patterns)) {
    return 0;
  }
  int score = 0;
  // Each line adds its points once, however many of its words occur. A path "/docs/tokenomics"
  // with the text "Token supply" gets 12 for "tokenomic", 6 for "token" with "supply" and 5 for
  // "docs", 23 in all.
  score += contains(c, "tokenomic") ? 12 : 0;
  score += contains(c, "vesting") || contains(c, "/vest") ? 10 : 0;
  score += contains(c, "unlock") || contains(c, "release schedule") || contains(c, "emission schedule") ? 8 : 0;
  score += contains(c, "allocation") || contains(c, "distribution") ? 6 : 0;
  score += contains(c, "token") && contains_any(c, token_words) ? 6 : 0;
  const bool documentation = contains_any(c, documentation_words);
  score += documentation ? 5 : 0;
  // "token" alone is weak evidence: it earns 2 points when nothing else scored, and is not added
  // to other points.
  if (!documentation && score == 0) {
    return contains(c, "token") ? 2 : 0;
  }
  return score;
}

int token_link_bonus(std::string_view address, std::string_view text, std::string_view coin) {
  const auto t = types::unicode_lower(text);
  const auto needle = "$" + types::unicode_lower(coin);
  std::size_t start = 0;
  // Splits the text into words of ASCII letters, digits and "$", and compares whole words: for the
  // coin ABC, "Buy $ABC now" matches and "$ABCD" does not. The extra step at the text's size
  // closes the last word.
  for (std::size_t at = 0; at <= t.size(); ++at) {
    const bool cut = at == t.size() || !(net::is_ascii_alnum(t[at]) || t[at] == '$');
    if (cut) {
      if (std::string_view(t).substr(start, at - start) == needle) {
        return 8;
      }
      start = at + 1;
    }
  }
  const auto parsed = net::parse_web_url(address);
  // An address that does not parse leaves an empty path, which has no token segment. Segments must
  // match whole, so "/token/" counts and "/tokens-list" does not.
  const auto path = parsed ? types::unicode_lower(parsed->path) : std::string();
  std::size_t segment_start = 0;
  for (std::size_t at = 0; at <= path.size(); ++at) {
    if (at == path.size() || path[at] == '/') {
      const auto segment = std::string_view(path).substr(segment_start, at - segment_start);
      if (std::ranges::find(token_segments, segment) != token_segments.end()) {
        return 8;
      }
      segment_start = at + 1;
    }
  }
  return 0;
}

std::string site_key(std::string_view host) {
  while (host.starts_with("www.")) {
    host.remove_prefix(4);
  }
  const auto lower = types::unicode_lower(host);
  std::vector<std::string_view> parts;
  for (std::size_t at = 0;;) {
    const auto dot = lower.find('.', at);
    parts.push_back(std::string_view(lower).substr(at, dot == std::string::npos ? dot : dot - at));
    if (dot == std::string::npos) {
      break;
    }
    at = dot + 1;
  }
  if (parts.size() <= 2) {
    return lower;
  }
  // The labels "docs", "example", "io" keep two, because "example" has 7 letters; "docs",
  // "example", "co", "uk" keep three, because "co" is shorter than 4 and "uk" has two letters.
  const std::size_t keep = parts.back().size() == 2 && parts[parts.size() - 2].size() < 4 ? 3 : 2;
  std::string out;
  for (std::size_t index = parts.size() - keep; index < parts.size(); ++index) {
    if (!out.empty()) {
      out += '.';
    }
    out += parts[index];
  }
  return out;
}

bool host_matches(std::string_view host, std::string_view domain) {
  // The dot test keeps a domain from matching the tail of a longer label. For host "a.b.c" and
  // domain "b.c" it looks at index 5 - 3 - 1 = 1, and the size test before it keeps that index in
  // range. Case is not folded here, so both sides must use the same case.
  return host == domain ||
         (host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.');
}

bool is_project_link(std::string_view address, const std::set<std::string, std::less<>>& site_keys,
                     std::string_view coin, std::string_view name) {
  const auto parsed = net::parse_web_url(address);
  if (!parsed) {
    return false;
  }
  const auto host = types::unicode_lower(parsed->host);
  const auto path = types::unicode_lower(parsed->path);
  // The part after the last slash; a path without a slash is taken whole, and one ending in a
  // slash gives an empty part, which names nothing.
  const auto last = std::string_view(path).substr(path.rfind('/') + 1);
  // Tested before everything else, so an audit is refused even on the project's own site.
  if (contains(path, "audit")) {
    return false;
  }
  const auto ticker = types::unicode_lower(coin);
  std::string bare_name;
  for (const char c : types::unicode_lower(name)) {
    if (net::is_ascii_alnum(c)) {
      bare_name += c;
    }
  }
  // Short names would turn up in unrelated file names by chance, hence the minimum of 3 bytes for
  // the ticker and 4 letters or digits for the name. A name "Foo Bar 2" is compared as "foobar2".
  const bool names_it = (coin.size() > 2 && contains(last, ticker)) || (bare_name.size() >= 4 && contains(last, bare_name));
  if (site_keys.contains(site_key(host))) {
    return true;
  }
  return names_it || is_documentation_platform(host);
}

bool robots_allows(std::string_view robots_text, std::string_view path) {
  const auto groups = robots_groups(robots_text);
  // Several groups may name the same agent; their rules are joined into one list.
  const auto chosen = [&](auto agent_fits) {
    std::vector<RobotsRule> rules;
    for (const auto& group : groups) {
      if (std::ranges::any_of(group.agents, agent_fits)) {
        rules.insert(rules.end(), group.rules.begin(), group.rules.end());
      }
    }
    return rules;
  };
  const auto ours = [](const std::string& agent) { return agent.find(own_agent) != std::string::npos; };
  // A group that names this program replaces the "*" groups entirely, even when it holds no rules,
  // in which case the path is allowed.
  auto rules = std::ranges::any_of(groups, [&](const RobotsGroup& group) { return std::ranges::any_of(group.agents, ours); })
                   ? chosen(ours)
                   : chosen([](const std::string& agent) { return agent == "*"; });
  const RobotsRule* winner = nullptr;
  for (const auto& rule : rules) {
    if (!rule_matches(rule.pattern, path)) {
      continue;
    }
    // The longer pattern wins and allow wins a tie, whatever the order in the file. With "/docs"
    // disallowed (5) and "/docs/public" allowed (12), a path below "/docs/public" may be fetched.
    if (winner == nullptr || stripped_length(rule.pattern) > stripped_length(winner->pattern) ||
        (stripped_length(rule.pattern) == stripped_length(winner->pattern) && rule.allow && !winner->allow)) {
      winner = &rule;
    }
  }
  // Without a matching rule the path is allowed, which also covers an empty robots text.
  return winner == nullptr || winner->allow;
}

}  // namespace kestrune::unlock_docs
