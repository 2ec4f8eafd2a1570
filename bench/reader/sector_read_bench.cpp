// Sector reads through the reader's byte stream against plain positioned reads of the same map
// file: the stream should cost little beyond the read itself.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "terrava/terrava.h"
#include "testing/discbuilder/sample_disc.h"
#include "testing/support/temp_dir.h"

namespace {

constexpr std::uint32_t kSectors = 4096;  // 8 MiB

// The map file that all three benchmarks read, built in a temporary folder that lives as long as
// this object.
struct MapFile {
  testsupport::TempDir dir;
  std::string path;
  MapFile() {
    discbuilder::DiscBuilder disc = discbuilder::sampleDisc();
    disc.setMinimumSectorCount(16 + kSectors);
    // Fill every sector so that the file has no holes.
    std::vector<std::uint8_t> fill(2048, 0x5A);
    // Fills sectors 17 to 4111, the range StreamSeek walks; the sectors before 17 stay as
    // sampleDisc made them.
    for (std::uint32_t s = 17; s < 16 + kSectors; ++s) disc.writeBytesAt(std::uint64_t{s} * 2048, fill);
    path = (dir / "Terrava.map").string();
    disc.writeMapFile(path);
  }
};

// Built at the first call and then shared; the benchmarks call it before their timed loops, so the
// building is not counted.
MapFile& mapFile() {
  static MapFile file;
  return file;
}

void StreamSeek(benchmark::State& state) {
  const auto sectorsPerRead = static_cast<std::uint32_t>(state.range(0));
  TerravaFileStream stream(mapFile().path);
  std::uint32_t next = 17;
  for (auto _ : state) {
    // Starts over before a read would pass the last sector, 4111. With 64 sectors a read, 63 reads
    // fit; the next would start at 4049 and end past it.
    if (next + sectorsPerRead > 16 + kSectors) next = 17;
    stream.seekg(SectorAddress(next), sectorsPerRead * 2048);
    std::uint32_t v;
    stream >> v;
    benchmark::DoNotOptimize(v);
    next += sectorsPerRead;
  }
  // Counts the whole range sought, not the four bytes extracted, so the rate compares with
  // RawPread's.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * sectorsPerRead * 2048);
}
BENCHMARK(StreamSeek)->Arg(1)->Arg(16)->Arg(64);

void RawPread(benchmark::State& state) {
  const auto sectorsPerRead = static_cast<std::uint32_t>(state.range(0));
  const int fd = ::open(mapFile().path.c_str(), O_RDONLY);
  std::vector<std::uint8_t> buffer(std::size_t{sectorsPerRead} * 2048);
  // Sector numbers here are 16 lower than in StreamSeek, 1 for its 17, and the wrap gives the same
  // number of reads in a round.
  std::uint32_t next = 1;
  for (auto _ : state) {
    if (next + sectorsPerRead > kSectors) next = 1;
    benchmark::DoNotOptimize(::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(next) * 2048));
    next += sectorsPerRead;
  }
  ::close(fd);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * sectorsPerRead * 2048);
}
BENCHMARK(RawPread)->Arg(1)->Arg(16)->Arg(64);

void BigEndianReads(benchmark::State& state) {
  TerravaFileStream stream(mapFile().path);
  stream.seekg(SectorAddress(17), 64 * 2048);
  for (auto _ : state) {
    stream + 0;
    std::uint32_t sum = 0;
    // 32768 values of 4 bytes are just the 64 sectors sought above; change the two together. The
    // sum passes 2^32 and wraps, which is harmless, as it only keeps the reads in use.
    for (int i = 0; i < 32768; ++i) {
      std::uint32_t v;
      stream >> v;
      sum += v;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 32768 * 4);
}
BENCHMARK(BigEndianReads);

}  // namespace

BENCHMARK_MAIN();
