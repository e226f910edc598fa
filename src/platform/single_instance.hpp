// One running instance per user: the first start listens on a Unix socket in the user's runtime folder; a later
// start connects, hands over its arguments and working folder, and exits.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kestrune::platform {

class SingleInstance {
public:
  struct HandedOver {};
  using Claim = std::variant<SingleInstance, HandedOver>;

  // The socket "<identifier>.sock" in the runtime folder (created 0700 when it is our /tmp fallback).
  static std::expected<std::filesystem::path, std::string> socket_path(std::string_view identifier);
  // Hands `message` to a running first instance, or becomes the first instance when none listens.
  static std::expected<Claim, std::string> claim(const std::filesystem::path& socket, std::string_view message);

  SingleInstance(SingleInstance&& other) noexcept;
  SingleInstance& operator=(SingleInstance&&) = delete;
  ~SingleInstance();

  // The listening socket, readable when a later start waits to hand over.
  int fd() const { return fd_; }
  // Takes one waiting hand-over and returns its message; nullopt when none was waiting or it broke off.
  std::optional<std::string> accept_one() const;

private:
  SingleInstance(int fd, std::filesystem::path socket) : fd_(fd), socket_(std::move(socket)) {}

  int fd_;
  std::filesystem::path socket_;
};

}  // namespace kestrune::platform
