/*
 * Routes messages to the user: showUserMessage prefers an installed sink and otherwise falls back
 * to notifyUser, which uses the prompter or standard error.
 */
#include "discora/user_messages.h"

#include <cstdio>
#include <mutex>

#include "manager/volume_manager_impl.h"
#include "messages/notices.h"

namespace discora {
namespace {

std::mutex sinkMutex;
UserMessageSink installedSink;

}  // namespace

void notifyUser(const std::string& utf8Text, NoticeIcon icon) {
  if (VolumePrompter* prompter = soleManager().prompter()) {
    prompter->notify(utf8Text, icon);
  } else {
    std::fprintf(stderr, "%s\n", utf8Text.c_str());
  }
}

// Hands back the replaced sink, so a caller can restore it later.
UserMessageSink setUserMessageSink(UserMessageSink sink) {
  std::lock_guard lock(sinkMutex);
  UserMessageSink previous = std::move(installedSink);
  installedSink = std::move(sink);
  return previous;
}

void showUserMessage(const std::string& utf8Text) {
  UserMessageSink sink;
  {
    // The sink is copied under the lock but called outside it, so it may itself call
    // setUserMessageSink without deadlock.
    std::lock_guard lock(sinkMutex);
    sink = installedSink;
  }
  if (sink) {
    sink(utf8Text);
  } else {
    notifyUser(utf8Text, NoticeIcon::None);
  }
}

}  // namespace discora
