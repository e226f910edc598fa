// The page's small commands through the real command table.
#include "commands/page_commands.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "app/commands/command_table.hpp"
#include "support/command_harness.hpp"

namespace kestrune::commands {
namespace {

using kestrune::testing::CommandHarness;
using kestrune::testing::reply_text;

// The real table is used, so command names, argument keys and error texts are checked as the page
// meets them. GoogleTest builds the fixture anew for each test, so the launcher's list of opened
// links starts empty.
class PageCommands : public ::testing::Test {
protected:
  CommandHarness harness{app::command_table()};
};

TEST_F(PageCommands, OpenUrlRefusesAnythingButWebLinks) {
  const std::string_view refused[] = {
      "HTTPS://x", "Http://x", "ftp://x", "/etc/passwd", "file:///etc/passwd", "", "https:/x", " https://x",
      "http://a\nb",    // a line break could start a second line in whatever reads the link
      "https://a\tb",   // control byte
      "https://a\x7f",  // DEL
      std::string_view("https://a\0b", 11),
  };
  for (auto url : refused) {
    SCOPED_TRACE(url);
    EXPECT_EQ(reply_text(harness.call("open_url", boost::json::value{{"url", url}})),
              "error: only web links can be opened");
  }
  // The error reply is not enough: this shows that none of the refused texts reached the launcher.
  EXPECT_TRUE(harness.launcher().opened().empty());
}

TEST_F(PageCommands, OpenUrlHandsTheLinkOverAsOneArgument) {
  const std::string links[] = {"http://", "https://example.com/a b?c=1&d=$(rm -rf ~);e='f'|g",
                               "https://xn--bcher-kva.example/\xc3\xa4"};
  for (const auto& url : links) {
    SCOPED_TRACE(url);
    EXPECT_EQ(reply_text(harness.call("open_url", boost::json::value{{"url", url}})), "null");
  }
  EXPECT_EQ(harness.launcher().opened(), std::vector<std::string>(std::begin(links), std::end(links)));
}

TEST_F(PageCommands, OpenUrlPassesTheLaunchersError) {
  harness.launcher().fail_with("cannot start xdg-open: No such file or directory");
  EXPECT_EQ(reply_text(harness.call("open_url", boost::json::value{{"url", "https://x"}})),
            "error: cannot start xdg-open: No such file or directory");
  EXPECT_EQ(reply_text(harness.call("open_url", boost::json::object{})),
            "error: invalid args `url` for command `open_url`: command open_url missing required key url");
}

TEST_F(PageCommands, LogJsWritesOneLineToStandardError) {
  ::testing::internal::CaptureStderr();
  // The full captured text is compared, so a second line or a missing line end would fail.
  auto reply = harness.call("log_js", boost::json::value{{"level", "warn"}, {"msg", "hello"}});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[js:warn] hello\n");
  EXPECT_EQ(reply_text(reply), "null");
  // Line breaks are written escaped, so a page (or a browser on the network) cannot forge a line.
  ::testing::internal::CaptureStderr();
  (void)harness.call("log_js", boost::json::value{{"level", "warn\r\n[js:error]"}, {"msg", "a\nb\r\nc"}});
  // Each CR and LF turns into a backslash and a letter, in the level as well as in the message,
  // leaving the final line end as the only real one.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[js:warn\\r\\n[js:error]] a\\nb\\r\\nc\n");
  EXPECT_EQ(reply_text(harness.call("log_js", boost::json::value{{"level", "warn"}})),
            "error: invalid args `msg` for command `log_js`: command log_js missing required key msg");
}

// The arguments are decoded before the body refuses, so a missing key is reported by name and not
// as "debug only".
TEST_F(PageCommands, DebugSavePngAlwaysRefuses) {
  EXPECT_EQ(reply_text(harness.call("debug_save_png", boost::json::value{{"name", "a.png"}, {"b64", "AAAA"}})),
            "error: debug only");
  EXPECT_EQ(reply_text(harness.call("debug_save_png", boost::json::value{{"b64", "AAAA"}})),
            "error: invalid args `name` for command `debug_save_png`: command debug_save_png missing required key "
            "name");
  EXPECT_EQ(reply_text(harness.call("debug_save_png", boost::json::value{{"name", "a.png"}})),
            "error: invalid args `b64` for command `debug_save_png`: command debug_save_png missing required key "
            "b64");
}

}  // namespace
}  // namespace kestrune::commands
