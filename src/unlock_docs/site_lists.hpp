// The finder's three built-in site lists, matched with host_matches: documentation platforms (pages there may
// belong to any project), blogs (admitted only from a well-scored link) and third-party data providers, whose
// pages are never fetched and never added by a review.
#pragma once

#include <array>
#include <string_view>

namespace kestrune::unlock_docs {

// Hosted documentation services, static-site hosting and an online document editor.
inline constexpr std::array<std::string_view, 7> documentation_platforms{
    "gitbook.io", "gitbook.com", "readthedocs.io", "notion.site", "github.io", "netlify.app", "docs.google.com"};

inline constexpr std::array<std::string_view, 5> blog_hosts{"medium.com", "substack.com", "mirror.xyz",
                                                            "hashnode.dev", "ghost.io"};

// Crypto data, research, unlock and ICO sites (13), exchanges (4), social, chat and video (11), code hosting
// (1), app stores (2), block explorers (3).
inline constexpr std::array<std::string_view, 34> data_provider_hosts{
    "coingecko.com", "coinmarketcap.com", "messari.io", "tokenunlocks.app", "token.unlocks.app", "cryptorank.io",
    "defillama.com", "dropstab.com", "icodrops.com", "coincarp.com", "tokenterminal.com", "rootdata.com",
    "cryptototem.com", "kraken.com", "coinbase.com", "upbit.com", "bithumb.com", "twitter.com", "x.com",
    "t.me", "telegram.org", "discord.gg", "discord.com", "reddit.com", "youtube.com", "facebook.com",
    "linkedin.com", "instagram.com", "github.com", "apps.apple.com", "play.google.com", "etherscan.io",
    "bscscan.com", "solscan.io"};

bool is_documentation_platform(std::string_view host);
bool is_blog(std::string_view host);
bool is_data_provider(std::string_view host);

}  // namespace kestrune::unlock_docs
