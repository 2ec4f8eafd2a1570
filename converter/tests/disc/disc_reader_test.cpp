// The disc reader over the converter's own stream: addresses in both forms, the label address,
// and addresses or extents that lead off the medium.

#include "disc/disc_reader.h"

#include <gtest/gtest.h>

#include "disc_fixture.h"
#include "terrava/terrava_exception.h"

namespace tilewright::testing {
namespace {

using discbuilder::LabelIdentifier;

class DiscReaderTest : public DiscFixture {};

TEST_F(DiscReaderTest, ReadsExtentsAddressedInEitherFormAndTheLabelWhateverTheOffset) {
  for (auto id : {LabelIdentifier::Standard, LabelIdentifier::SupplierDvd, LabelIdentifier::SupplierItc}) {
    discbuilder::MapDisc map = discbuilder::buildMapDisc(spec22(id));
    const auto section = map.disc.layout().section("dpat2");
    const std::vector<std::uint8_t> written = map.disc.imageBytes(section.byteAddress() + 10, 30);
    StreamDiscReader reader(streamOf(map.disc));
    const DiscAddress address{discbuilder::encodeSectorAddress(map.disc.addressForm(), section.firstSector)};

    const SharedBuffer buffer = reader.read({address, 10, 30});
    ASSERT_EQ(buffer.size(), 30u);
    EXPECT_TRUE(std::equal(written.begin(), written.end(), buffer.data()));

    std::vector<std::uint8_t> label(16);
    reader.readAt(label.data(), DiscAddress::label(), 500, 16);
    const std::vector<std::uint8_t> labelSector = map.disc.labelSector();
    EXPECT_TRUE(std::equal(label.begin(), label.end(), labelSector.begin()));
  }
}

TEST_F(DiscReaderTest, AddressesBeforeTheMediumOrReadsPastItAreRefused) {
  discbuilder::MapDisc map = discbuilder::buildMapDisc(spec22());
  StreamDiscReader reader(streamOf(map.disc));
  std::uint8_t byte = 0;
  // BCD 00 01 74 is frame 149: before sector 0.
  EXPECT_EQ(tvCodeOf([&] {
              reader.readAt(&byte, DiscAddress{{0x00, 0x01, 0x74}}, 1);
            }),
            TVException::kInconsistentData);
  // Far beyond the medium: the stream's own error passes through.
  EXPECT_THROW(reader.readAt(&byte, DiscAddress{{0x99, 0x59, 0x74}}, 0, 1), TerravaException);
  // A label read longer than the label sector.
  std::vector<std::uint8_t> big(4096);
  EXPECT_THROW(reader.readAt(big.data(), DiscAddress::label(), big.size()), TerravaException);
  // Nothing to read reads nothing.
  EXPECT_EQ(reader.read({DiscAddress{{0x99, 0x59, 0x74}}, 0, 0}).size(), 0u);
}

TEST(SharedBuffer, CopiesShareTheBlockUntilTheLastGoes) {
  SharedBuffer a(16);
  EXPECT_EQ(a.useCount(), 1u);
  {
    SharedBuffer b = a;
    EXPECT_EQ(b.data(), a.data());
    EXPECT_EQ(a.useCount(), 2u);
  }
  EXPECT_EQ(a.useCount(), 1u);
  SharedBuffer moved = std::move(a);
  EXPECT_EQ(moved.size(), 16u);
  EXPECT_EQ(a.data(), nullptr);
}

}  // namespace
}  // namespace tilewright::testing
