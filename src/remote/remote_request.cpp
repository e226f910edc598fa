/*
 * Carries one browser request from its text to its reply frame. read_remote_call splits the text
 * into a RemoteCall, whose members the session moves into a RequestHandOver; remote_request then
 * awaits the dispatcher and sends what reply_frame builds.
 */
#include "remote/remote_request.hpp"

#include <memory>
#include <utility>

#include <boost/json/parse.hpp>
#include <fmt/format.h>

#include "types/json_write.hpp"

namespace kestrune::remote {

std::optional<RemoteCall> read_remote_call(std::string_view text) {
  boost::system::error_code ec;
  auto message = boost::json::parse(text, ec);
  if (ec) {
    return std::nullopt;
  }
  RemoteCall call;
  if (auto* object = message.if_object()) {
    if (auto* id = object->if_contains("id")) {
      call.id = std::move(*id);
    }
    // A "cmd" that is not a string leaves the name empty instead of failing the read, so the
    // request still reaches the dispatcher and its id still gets an answer.
    if (auto* cmd = object->if_contains("cmd"); cmd && cmd->is_string()) {
      call.cmd = std::string(cmd->get_string());
    }
    if (auto* args = object->if_contains("args")) {
      call.args = std::move(*args);
    }
  }
  return call;
}

std::string reply_text(const boost::json::value& id, const Outcome& outcome) {
  boost::json::object reply{{"id", id}, {"ok", outcome.has_value()}};
  if (outcome) {
    reply.emplace("value", *outcome);
  } else {
    reply.emplace("error", outcome.error());
  }
  return types::write_json(reply);
}

net::WsFrame reply_frame(const boost::json::value& id, RemoteReply reply) {
  if (const auto* outcome = std::get_if<Outcome>(&reply)) {
    return net::WsFrame::text(reply_text(id, *outcome));
  }
  static const auto closing = std::make_shared<const std::string>("}");
  auto frame = net::WsFrame::text_slices(std::move(std::get<types::SharedText>(reply)));
  // Written by hand in the key order write_json would give: id 7 around the slices of [1,2] makes
  // {"id":7,"ok":true,"value":[1,2]}.
  frame.payload = R"({"id":)" + types::write_json(id) + R"(,"ok":true,"value":)";
  frame.slices.add(closing, *closing);
  return frame;
}

boost::asio::awaitable<void> remote_request(RequestHandOver request) {
  if (request.after) {
    (void)co_await request.after->join();  // only its end matters: it answers on its own
    request.after.reset();                 // so the requests before it are let go as they end
  }
  // The name and arguments are moved out, but the id stays for the reply, and `request` keeps the
  // session's registry alive across the await.
  RemoteReply reply =
      co_await remote_dispatch(*request.commands, *request.session, std::move(request.cmd), std::move(request.args));
  // A session that has ended closed its channel: the reply is dropped.
  net::WsFrame frame = reply_frame(request.id, std::move(reply));
  (void)co_await request.replies.send(std::move(frame));
}

}  // namespace kestrune::remote
