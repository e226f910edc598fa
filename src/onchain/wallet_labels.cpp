/*
 * Finds the label of an address and reads an exchange name and a wallet role out of label text.
 * parse_label_table builds the table that builtin_label searches in the state; wallet_label and
 * is_exchange_address ask for the user's label first and turn to the table only when there is
 * none. Roles are read from whole words and a few phrases, while names are read from the part
 * before a colon, cleaned of trailing words and mapped through the aliases.
 */
#include "onchain/wallet_labels.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include <boost/json/parse.hpp>

#include "net/ascii.hpp"
#include "onchain/exchange_aliases.hpp"

namespace kestrune::onchain {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The words are views into text, so the text must outlive them; wallet_role keeps its lower-case
// copy in a local for that reason.
template <class Keep>
std::vector<std::string_view> split_words(std::string_view text, Keep in_word) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  while (start < text.size()) {
    while (start < text.size() && !in_word(text[start])) {
      ++start;
    }
    auto end = start;
    while (end < text.size() && in_word(text[end])) {
      ++end;
    }
    if (end > start) {
      words.push_back(text.substr(start, end - start));
    }
    start = end;
  }
  return words;
}

// Gives at least one piece, even for empty text, so exchange_name may call front() without a test.
// Pieces can be empty, as in "a::b".
std::vector<std::string_view> split_colons(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    const auto colon = text.find(':', start);
    pieces.push_back(net::trim_ascii(text.substr(start, colon == std::string_view::npos ? colon : colon - start)));
    if (colon == std::string_view::npos) {
      return pieces;
    }
    start = colon + 1;
  }
}

// A trailing word that says nothing of the exchange: a running number ("14", "#3", a lone "#") or a wallet word.
bool is_trailing_noise(std::string_view word) {
  // For a word of "#" signs alone the search gives npos and the min turns that into an empty rest,
  // which all_of accepts.
  const auto digits = word.substr(std::min(word.find_first_not_of('#'), word.size()));
  if (std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) {
    return true;
  }
  const auto lower = net::lower_ascii(word);
  return lower == "hot" || lower == "cold" || lower == "wallet" || lower == "storage";
}

bool has_word(const std::vector<std::string_view>& words, std::string_view word) {
  return std::ranges::find(words, word) != words.end();
}

}  // namespace

LabelTable parse_label_table(std::string_view text) {
  boost::system::error_code error;
  const auto value = boost::json::parse(text, error);
  const auto* chains = value.if_object();
  if (error || chains == nullptr) {
    return {};
  }
  LabelTable table;
  for (const auto& chain : *chains) {
    const auto* addresses = chain.value().if_object();
    if (addresses == nullptr) {
      // One wrongly shaped entry discards the whole table, including the chains already read.
      return {};
    }
    auto& labels = table[std::string(chain.key())];
    for (const auto& entry : *addresses) {
      const auto* label = entry.value().if_string();
      if (label == nullptr) {
        return {};
      }
      labels.emplace(std::string(entry.key()), std::string(*label));
    }
  }
  return table;
}

std::optional<BuiltinLabel> builtin_label(const OnchainState& state, std::string_view chain, std::string_view address) {
  const auto& table = state.builtin_labels;
  // The id of the table that matched goes into the result, so a caller can tell a label found on
  // another chain from one on its own.
  const auto label_in = [&](const std::string& id) -> std::optional<BuiltinLabel> {
    const auto found_chain = table.find(id);
    if (found_chain == table.end()) {
      return std::nullopt;
    }
    const auto found = found_chain->second.find(std::string(address));
    if (found == found_chain->second.end()) {
      return std::nullopt;
    }
    return BuiltinLabel{id, found->second};
  };
  if (auto own = label_in(std::string(chain))) {
    return own;
  }
  // Stops before the other chains' tables, where an address of another form would have no meaning.
  if (chain == "sol" || address.size() < 2 || !address.starts_with("0x")) {
    return std::nullopt;
  }
  if (auto eth = label_in("eth")) {
    return eth;
  }
  // When several remaining chains list the address, the table's own iteration order decides which
  // label is returned.
  for (const auto& [id, labels] : table) {
    if (id == "sol" || id == "eth") {
      continue;
    }
    if (auto other = label_in(id)) {
      return other;
    }
  }
  return std::nullopt;
}

std::optional<std::string> wallet_label(const OnchainState& state, std::string_view chain, std::string_view address) {
  if (address.empty()) {
    return std::nullopt;
  }
  if (auto user = state.user_label(address)) {
    return user;
  }
  if (auto builtin = builtin_label(state, chain, address)) {
    return std::move(builtin->label);
  }
  return std::nullopt;
}

bool is_exchange_address(const OnchainState& state, std::string_view chain, std::string_view address) {
  const auto user = state.user_label(address);
  if (!user) {
    // Without a user label, being listed is enough and the role is not looked at.
    return builtin_label(state, chain, address).has_value();
  }
  const auto lower = net::lower_ascii(*user);
  if (lower.find("exchange") != std::string::npos || lower.starts_with("cex")) {
    return true;
  }
  // A user label without an exchange word still counts through its role, as "Kraken hot" does. The
  // empty role of a fee or deployer wallet does not.
  const auto role = wallet_role(*user);
  return role == "cold" || role == "hot";
}

// "Exchange: OKEx 5" splits into "Exchange" and "OKEx 5"; the first piece is dropped, the trailing
// 5 goes as noise, and "OKEx" is looked up among the aliases. In "Binance: Hot Wallet 3" the first
// piece is already the name.
std::string exchange_name(std::string_view label) {
  auto pieces = split_colons(label);
  // A label that is just "Exchange" has a single piece and keeps it, so pieces never becomes empty
  // here.
  if (pieces.size() >= 2) {
    const auto first = net::lower_ascii(pieces.front());
    if (first == "cex" || first == "exchange") {
      pieces.erase(pieces.begin());
    }
  }
  auto words = split_words(pieces.front(), [](char c) { return !is_blank(c); });
  std::string name;
  // The leading piece can be blank, as in ": Hot"; the whole label then serves as the name.
  if (words.empty()) {
    name = std::string(label);
  } else {
    // The first word is kept even if it is noise: "Hot 3" becomes "Hot", not an empty name.
    while (words.size() > 1 && is_trailing_noise(words.back())) {
      words.pop_back();
    }
    for (const auto word : words) {
      if (!name.empty()) {
        name += ' ';
      }
      name += word;
    }
  }
  const auto lower = net::lower_ascii(name);
  for (const auto& [alias, canonical] : exchange_aliases) {
    // The whole name is compared in lower case, so an alias has to be written in lower case to
    // match.
    if (lower == alias) {
      return std::string(canonical);
    }
  }
  return name;
}

std::optional<std::string> wallet_role(std::string_view label) {
  const auto lower = net::lower_ascii(label);
  const auto words = split_words(lower, net::is_ascii_alnum);
  // Whole words are compared, so "Hotbit 5" is not hot. Cold is tested first and wins in a label
  // with both words.
  if (has_word(words, "cold")) {
    return "cold";
  }
  if (has_word(words, "hot")) {
    return "hot";
  }
  // These phrases are tried before the single words below, so "deposit funder fee" is "hot" and
  // not the empty role.
  for (const auto phrase : {"deposit funder", "deposit supplier", "deposit address"}) {
    if (lower.find(phrase) != std::string::npos) {
      return "hot";
    }
  }
  for (const auto word : {"deployer", "fee", "depositor", "commerce"}) {
    if (has_word(words, word)) {
      return "";
    }
  }
  return std::nullopt;
}

}  // namespace kestrune::onchain
