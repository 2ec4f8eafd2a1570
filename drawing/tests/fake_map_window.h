#pragma once
// A map window as the engine sees it: records what the engine asks of it and, when destroyed,
// detaches itself (or defers through the engine's notification window) as a real window does.

#include <string>
#include <vector>

#include "../engine/pictora_proxy.h"

class FakeMapWindow : public pictora::AttachedMapWindow {
 public:
  FakeMapWindow(pictora::PictoraProxy& engine, std::vector<std::string>& log, std::string name)
      : engine_(engine), log_(log), name_(std::move(name)) {
    engine_.attachWindow(this);
  }
  ~FakeMapWindow() override {
    if (attached_) engine_.detachWindow(this);
  }

  void Destroy(int deferred) override {
    log_.push_back(name_ + ".Destroy(" + std::to_string(deferred) + ")");
    if (deferred) {
      engine_.PostToHiddenWindow(this);
      return;
    }
    engine_.detachWindow(this);
    attached_ = false;
  }
  int Redraw(int now) override {
    log_.push_back(name_ + ".Redraw(" + std::to_string(now) + ")");
    return 1;
  }
  void SetGrayMode(int gray, int kick) override {
    log_.push_back(name_ + ".SetGrayMode(" + std::to_string(gray) + "," + std::to_string(kick) + ")");
  }
  bool PostThreadMessage(platform::ui::UINT message, platform::ui::WPARAM, platform::ui::LPARAM) override {
    log_.push_back(name_ + (message == pictora::UM_DRAW_LAYERS ? ".UM_DRAW_LAYERS" : ".message"));
    return true;
  }
  void ClearSelectedMeshes() override { log_.push_back(name_ + ".ClearSelectedMeshes"); }
  void ReselectLayers() override { log_.push_back(name_ + ".ReselectLayers"); }

  platform::ui::WPARAM handle() {
    return reinterpret_cast<platform::ui::WPARAM>(static_cast<pictora::AttachedMapWindow*>(this));
  }

 private:
  pictora::PictoraProxy& engine_;
  std::vector<std::string>& log_;
  std::string name_;
  bool attached_ = true;
};
