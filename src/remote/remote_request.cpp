#include "remote/remote_request.hpp"

#include <memory>
#include <utility>

#include <boost/json/parse.hpp>
#include <fmt/format.h>

#include "hub/hub.hpp"
#include "types/json_write.hpp"

namespace kestrune::remote {
namespace {

Outcome set_view(const RequestHandOver& request) {
  if (!request.hub) {
    return std::unexpected(dispatch::state_not_managed_text("h", "set_view"));
  }
  const auto* args = request.args.if_object();
  const auto* view = args ? args->if_contains("view") : nullptr;
  std::optional<types::ViewSub> wanted;
  if (view && !view->is_null()) {
    auto read = types::ViewSub::from_value_ref(*view);
    if (!read) {
      return std::unexpected(fmt::format("bad view: {}", read.error()));
    }
    wanted = std::move(*read);
  }
  if (auto set = request.views->set(*request.hub, request.client_id, std::move(wanted)); !set) {
    return std::unexpected(std::move(set.error()));
  }
  return boost::json::value(nullptr);
}

}  // namespace

std::expected<void, std::string> SessionViews::set(hub::Hub& hub, const std::string& client,
                                                   std::optional<types::ViewSub> view) {
  const std::lock_guard lock(mutex_);
  if (ended_) {
    return {};
  }
  return hub.set_view(client, std::move(view));
}

void SessionViews::end(hub::Hub* hub, const std::string& client) {
  const std::lock_guard lock(mutex_);
  ended_ = true;
  if (hub) {
    (void)hub->set_view(client, std::nullopt);
  }
}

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
  frame.payload = R"({"id":)" + types::write_json(id) + R"(,"ok":true,"value":)";
  frame.slices.add(closing, *closing);
  return frame;
}

bool runs_in_sent_order(std::string_view cmd) {
  return cmd == "kv_get" || cmd == "kv_set" || cmd == "kv_del" || cmd == "kv_list";
}

boost::asio::awaitable<void> remote_request(RequestHandOver request) {
  if (request.after) {
    (void)co_await request.after->join();  // only its end matters: it answers on its own
    request.after.reset();                 // so the requests before it are let go as they end
  }
  RemoteReply reply;
  if (request.cmd == "set_view") {
    reply = set_view(request);
  } else {
    reply = co_await remote_dispatch(*request.commands, std::move(request.cmd), std::move(request.args));
  }
  // A session that has ended closed its channel: the reply is dropped.
  net::WsFrame frame = reply_frame(request.id, std::move(reply));
  (void)co_await request.replies.send(std::move(frame));
}

}  // namespace kestrune::remote
