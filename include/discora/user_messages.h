#pragma once
// Messages the volume manager shows the user (a box with an OK button). The default shows a
// message box of the running application (standard error without one); tests install a sink.

#include <functional>
#include <string>

#include "discora/discora_export.h"

namespace discora {

using UserMessageSink = std::function<void(const std::string& utf8Text)>;

// Installs a sink (an empty function restores the default) and returns the previous one.
DISCORA_EXPORT UserMessageSink setUserMessageSink(UserMessageSink sink);
DISCORA_EXPORT void showUserMessage(const std::string& utf8Text);

class DISCORA_EXPORT ScopedUserMessageSink {
 public:
  explicit ScopedUserMessageSink(UserMessageSink sink) : previous_(setUserMessageSink(std::move(sink))) {}
  ~ScopedUserMessageSink() { setUserMessageSink(std::move(previous_)); }
  ScopedUserMessageSink(const ScopedUserMessageSink&) = delete;
  ScopedUserMessageSink& operator=(const ScopedUserMessageSink&) = delete;

 private:
  UserMessageSink previous_;
};

}  // namespace discora
