// The remote road's request reader on a browser's message, then the reply built around what it read: the
// reply, success or failure, is always one JSON object that echoes the request's id.
#include <boost/json/parse.hpp>

#include "fuzz/fuzz_input.hpp"
#include "remote/remote_request.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrune;
  const auto call = remote::read_remote_call(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!call) {
    return 0;
  }
  for (const auto& outcome : {remote::Outcome(call->args), remote::Outcome(std::unexpected(call->cmd))}) {
    boost::system::error_code error;
    const auto reply = boost::json::parse(remote::reply_text(call->id, outcome), error);
    if (error || !reply.is_object() || !reply.as_object().contains("id") || !reply.as_object().contains("ok")) {
      __builtin_trap();
    }
  }
  return 0;
}
