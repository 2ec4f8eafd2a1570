#include "discora/user_messages.h"

#include <QApplication>
#include <QString>
#include <cstdio>
#include <mutex>

#include "platform/ui/message_box.h"

namespace discora {
namespace {

std::mutex sinkMutex;
UserMessageSink installedSink;

void defaultSink(const std::string& text) {
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
    platform::ui::appMessageBox(QString::fromUtf8(text), platform::ui::MB_OK);
  } else {
    std::fprintf(stderr, "%s\n", text.c_str());
  }
}

}  // namespace

UserMessageSink setUserMessageSink(UserMessageSink sink) {
  std::lock_guard lock(sinkMutex);
  UserMessageSink previous = std::move(installedSink);
  installedSink = std::move(sink);
  return previous;
}

void showUserMessage(const std::string& utf8Text) {
  UserMessageSink sink;
  {
    std::lock_guard lock(sinkMutex);
    sink = installedSink;
  }
  if (sink) {
    sink(utf8Text);
  } else {
    defaultSink(utf8Text);
  }
}

}  // namespace discora
