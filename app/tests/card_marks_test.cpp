// The marks of the sheets the card holds, as a map window's drawing thread asks for them: from what
// the looks at the card found, never from the converter, whose calls go to the card. A card that
// no longer answers holds such a call for as long as it likes, and the drawing thread asks under its
// window's lock, which the user-interface thread takes too (the mouse over the map, a reserve).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <tuple>
#include <vector>

#include "gated_converter.h"
#include "selection_fixture.h"
#include "testing/support/brake_limits.h"
#include "testing/support/off_the_window_thread.h"

namespace apptest {
namespace {

using namespace std::chrono_literals;

// Japan and far around it (2^32 units to the full circle).
const MapRectangle kEverywhere{std::int32_t(140.0 / 360 * 4294967296.0),
                               std::int32_t(36.0 / 360 * 4294967296.0), 1 << 29, 1 << 29};

std::vector<std::tuple<std::int32_t, std::int32_t, std::int32_t, std::int32_t>> rectsOf(
    const std::vector<pictora::CardTile>& tiles) {
  std::vector<std::tuple<std::int32_t, std::int32_t, std::int32_t, std::int32_t>> out;
  for (const pictora::CardTile& t : tiles)
    out.emplace_back(t.rect.centerX, t.rect.centerY, t.rect.width, t.rect.height);
  std::sort(out.begin(), out.end());
  return out;
}

class CardMarks : public SelectionFixture {
 protected:
  void TearDown() override {
    gate_.open();
    for (std::thread& asking : drawing_) asking.join();
    SelectionFixture::TearDown();
  }
  // The marks of the card's tiles of level 1, as a drawing thread asks for them: none when it is
  // still waiting after ten seconds, longer under the brakes (it is joined once the gate opens).
  std::optional<std::vector<pictora::CardTile>> askAsADrawingThread() {
    auto asked = std::make_shared<std::pair<std::atomic<bool>, std::vector<pictora::CardTile>>>();
    drawing_.emplace_back([this, asked] {
      manager_->cardTileSource()->GetKDF2MeshesInRect(kEverywhere, 1, asked->second);
      asked->first = true;
    });
    if (!testsupport::pollUntil([&] { return asked->first.load(); }, 10s)) return std::nullopt;
    return asked->second;
  }

  // The converter's listing of the card's tiles of an area is held, as a card that no longer
  // answers holds it.
  CallGate gate_{"GetKDF2MeshesInRect"};
  std::vector<std::thread> drawing_;
};

TEST_F(CardMarks, ADrawingThreadGetsThemFromTheLooksNeverFromTheConverter) {
  manager_->SetConverterFactory([this](TerravaObjectByteStream* stream) -> KDF2MapManager* {
    KDF2MapManager* real = KDF2MapManager::Create(stream);
    return real ? new GatedConverter(real, gate_) : nullptr;
  });
  ASSERT_TRUE(OpenMap());
  // As the card was looked at when the map opened: it holds nothing yet.
  const auto before = askAsADrawingThread();
  ASSERT_TRUE(before) << "the drawing thread waited for the converter";
  EXPECT_TRUE(before->empty());
  Reserve(1, 1);
  ASSERT_TRUE(Write());

  // As the run's end read the card again: the sheet written, as the converter lists it.
  const auto after = askAsADrawingThread();
  ASSERT_TRUE(after) << "the drawing thread waited for the converter";
  gate_.open();
  std::vector<KDF2Mesh> listed;
  testsupport::offTheWindowThread([&] { manager_->GetKDF2MapManager()->GetKDF2MeshesOnCard(1, listed); });
  std::vector<pictora::CardTile> onCard;
  for (const KDF2Mesh& mesh : listed) onCard.push_back({mesh.rect, mesh.keep});
  EXPECT_EQ(onCard.size(), 1u);
  EXPECT_EQ(rectsOf(*after), rectsOf(onCard));
}

}  // namespace
}  // namespace apptest
