#pragma once
// "secrets": the interface's API keys in the system credential store. The permission table
// grants it to "main" and "transform-clipboard" only.
//   get {key}            → string, or null when nothing is stored
//   set {key, value}     → null
//   delete {key}         → null
// A failure is rejected with {name, message}: name "SecretServiceUnavailable" when no
// credential store answers, "SecretStoreFailed" otherwise, "UnknownKey" for a name that is not
// one of the nine API keys. Values never appear in logs or errors.
#include <memory>

#include "platform/desktop/plugin_host/plugin.h"

namespace platform::plugins {

std::unique_ptr<desktop::Plugin> make_secrets_plugin();

}  // namespace platform::plugins
