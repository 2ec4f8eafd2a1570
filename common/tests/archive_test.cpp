#include "basalis/archive.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "basalis/file.h"
#include "basalis/file_exception.h"
#include "testing/support/temp_dir.h"

namespace {

using basalis::ArchiveTime;
using basalis::ArchiveTimeSpan;
using basalis::DiskFile;
using basalis::File;
using basalis::FileException;
using basalis::MemoryFile;
using Bytes = std::vector<std::uint8_t>;

Bytes fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Writes through a WriteArchive on a real file and returns what reached the disk.
Bytes writtenBytes(const std::function<void(WriteArchive&)>& write) {
  testsupport::TempDir dir;
  const auto path = dir / "archive.bin";
  {
    DiskFile file(path, DiskFile::modeCreate | DiskFile::modeWrite);
    WriteArchive archive(&file);
    write(archive);
  }
  return fileBytes(path);
}

// One typed value: its encoding, and a check that reading those bytes gives it back.
struct TypedCase {
  const char* name;
  std::function<void(WriteArchive&)> write;
  std::function<unsigned int()> archiveSize;
  Bytes expected;
  std::function<void(ReadArchive&)> readAndCheck;
};

template <typename T>
TypedCase typed(const char* name, T value, Bytes expected) {
  return TypedCase{name, [value](WriteArchive& a) { a << value; },
                   [value] { return ArchiveSize::size(value); }, std::move(expected),
                   [value, name](ReadArchive& a) {
                     T back{};
                     a >> back;
                     if constexpr (std::is_floating_point_v<T>) {
                       if (std::isnan(value)) {
                         EXPECT_TRUE(std::isnan(back)) << name;
                         return;
                       }
                     }
                     EXPECT_EQ(back, value) << name;
                   }};
}

std::vector<TypedCase> typedCases() {
  return {
      typed<unsigned char>("unsigned char", 0xA5, {0xA5}),
      typed<short>("short -2", -2, {0xFF, 0xFE}),
      typed<short>("short min", std::numeric_limits<short>::min(), {0x80, 0x00}),
      typed<unsigned short>("unsigned short", 0xBEEF, {0xBE, 0xEF}),
      typed<int>("int", -123456789, {0xF8, 0xA4, 0x32, 0xEB}),
      typed<unsigned int>("unsigned int", 0xFFFFFFFEu, {0xFF, 0xFF, 0xFF, 0xFE}),
      typed<long>("long", -1L, {0xFF, 0xFF, 0xFF, 0xFF}),
      typed<long>("long min", -2147483648L, {0x80, 0x00, 0x00, 0x00}),
      typed<unsigned long>("unsigned long 258", 258UL, {0x00, 0x00, 0x01, 0x02}),
      typed<unsigned long>("unsigned long max", 0xFFFFFFFFUL, {0xFF, 0xFF, 0xFF, 0xFF}),
      typed<float>("float 1.0", 1.0f, {0x3F, 0x80, 0x00, 0x00}),
      typed<float>("float -0.15625", -0.15625f, {0xBE, 0x20, 0x00, 0x00}),
      typed<double>("double 1.0", 1.0, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}),
      typed<double>("double -2.5", -2.5, {0xC0, 0x04, 0, 0, 0, 0, 0, 0}),
      typed<double>("double NaN", std::numeric_limits<double>::quiet_NaN(), {0x7F, 0xF8, 0, 0, 0, 0, 0, 0}),
      typed<std::string>("empty string", std::string(), {0, 0, 0, 0}),
      typed<std::string>("string abc", std::string("abc"), {0, 0, 0, 3, 'a', 'b', 'c'}),
      typed<std::string>("string with NUL and CP932", std::string("\x93\xFA\0x", 4),
                         {0, 0, 0, 4, 0x93, 0xFA, 0x00, 'x'}),
      typed<ArchiveTime>("time 2000-01-01", ArchiveTime(std::chrono::seconds(946684800)),
                         {0x38, 0x6D, 0x43, 0x80}),
      typed<ArchiveTime>("time before 1970", ArchiveTime(std::chrono::seconds(-1)), {0xFF, 0xFF, 0xFF, 0xFF}),
      typed<ArchiveTimeSpan>("span 90061", ArchiveTimeSpan(90061),
                             {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}),
      typed<ArchiveTimeSpan>(
          "span -90061", ArchiveTimeSpan(-90061),
          {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
      typed<ArchiveTimeSpan>("span -59", ArchiveTimeSpan(-59),
                             {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xC5}),
  };
}

TEST(ArchiveTest, EveryTypeIsWrittenByteExactlySizedAndReadBack) {
  for (const TypedCase& c : typedCases()) {
    const Bytes bytes = writtenBytes(c.write);
    EXPECT_EQ(bytes, c.expected) << c.name;
    EXPECT_EQ(c.archiveSize(), c.expected.size()) << c.name;

    testsupport::TempDir dir;
    writeBytes(dir / "in.bin", c.expected);
    DiskFile file(dir / "in.bin", DiskFile::modeRead);
    ReadArchive archive(&file);
    c.readAndCheck(archive);
    EXPECT_EQ(archive.GetPosition(), static_cast<long>(c.expected.size())) << c.name;
  }
}

TEST(ArchiveTest, ChainedValuesFollowEachOtherWithoutPadding) {
  const Bytes bytes = writtenBytes([](WriteArchive& a) {
    a << static_cast<unsigned char>(1) << static_cast<short>(-2) << std::string("ab") << 258UL << 1.0f;
  });
  EXPECT_EQ(bytes, (Bytes{0x01, 0xFF, 0xFE, 0, 0, 0, 2, 'a', 'b', 0, 0, 1, 2, 0x3F, 0x80, 0, 0}));

  MemoryFile file(bytes);
  ReadArchive archive(&file);
  unsigned char c = 0;
  short s = 0;
  std::string text;
  unsigned long ul = 0;
  float f = 0;
  archive >> c >> s >> text >> ul >> f;
  EXPECT_EQ(c, 1);
  EXPECT_EQ(s, -2);
  EXPECT_EQ(text, "ab");
  EXPECT_EQ(ul, 258UL);
  EXPECT_EQ(f, 1.0f);
}

TEST(ArchiveTest, StringLongerThanTheFileGivesOnlyTheBytesThere) {
  // 0xFFFFFFF0 bytes announced, three present: no 4 GiB buffer, just the three bytes.
  MemoryFile file(Bytes{0xFF, 0xFF, 0xFF, 0xF0, 'a', 'b', 'c'});
  ReadArchive archive(&file);
  std::string text = "old";
  archive >> text;
  EXPECT_EQ(text, "abc");
  EXPECT_EQ(archive.GetPosition(), 7);

  // The length itself cut short: nothing of the string arrived.
  MemoryFile shortLength(Bytes{0x00, 0x00});
  ReadArchive shortArchive(&shortLength);
  shortArchive >> text;
  EXPECT_EQ(text, "");
}

TEST(ArchiveTest, TypedReadEndingInsideTheValueLeavesTargetAndRaisesNothing) {
  MemoryFile file(Bytes{0x12, 0x34, 0x56});
  ReadArchive archive(&file);
  unsigned int value = 77;
  EXPECT_NO_THROW(archive >> value);
  EXPECT_EQ(value, 77u);
  double d = 5.0;
  EXPECT_NO_THROW(archive >> d);
  EXPECT_EQ(d, 5.0);
  ArchiveTimeSpan span(9);
  EXPECT_NO_THROW(archive >> span);
  EXPECT_EQ(span.count(), 9);
}

TEST(ArchiveTest, DamagedSpanPartsDoNotOverflow) {
  MemoryFile file(Bytes{0x7F, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0});
  ReadArchive archive(&file);
  ArchiveTimeSpan span;
  archive >> span;
  EXPECT_EQ(span.count(), (2147483647LL * 24 + 2147483647LL) * 3600);
}

TEST(ArchiveTest, ValuesBeyondThirtyTwoBitsAreRefusedBeforeWriting) {
  MemoryFile file;
  WriteArchive archive(&file);
  EXPECT_THROW(archive << 0x100000000L, std::out_of_range);
  EXPECT_THROW(archive << 0x100000000UL, std::out_of_range);
  EXPECT_THROW(archive << ArchiveTime(std::chrono::seconds(0x80000000LL)), std::out_of_range);
  EXPECT_THROW(archive << ArchiveTimeSpan(86400LL * 0x80000000LL), std::out_of_range);
  EXPECT_TRUE(file.bytes().empty());
}

void expectNoFile(const std::function<void()>& operation, const char* what) {
  try {
    operation();
    ADD_FAILURE() << what << " did not throw";
  } catch (const FileException& e) {
    EXPECT_EQ(e.cause(), FileException::invalidFile) << what;
    EXPECT_EQ(e.osError(), -1) << what;
    EXPECT_EQ(e.fileName(), "") << what;
  }
}

TEST(ArchiveTest, NullFileThrowsInvalidFileOnEveryOperation) {
  ReadArchive reader(nullptr);
  WriteArchive writer(nullptr);
  EXPECT_EQ(reader.GetFile(), nullptr);
  char buffer[4];
  int i = 0;
  std::string s;
  ArchiveTimeSpan span;
  expectNoFile([&] { reader.ReadBuffer(buffer, 4); }, "ReadBuffer");
  expectNoFile([&] { reader >> i; }, "read int");
  expectNoFile([&] { reader >> s; }, "read string");
  expectNoFile([&] { reader >> span; }, "read span");
  expectNoFile([&] { reader.Seek(0, File::begin); }, "read Seek");
  expectNoFile([&] { reader.SeekToBegin(); }, "read SeekToBegin");
  expectNoFile([&] { reader.SeekToEnd(); }, "read SeekToEnd");
  expectNoFile([&] { reader.GetPosition(); }, "read GetPosition");
  expectNoFile([&] { writer.WriteBuffer(buffer, 4); }, "WriteBuffer");
  expectNoFile([&] { writer << 1; }, "write int");
  expectNoFile([&] { writer << std::string(); }, "write empty string");
  expectNoFile([&] { writer << ArchiveTimeSpan(1); }, "write span");
  expectNoFile([&] { writer.SeekToEnd(); }, "write SeekToEnd");
  expectNoFile([&] { writer.GetPosition(); }, "write GetPosition");
  EXPECT_NO_THROW({ ReadArchive destroyed(nullptr); });
}

TEST(ArchiveTest, ArchiveLeavesItsFileOpenAndWhereItWas) {
  testsupport::TempDir dir;
  DiskFile file(dir / "f.bin", DiskFile::modeCreate | DiskFile::modeReadWrite);
  {
    WriteArchive writer(&file);
    writer << 1 << 2;
    WriteArchive copy = writer;
    EXPECT_EQ(copy.GetFile(), &file);
  }
  EXPECT_TRUE(file.isOpen());
  EXPECT_EQ(file.GetPosition(), 8);
  {
    ReadArchive reader(&file);
    reader.SeekToBegin();
    int first = 0;
    reader >> first;
    EXPECT_EQ(first, 1);
    EXPECT_EQ(reader.SeekToEnd(), 8UL);
    EXPECT_EQ(reader.Seek(-4, File::end), 4);
  }
  EXPECT_EQ(file.GetPosition(), 4);
}

TEST(ArchiveTest, FileErrorsReachTheCaller) {
  testsupport::TempDir dir;
  writeBytes(dir / "r.bin", Bytes{1, 2, 3, 4});
  DiskFile readOnly(dir / "r.bin", DiskFile::modeRead);
  WriteArchive writer(&readOnly);
  EXPECT_THROW(writer << 5, FileException);
  ReadArchive reader(&readOnly);
  try {
    reader.Seek(-1, File::begin);
    ADD_FAILURE() << "seek before the start did not throw";
  } catch (const FileException& e) {
    EXPECT_EQ(e.cause(), FileException::badSeek);
    EXPECT_EQ(e.fileName(), (dir / "r.bin").string());
  }
  try {
    DiskFile missing(dir / "none.bin", DiskFile::modeRead);
    ADD_FAILURE() << "opening a missing file did not throw";
  } catch (const FileException& e) {
    EXPECT_EQ(e.cause(), FileException::fileNotFound);
  }
}

}  // namespace
