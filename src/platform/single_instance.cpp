/*
 * Decides by one Unix socket whether this start is the first instance. A start first tries to
 * connect: if that works it sends its message and is done, otherwise it binds the path and
 * listens. The winner's object owns both the descriptor and the socket file, and its `accept_one`
 * reads what later starts send. A message has no length or end mark; the sender's close ends it.
 */
#include "platform/single_instance.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "platform/folders.hpp"

namespace kestrune::platform {
namespace {

// Tested before each read, so the last piece of up to 4096 bytes may carry a message past it.
constexpr std::size_t max_message_bytes = 64 * 1024;

std::string last_error() { return std::strerror(errno); }

std::expected<sockaddr_un, std::string> address_of(const std::filesystem::path& socket) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A path that just fills the array is refused too, since the closing zero needs a byte; the
  // zeroed struct supplies it.
  if (socket.native().size() >= sizeof(address.sun_path)) {
    return std::unexpected(fmt::format("socket path {} is too long", socket.string()));
  }
  std::memcpy(address.sun_path, socket.c_str(), socket.native().size());
  return address;
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // Without MSG_NOSIGNAL, a peer that has closed would end this process with SIGPIPE instead of
    // an error. A send may take only part: of 10 bytes with 4 sent, the next turn offers the other
    // 6.
    const auto sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) {
      continue;
    }
    if (sent <= 0) {
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

}  // namespace

std::expected<std::filesystem::path, std::string> SingleInstance::socket_path(std::string_view identifier) {
  const auto folder = runtime_dir();
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(fmt::format("cannot create {}: {}", folder.string(), last_error()));
  }
  struct stat info{};
  // An existing folder passes the mkdir above, so its owner and kind are checked here before a
  // socket is placed in it.
  if (::stat(folder.c_str(), &info) != 0 || info.st_uid != ::getuid() || !S_ISDIR(info.st_mode)) {
    return std::unexpected(fmt::format("{} is not a folder of this user", folder.string()));
  }
  return folder / fmt::format("{}.sock", identifier);
}

std::expected<SingleInstance::Claim, std::string> SingleInstance::claim(const std::filesystem::path& socket,
                                                                        std::string_view message) {
  const auto address = address_of(socket);
  if (!address) {
    return std::unexpected(address.error());
  }
  const auto* raw = reinterpret_cast<const sockaddr*>(&*address);
  // The second attempt serves a start that found no listener, then lost the bind to another: it
  // connects to the winner.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (client < 0) {
      return std::unexpected(fmt::format("cannot open a socket: {}", last_error()));
    }
    if (::connect(client, raw, sizeof(*address)) == 0) {
      const bool sent = send_all(client, message);
      ::close(client);
      if (sent) {
        return Claim{HandedOver{}};
      }
      return std::unexpected(fmt::format("the running instance did not take the hand-over: {}", last_error()));
    }
    ::close(client);
    // Nobody listens: a socket file left by a crashed instance is removed and the path taken.
    if (errno == ECONNREFUSED) {
      ::unlink(socket.c_str());
    }
    const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (server < 0) {
      return std::unexpected(fmt::format("cannot open a socket: {}", last_error()));
    }
    if (::bind(server, raw, sizeof(*address)) == 0 && ::listen(server, 8) == 0) {
      return Claim{SingleInstance(server, socket)};
    }
    // Kept before the close, which may overwrite errno.
    const int bind_error = errno;
    ::close(server);
    // Another start won the race to bind: hand over to it on the next attempt.
    if (bind_error != EADDRINUSE) {
      return std::unexpected(fmt::format("cannot listen on {}: {}", socket.string(), std::strerror(bind_error)));
    }
  }
  return std::unexpected(fmt::format("cannot reach or take {}", socket.string()));
}

// The source is left with -1, so its destructor neither closes the socket nor removes the file the
// new owner listens on.
SingleInstance::SingleInstance(SingleInstance&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), socket_(std::move(other.socket_)) {}

SingleInstance::~SingleInstance() {
  if (fd_ >= 0) {
    ::close(fd_);
    ::unlink(socket_.c_str());
  }
}

std::optional<std::string> SingleInstance::accept_one() const {
  // The listening socket is non-blocking, so this returns at once with nobody waiting. On Linux
  // the accepted socket does not inherit that, and its reads wait up to the timeout set below.
  const int peer = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (peer < 0) {
    return std::nullopt;
  }
  // A peer that connects and then stalls must not hold the window's thread for long.
  const timeval timeout{.tv_sec = 1, .tv_usec = 0};
  ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  std::string message;
  char buffer[4096];
  while (message.size() < max_message_bytes) {
    const auto got = ::recv(peer, buffer, sizeof(buffer), 0);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      break;
    }
    message.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(peer);
  return message;
}

}  // namespace kestrune::platform
