/*
 * Carries numbered messages to objects through Qt's event queue. A post queues an event and
 * returns; a send calls the receiver directly when already on its thread, or else queues an event
 * holding a promise and blocks until that is answered.
 */
#include "platform/ui/messages.h"

#include <QCoreApplication>
#include <QThread>

namespace platform::ui {

MessageEvent::MessageEvent(UINT message, WPARAM wParam, LPARAM lParam,
                           std::shared_ptr<std::promise<LRESULT>> reply)
    : QEvent(kType), message_(message), wParam_(wParam), lParam_(lParam), reply_(std::move(reply)) {}

MessageEvent::~MessageEvent() {
  // An event destroyed undelivered answers 0, so a sender blocked in sendMessage still wakes up.
  if (reply_) reply_->set_value(0);
}

void MessageEvent::deliverTo(MessageReceiver& receiver) {
  // Taken out first, so that the destructor finds no reply and does not answer the same promise
  // twice, which would throw.
  auto reply = std::move(reply_);
  reply_.reset();
  try {
    LRESULT result = receiver.handleMessage(message_, wParam_, lParam_);
    if (reply) reply->set_value(result);
  } catch (...) {
    // A waiting sender gets the exception out of result.get(); a posted message has no sender
    // waiting, so it goes to the caller.
    if (!reply) throw;
    reply->set_exception(std::current_exception());
  }
}

bool dispatchMessageEvent(QEvent* event, MessageReceiver& receiver) {
  if (event->type() != MessageEvent::kType) return false;
  static_cast<MessageEvent*>(event)->deliverTo(receiver);
  return true;
}

bool postMessage(QObject* target, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!target || !QCoreApplication::instance() || !dynamic_cast<MessageReceiver*>(target)) return false;
  QCoreApplication::postEvent(target, new MessageEvent(message, wParam, lParam));
  return true;
}

LRESULT sendMessage(QObject* target, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* receiver = dynamic_cast<MessageReceiver*>(target);
  if (!receiver) return 0;
  if (target->thread() == QThread::currentThread()) return receiver->handleMessage(message, wParam, lParam);
  if (!QCoreApplication::instance()) return 0;
  auto reply = std::make_shared<std::promise<LRESULT>>();
  auto result = reply->get_future();
  QCoreApplication::postEvent(target, new MessageEvent(message, wParam, lParam, std::move(reply)));
  return result.get();
}

}  // namespace platform::ui
