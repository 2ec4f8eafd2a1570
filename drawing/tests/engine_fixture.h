#pragma once
// Drawing engines on synthetic maps of each format, made through the exported factory and
// destroyed after each test (before their map handles are closed).

#include <memory>
#include <vector>

#include "../engine/pictora_proxy.h"
#include "platform/ui/application.h"
#include "styles_fixture.h"

class EngineFixture : public StylesFixture {
 protected:
  void SetUp() override { platform::ui::ensureApplication(); }
  void TearDown() override {
    for (PictoraInterface* e : engines_) e->Destroy();
    engines_.clear();
    StylesFixture::TearDown();
  }

  pictora::PictoraProxy& create(const discbuilder::MapDisc& map) {
    return adopt(PictoraInterface::Create(open(map)));
  }
  pictora::PictoraProxy& create(std::uint8_t minor) {
    return create(discbuilder::buildMapDisc(recipe(minor)));
  }
  pictora::PictoraProxy& adopt(PictoraInterface* e) {
    engines_.push_back(e);
    return *static_cast<pictora::PictoraProxy*>(e);
  }
  // Destroys an engine here rather than at the end of the test.
  void destroy(PictoraInterface& e) {
    std::erase(engines_, &e);
    e.Destroy();
  }

 private:
  std::vector<PictoraInterface*> engines_;
};
