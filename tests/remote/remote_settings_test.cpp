/*
 * Checks how stored settings text becomes settings and how settings become text again. The first
 * test feeds broken or partial JSON to the reader and expects a default for each bad member while
 * good ones survive, along with the problem text reported for the same input. The second writes
 * settings out, compares the exact text, and reads that text back to the same value.
 */
#include "remote/remote_settings.hpp"

#include <gtest/gtest.h>

#include "remote/access_code.hpp"

namespace kestrune::remote {
namespace {

// Has the shortest length the cases show being kept: 24 characters survive, while the 23 of
// "short_token" are replaced.
const std::string kept_token(24, 'k');

TEST(ReadStoredSettings, EachMemberFallsBackOnItsOwn) {
  struct Case {
    std::string_view name;
    std::optional<std::string_view> stored;
    bool enabled;
    std::uint16_t port;
    bool tailscale_only;
    bool token_kept;
    std::optional<std::string_view> problem;
  };
  // A refused port falls back to 8787 and is not clamped: 1024 and 65535 are kept, 80 and 70000
  // are not. Types are strict too, so 9000.0, "9000" and a flag given as 1 all count as bad. In
  // "flags_as_numbers" port 9001 still holds beside two bad flags. Absent text gets a fresh code
  // too, but reports no problem.
  const Case cases[] = {
      {"absent", std::nullopt, false, 8787, false, false, std::nullopt},
      {"not_json", "{enabled", false, 8787, false, false, "not JSON"},
      {"not_an_object", "[true, 9000]", false, 8787, false, false, "not an object"},
      {"all_good", R"({"enabled":true,"port":9000,"tailscale_only":true,"token":"kkkkkkkkkkkkkkkkkkkkkkkk"})", true,
       9000, true, true, std::nullopt},
      {"lowest_port", R"({"port":1024})", false, 1024, false, false, "no usable access code"},
      {"highest_port", R"({"port":65535})", false, 65535, false, false, "no usable access code"},
      {"privileged_port", R"({"port":80})", false, 8787, false, false, "no usable access code"},
      {"port_too_big", R"({"port":70000})", false, 8787, false, false, "no usable access code"},
      {"port_as_text", R"({"port":"9000"})", false, 8787, false, false, "no usable access code"},
      {"port_as_float", R"({"port":9000.0})", false, 8787, false, false, "no usable access code"},
      {"negative_port", R"({"port":-9000})", false, 8787, false, false, "no usable access code"},
      {"flags_as_numbers", R"({"enabled":1,"tailscale_only":1,"port":9001})", false, 9001, false, false,
       "no usable access code"},
      {"short_token", R"({"token":"kkkkkkkkkkkkkkkkkkkkkkk"})", false, 8787, false, false, "no usable access code"},
      {"token_not_text", R"({"token":123456789012345678901234})", false, 8787, false, false,
       "no usable access code"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto settings = read_stored_settings(c.stored);
    EXPECT_EQ(stored_code_problem(c.stored), c.problem);
    EXPECT_EQ(settings.enabled, c.enabled);
    EXPECT_EQ(settings.port, c.port);
    EXPECT_EQ(settings.tailscale_only, c.tailscale_only);
    if (c.token_kept) {
      EXPECT_EQ(settings.token, kept_token);
    } else {
      EXPECT_EQ(settings.token.size(), access_code_length);  // a fresh code, never the short one
      EXPECT_NE(settings.token, std::string(23, 'k'));
    }
  }
}

TEST(StoredSettingsText, MembersInKeyOrderAndReadBackUnchanged) {
  // The quote inside the token makes the writer escape it; without the escape the text would no
  // longer parse back.
  const RemoteSettings settings{.enabled = true, .port = 9100, .token = kept_token + "\"x", .tailscale_only = true};
  const auto text = stored_settings_text(settings);
  EXPECT_EQ(text, R"({"enabled":true,"port":9100,"tailscale_only":true,"token":"kkkkkkkkkkkkkkkkkkkkkkkk\"x"})");
  EXPECT_EQ(read_stored_settings(text), settings);
}

}  // namespace
}  // namespace kestrune::remote
