#pragma once
// Private window messages over Qt's event loop. A message has a fixed number (WM_USER+n as
// named constants) and travels as one custom event type that carries (message, wParam, lParam).
// Posting queues the event on the target's thread; sending from the target's own thread is a
// direct call, and from another thread a queued call that blocks until the target handled it.
//
// A target handles messages by implementing MessageReceiver; widgets and QObjects get the event
// plumbing by deriving from MessageTarget<QWidgetOrQObjectBase>.

#include <QEvent>
#include <QObject>
#include <cstdint>
#include <future>
#include <memory>

#include "platform/ui/platform_ui_export.h"

namespace platform::ui {

using UINT = std::uint32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_DEVICECHANGE = 0x0219;
inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT WM_APP = 0x8000;

class PLATFORM_UI_EXPORT MessageReceiver {
 public:
  virtual ~MessageReceiver() = default;
  virtual LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;
};

// The one event type of every private message. Its number is fixed (not registered at run
// time) because platform_ui is linked statically into several shared libraries, and they must
// all agree on it.
class PLATFORM_UI_EXPORT MessageEvent : public QEvent {
 public:
  static constexpr QEvent::Type kType = static_cast<QEvent::Type>(QEvent::User + 0x0400);

  MessageEvent(UINT message, WPARAM wParam, LPARAM lParam,
               std::shared_ptr<std::promise<LRESULT>> reply = nullptr);
  // A blocking sender whose event is discarded unhandled (its target died) gets 0.
  ~MessageEvent() override;

  UINT message() const { return message_; }
  WPARAM wParam() const { return wParam_; }
  LPARAM lParam() const { return lParam_; }

  // Hands the event to the receiver and answers a blocking sender.
  void deliverTo(MessageReceiver& receiver);

 private:
  UINT message_;
  WPARAM wParam_;
  LPARAM lParam_;
  std::shared_ptr<std::promise<LRESULT>> reply_;
};

// Queues the message for `target`. False when there is no target, it handles no messages, or
// there is no application object.
PLATFORM_UI_EXPORT bool postMessage(QObject* target, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

// Delivers the message and returns the receiver's result: a direct call on the target's thread,
// otherwise a queued event that blocks the caller until the target's thread has handled it (so
// the target's thread must not be waiting for the caller). 0 when the target handles no
// messages.
PLATFORM_UI_EXPORT LRESULT sendMessage(QObject* target, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

// For classes that override event() themselves: true when `event` was a private message and has
// been handled by `receiver`.
PLATFORM_UI_EXPORT bool dispatchMessageEvent(QEvent* event, MessageReceiver& receiver);

template <class Base>
class PLATFORM_UI_EXPORT MessageTarget : public Base, public MessageReceiver {
 public:
  using Base::Base;

 protected:
  bool event(QEvent* e) override {
    if (dispatchMessageEvent(e, *this)) return true;
    return Base::event(e);
  }
};

}  // namespace platform::ui
