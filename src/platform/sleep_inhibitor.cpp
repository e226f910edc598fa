/*
 * Takes a sleep lock from logind in one blocking D-Bus call and holds it as a file descriptor. The
 * object is the descriptor's only owner: moving passes it on and leaves -1 behind, and closing it
 * gives the lock up.
 */
#include "platform/sleep_inhibitor.hpp"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <memory>
#include <utility>

namespace kestrune::platform {
namespace {

// logind answers at once; a bus that does not is treated as absent.
constexpr int inhibit_timeout_ms = 2000;

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct GVariantUnref {
  void operator()(GVariant* variant) const { g_variant_unref(variant); }
};

// Frees the error it is given, so the caller must not use its pointer afterwards; a null error
// gets the general text.
std::string take_message(GError* error) {
  std::string message = error ? error->message : "unknown D-Bus failure";
  g_clear_error(&error);
  return message;
}

}  // namespace

std::expected<SleepInhibitor, std::string> SleepInhibitor::acquire(std::string_view why) {
  GError* error = nullptr;
  const std::unique_ptr<GDBusConnection, GObjectUnref> bus(g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error));
  if (!bus) {
    return std::unexpected(take_message(error));
  }
  const std::string reason(why);
  GUnixFDList* raw_fds = nullptr;
  const std::unique_ptr<GVariant, GVariantUnref> reply(g_dbus_connection_call_with_unix_fd_list_sync(
      bus.get(), "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
      g_variant_new("(ssss)", "sleep", "Kestrune", reason.c_str(), "block"), G_VARIANT_TYPE("(h)"),
      G_DBUS_CALL_FLAGS_NONE, inhibit_timeout_ms, nullptr, &raw_fds, nullptr, &error));
  const std::unique_ptr<GUnixFDList, GObjectUnref> fds(raw_fds);
  if (!reply) {
    return std::unexpected(take_message(error));
  }
  // The reply carries an index into the descriptor list sent beside it, not a descriptor.
  gint32 index = -1;
  g_variant_get(reply.get(), "(h)", &index);
  // The list hands out a duplicate, so this descriptor stays open when the list and its own copy
  // are released on return.
  const int fd = fds ? g_unix_fd_list_get(fds.get(), index, &error) : -1;
  if (fd < 0) {
    return std::unexpected(take_message(error));
  }
  return SleepInhibitor(fd);
}

SleepInhibitor::SleepInhibitor(SleepInhibitor&& other) noexcept : lock_fd_(std::exchange(other.lock_fd_, -1)) {}

SleepInhibitor& SleepInhibitor::operator=(SleepInhibitor&& other) noexcept {
  // Assigning to itself must not close the lock it is meant to keep.
  if (this != &other) {
    if (lock_fd_ >= 0) {
      ::close(lock_fd_);
    }
    lock_fd_ = std::exchange(other.lock_fd_, -1);
  }
  return *this;
}

SleepInhibitor::~SleepInhibitor() {
  if (lock_fd_ >= 0) {
    ::close(lock_fd_);
  }
}

}  // namespace kestrune::platform
