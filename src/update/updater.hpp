// The four operations the update commands drive, behind interfaces so tests can stand in for the shell: obtain
// an updater, check, download and install, restart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "update/manifest.hpp"

namespace kestrune::update {

// Called after each received part of the package with its length and the package size, when the answer gave one.
using PartReceived = std::function<void(std::size_t part_bytes, std::optional<std::uint64_t> total_bytes)>;
// Called once, when the whole package is in, before its signature is checked.
using DownloadFinished = std::function<void()>;

class Updater {
public:
  virtual ~Updater() = default;
  // A release newer than this program, or none.
  virtual boost::asio::awaitable<std::expected<std::optional<Release>, std::string>> check() = 0;
  // Nothing is replaced unless the package is whole and its signature holds.
  virtual boost::asio::awaitable<std::expected<void, std::string>> download_and_install(
      Release release, PartReceived on_part, DownloadFinished on_finished) = 0;
};

// What the update commands need of the running program. Safe from any thread.
class UpdateShell {
public:
  virtual ~UpdateShell() = default;
  virtual std::string_view current_version() const = 0;
  virtual std::expected<std::unique_ptr<Updater>, std::string> obtain_updater() = 0;
  // Straight to the web view: no desktop notification, no remote client.
  virtual void emit_to_web_view(std::string event, std::string payload_json) = 0;
  // Ends the program and starts the executable it was started from; in the program it does not return.
  virtual void restart() = 0;
};

}  // namespace kestrune::update
