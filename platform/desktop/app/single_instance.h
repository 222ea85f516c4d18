#pragma once
// One running instance per user. GApplication decides on the session bus: a second process
// registers as remote, hands its command line to the first and ends. Without a bus GApplication
// cannot tell a second process from the first, so the first one holds a lock file in the
// per-user runtime folder (never a shared, world-writable one).
//
//   SingleInstance instance;
//   auto claim = TRY(instance.claim(identifier));          // before the GApplication exists
//   if (!claim.primary) ...                                // another process holds the lock
//   gapp = gtk_application_new(identifier, claim.flags);
//   ...register...
//   if (SingleInstance::hand_over_if_remote(gapp, arguments)) ...   // the bus said: second
#include <gio/gio.h>

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace platform::desktop {

class SingleInstance {
 public:
  struct Claim {
    bool primary = true;
    GApplicationFlags flags = G_APPLICATION_HANDLES_COMMAND_LINE;  // for gtk_application_new
  };

  SingleInstance() = default;
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;
  ~SingleInstance();  // releases the lock file

  std::expected<Claim, std::string> claim(std::string_view identifier);

  // For a registered application that the bus found to be a second instance: hands `arguments`
  // to the running one (which focuses its main window) and answers true.
  static bool hand_over_if_remote(GApplication* app, std::vector<std::string>& arguments);

  // What the claim wants logged once logging is up.
  const std::vector<std::string>& warnings() const { return warnings_; }

 private:
  std::expected<bool, std::string> claim_lock_file(std::string_view identifier);

  int lock_fd_ = -1;
  std::vector<std::string> warnings_;
};

}  // namespace platform::desktop
