// The tool-job rows of the command table: arguments the page (or a hostile client) gets wrong end in the
// decoder's or the body's error, whatever their size.
#include "app/commands/command_table.hpp"

#include <gtest/gtest.h>

#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "net/runtime/task_executor.hpp"
#include "support/command_harness.hpp"
#include "tools/jobs.hpp"

namespace kestrune::app {
namespace {

using testing::CommandHarness;
using testing::reply_text;

TEST(ToolJobCommands, BadArgumentsAreRefused) {
  boost::asio::io_context idle;  // bodies are never started: every call here fails first
  CommandHarness harness{command_table()};
  // The arguments are well formed, so the missing state alone ends this call. It has to come
  // before manage() below, after which this error can no longer be seen.
  EXPECT_EQ(reply_text(harness.call("tool_job_get", boost::json::parse(R"({"jobId":"s_1"})"))),
            "error: state not managed for field `jobs` on command `tool_job_get`. You must call `.manage()` before "
            "using this command");
  // The jobs get the executor of a context that is never run, so work posted to it would stay
  // queued.
  harness.states().manage(tools::Jobs::create({.executor = net::as_task_executor(idle.get_executor())}));

  // 1 << 20 is 1,048,576 characters, a megabyte of text in one argument.
  const std::string huge_id(1 << 20, 'x');
  // Each entry is valid text, so the list passes the decoder and the refusal comes from the limit:
  // 10,000 against 200.
  const std::string many_tickers = [] {
    boost::json::array tickers(10'000, boost::json::string("btc"));
    return boost::json::serialize(boost::json::object{{"tickers", std::move(tickers)}});
  }();
  struct Case {
    const char* name;
    const char* command;
    std::string payload;
    // Only the start of the reply is compared, because the reader's own reason follows the field
    // name.
    std::string starts;
  };
  // Rows expecting "invalid args" stop in the decoder; the others decode well and are refused
  // afterwards. ["Funding"] is a proper list of texts, for example, but mode names are matched by
  // case and only "funding" is known.
  const Case cases[] = {
      {"no job id", "tool_job_get", "{}", "error: invalid args `jobId` for command `tool_job_get`: "},
      {"a job id that is no text", "tool_job_get", R"({"jobId":5})", "error: invalid args `jobId`"},
      {"a negative since", "tool_job_get", R"({"jobId":"s_1","since":-1})", "error: invalid args `since`"},
      {"a wait that is no number", "tool_job_get", R"({"jobId":"s_1","wait":"10"})", "error: invalid args `wait`"},
      {"an unknown job", "tool_job_get", R"({"jobId":"s_9","wait":60})",
       "error: no job 's_9' (finished jobs are kept for 30 minutes)"},
      {"a huge job id", "tool_job_cancel", R"({"jobId":")" + huge_id + R"("})", "error: no job 'xxx"},
      {"tickers that are no list", "tool_analysis_start", R"({"tickers":"btc"})", "error: invalid args `tickers`"},
      {"a ticker that is no text", "tool_analysis_start", R"({"tickers":["btc",1]})", "error: invalid args `tickers`"},
      {"ten thousand tickers", "tool_analysis_start", many_tickers, "error: at most 200 tickers per analysis"},
      {"modes that are no list", "tool_scan_start", R"({"modes":"funding"})", "error: invalid args `modes`"},
      {"a volume that is no number", "tool_scan_start", R"({"minVolume":"5"})", "error: invalid args `minVolume`"},
      {"an unknown mode", "tool_scan_start", R"({"modes":["Funding"]})",
       "error: unknown trait 'Funding' (use funding, divergence, volume_median)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto text = reply_text(harness.call(c.command, boost::json::parse(c.payload)));
    // A failure prints at most 200 characters, so a reply that repeats the huge id cannot flood
    // the output.
    EXPECT_TRUE(text.starts_with(c.starts)) << text.substr(0, 200);
  }
}

}  // namespace
}  // namespace kestrune::app
