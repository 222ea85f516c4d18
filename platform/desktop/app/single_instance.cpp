/*
 * Decides whether this process is the first instance, with the session bus as judge where there is
 * one and an flock otherwise. claim() must run before the GApplication is created, because its
 * flags go into that object; on the bus path the real answer comes after registration, from
 * hand_over_if_remote().
 */
#include "platform/desktop/app/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

namespace platform::desktop {

SingleInstance::~SingleInstance() {
  // Closing the descriptor drops the flock, so the object has to live as long as the instance.
  if (lock_fd_ >= 0) close(lock_fd_);
}

std::expected<SingleInstance::Claim, std::string> SingleInstance::claim(std::string_view identifier) {
  Claim claim;
  GError* error = nullptr;
  if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error)) {
    g_object_unref(bus);
    // The default claim says primary; a second process is found out once its application
    // registers.
    return claim;
  }
  std::string reason = error ? error->message : "unknown error";
  g_clear_error(&error);
  warnings_.push_back("No session bus (" + reason + ")");
  auto locked = claim_lock_file(identifier);
  if (!locked) return std::unexpected(locked.error());
  claim.primary = *locked;
  // Without a bus, GApplication is told not to look for another instance.
  claim.flags = static_cast<GApplicationFlags>(claim.flags | G_APPLICATION_NON_UNIQUE);
  return claim;
}

std::expected<bool, std::string> SingleInstance::claim_lock_file(std::string_view identifier) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat info {};
  if (!runtime || runtime[0] != '/' || stat(runtime, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid() ||
      (info.st_mode & S_IWOTH)) {
    warnings_.push_back("No session bus and no private XDG_RUNTIME_DIR: a second instance cannot be detected");
    return true;
  }
  std::string path = fmt::format("{}/{}.lock", runtime, identifier);
  // The lock counts, not the file, so a leftover file blocks nobody. O_CLOEXEC keeps programs
  // started from here from holding the lock.
  lock_fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd_ < 0)
    return std::unexpected(fmt::format("cannot open the instance lock {}: {}", path, std::strerror(errno)));
  if (flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return false;
    return std::unexpected(fmt::format("cannot lock {}: {}", path, std::strerror(errno)));
  }
  warnings_.push_back(fmt::format("No session bus: single instance kept with the lock file {}", path));
  return true;
}

bool SingleInstance::hand_over_if_remote(GApplication* app, std::vector<std::string>& arguments) {
  if (!g_application_get_is_remote(app)) return false;
  std::vector<char*> argv;
  for (auto& arg : arguments) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // argc leaves out the closing null.
  g_application_run(app, static_cast<int>(argv.size() - 1), argv.data());
  return true;
}

}  // namespace platform::desktop
