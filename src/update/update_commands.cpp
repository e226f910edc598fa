/*
 * Looks for a newer release and later installs it, in two coroutines joined by the pending slot:
 * the check stores the release it finds and the install takes it from there, so an install with
 * nothing stored ends in an error. Each asks the shell for an updater of its own. While the
 * package downloads, two callbacks send progress to the web view, and a successful install ends in
 * a restart.
 */
#include "update/update_commands.hpp"

#include <boost/json/value.hpp>
#include <fmt/format.h>

#include "log/log.hpp"
#include "types/json_write.hpp"

namespace kestrune::update {
namespace {

constexpr std::string_view log_target = "kbw_lib::update";

}  // namespace

boost::asio::awaitable<std::expected<boost::json::object, std::string>> check_for_update(UpdateShell& shell,
                                                                                         Pending& pending) {
  // Copied because the text is used again after the wait for the check, when the shell's view may
  // no longer hold.
  const std::string current(shell.current_version());
  auto updater = shell.obtain_updater();
  if (!updater) {
    co_return std::unexpected(std::move(updater.error()));
  }
  auto found = co_await (*updater)->check();
  if (!found) {
    co_return std::unexpected(fmt::format("could not check for updates: {}", found.error()));
  }
  if (!*found) {
    log::info(log_target, "update: {} is the newest", current);
    co_return boost::json::object{{"available", false}, {"current", current}};
  }
  auto& release = **found;
  log::info(log_target, "update: {} is out (this is {})", release.version, current);
  // Built before the store below, which moves the release and its texts away; missing notes become
  // null.
  boost::json::object answer{{"available", true},
                             {"version", release.version},
                             {"current", current},
                             {"notes", release.notes ? boost::json::value(*release.notes) : boost::json::value()}};
  pending.store(std::move(release));
  co_return answer;
}

boost::asio::awaitable<std::expected<void, std::string>> install_update(UpdateShell& shell, Pending& pending) {
  auto release = pending.take();
  if (!release) {
    co_return std::unexpected(std::string("check for an update first"));
  }
  log::info(log_target, "update: downloading {}", release->version);
  std::expected<void, std::string> installed;
  if (auto updater = shell.obtain_updater(); !updater) {
    installed = std::unexpected(std::move(updater.error()));
  } else {
    // Parts arrive one after another, so the count needs no lock; it belongs to this install alone.
    auto got = std::make_shared<std::uint64_t>(0);
    // The pointer is captured by value, so copies of this callback add to one count: parts of 100
    // and 50 bytes send "got" 100, then 150. The total is null when the size is unknown.
    PartReceived on_part = [&shell, got](std::size_t part_bytes, std::optional<std::uint64_t> total_bytes) {
      *got += part_bytes;
      shell.emit_to_web_view(std::string(progress_event),
                             types::write_json(boost::json::object{
                                 {"got", *got}, {"total", total_bytes ? boost::json::value(*total_bytes) : nullptr}}));
    };
    // This event precedes the signature check, so the install can still fail after it.
    DownloadFinished on_finished = [&shell] {
      shell.emit_to_web_view(std::string(progress_event), types::write_json(boost::json::object{{"done", true}}));
    };
    // Named and moved: g++ 12 mishandles temporaries built inside a co_await expression.
    installed =
        co_await (*updater)->download_and_install(std::move(*release), std::move(on_part), std::move(on_finished));
  }
  // A missing updater and a failed download meet here and get the same prefix; the check passes
  // the updater's error on unchanged.
  if (!installed) {
    log::warn(log_target, "update: failed: {}", installed.error());
    co_return std::unexpected(fmt::format("the update could not be installed: {}", installed.error()));
  }
  log::info(log_target, "update: installed, restarting");
  shell.restart();
  co_return std::expected<void, std::string>{};
}

}  // namespace kestrune::update
