#pragma once
// The application's own commands as the router sees them: every page call that is not a plugin
// operation goes to the one CommandHandler the application was given. Every window may call
// them; the handler decodes its arguments itself.
#include "platform/desktop/ipc/page_call.h"
#include "platform/desktop/ipc/reply.h"

namespace platform::desktop {

class CommandHandler {
 public:
  virtual ~CommandHandler() = default;

  // When `call.command` names one of its commands: takes the call, answers through `reply`
  // (moving it out) and returns true. For any other name: returns false and leaves `reply`
  // untouched, and the router rejects the call as not found.
  virtual bool invoke(PageCall call, Reply& reply) = 0;
};

}  // namespace platform::desktop
