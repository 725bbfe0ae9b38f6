// The codec readers that take a ByteSource, over sources that fail part-way (a device that dies
// after N bytes) or that are shorter than they claim (a file cut after it was opened). Each
// answer is either the right bytes or the documented failure, never other bytes.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "codec/data_store.h"
#include "codec/dictzip.h"
#include "codec/zip_archive.h"
#include "codec_test_util.h"
#include "failing_byte_source.h"
#include "files.h"
#include "run_tool.h"
#include "temp_dir.h"

namespace tarnwick::codec {
namespace {

using testing::FailingByteSource;
using testing::ShortByteSource;
using testutil::slice;

// Cut points through a file of `size` bytes: every edge near the start and the end, and a walk
// through the middle.
std::vector<std::uint64_t> cutPoints(std::uint64_t size) {
  std::vector<std::uint64_t> cuts;
  for (std::uint64_t n = 0; n < 64 && n <= size; ++n) cuts.push_back(n);
  for (std::uint64_t n = 64; n < size; n += 1009) cuts.push_back(n);
  for (std::uint64_t back = 0; back < 16 && back <= size; ++back) cuts.push_back(size - back);
  return cuts;
}

class FailingSources : public ::testing::Test {
 protected:
  void SetUp() override {
    std::mt19937 rng(5);
    while (text_.size() < 150'000) {
      const std::string line = "word" + std::to_string(rng() % 10000) + "\tsense " + std::to_string(rng()) + "\n";
      text_.insert(text_.end(), line.begin(), line.end());
    }
    testing::writeBytes(dir_ / "t.dict", text_);
    ASSERT_EQ(testing::runTool({"dictzip", "-k", (dir_ / "t.dict").string()}).exitCode, 0);
    dictzip_ = testing::readBytes(dir_ / "t.dict.dz");

    std::filesystem::create_directories(dir_ / "src");
    testing::writeBytes(dir_ / "src" / "a.txt", slice(text_, 0, 40'000));
    testing::writeText(dir_ / "src" / "b.txt", "a short stored member");
    ASSERT_EQ(testing::runTool({"zip", "-q", "-X", (dir_ / "t.zip").string(), "a.txt"}, dir_ / "src").exitCode, 0);
    ASSERT_EQ(testing::runTool({"zip", "-q", "-X", "-0", (dir_ / "t.zip").string(), "b.txt"}, dir_ / "src").exitCode, 0);
    zip_ = testing::readBytes(dir_ / "t.zip");
  }

  // Ranges across chunk edges, and the whole text.
  std::vector<std::pair<std::int64_t, std::int64_t>> ranges() const {
    const auto n = static_cast<std::int64_t>(text_.size());
    return {{0, 100}, {58'000, 1'000}, {n / 2, 70'000}, {n - 10, 10}, {0, n}};
  }

  // Every range read through `zip` gives the right bytes or DictZipException.
  void expectContained(const DictZip& zip, std::uint64_t cut, int& failures) const {
    for (const auto& [offset, size] : ranges()) {
      try {
        EXPECT_EQ(zip.read(offset, size), slice(text_, offset, size)) << "cut " << cut << " at " << offset;
      } catch (const DictZipException& e) {
        EXPECT_EQ(e.error(), DictZipError::inflateFailed) << "cut " << cut << " at " << offset;
        ++failures;
      }
    }
  }

  testing::TempDir dir_;
  Bytes text_;
  Bytes dictzip_;
  Bytes zip_;
};

TEST_F(FailingSources, DictZipGivesTheRightBytesOrInflateFailed) {
  int openedAndFailed = 0;
  for (const std::uint64_t cut : cutPoints(dictzip_.size())) {
    for (const bool dies : {true, false}) {
      std::shared_ptr<const ByteSource> source;
      if (dies) {
        source = std::make_shared<const FailingByteSource>(dictzip_, cut);
      } else {
        source = std::make_shared<const ShortByteSource>(dictzip_, cut);
      }
      const auto zip = DictZip::open(source);
      if (!zip) continue;  // the header itself could not be read: refused at opening
      int failures = 0;
      expectContained(*zip, cut, failures);
      // A failed chunk must not have been cached as good: the same requests fail again.
      int again = 0;
      expectContained(*zip, cut, again);
      EXPECT_EQ(failures, again) << "cut " << cut;
      if (failures > 0) ++openedAndFailed;
    }
  }
  EXPECT_GT(openedAndFailed, 0) << "no cut reached the chunks";
}

TEST_F(FailingSources, ZipArchiveRefusesOrExtractsExactly) {
  const Bytes a = slice(text_, 0, 40'000);
  const std::string b = "a short stored member";
  int extractionFailures = 0;
  // Opening reads the tail of the file (where the directory is searched for) and the directory,
  // so the dying source needs a budget beyond the file size before extraction can fail.
  for (const std::uint64_t cut : cutPoints(2 * zip_.size() + 64)) {
    for (const bool dies : {true, false}) {
      if (!dies && cut > zip_.size()) continue;
      std::shared_ptr<const ByteSource> source;
      if (dies) {
        source = std::make_shared<const FailingByteSource>(zip_, cut);
      } else {
        source = std::make_shared<const ShortByteSource>(zip_, cut);
      }
      std::optional<ZipArchive> archive;
      try {
        archive.emplace(source, "t.zip");
      } catch (const ZipException&) {
        continue;  // the directory could not be read: refused at opening
      }
      for (const auto& [name, expected] : {std::pair{"a.txt", a}, std::pair{"b.txt", Bytes(b.begin(), b.end())}}) {
        try {
          const auto bytes = archive->bytesForName(name);
          ASSERT_TRUE(bytes.has_value()) << name << " vanished at cut " << cut;
          EXPECT_EQ(*bytes, expected) << name << " at cut " << cut;
        } catch (const ZipException&) {
          ++extractionFailures;
        }
      }
    }
  }
  EXPECT_GT(extractionFailures, 0) << "no cut reached the members";
}

TEST_F(FailingSources, DataStoresGiveTheRightBytesOrNothing) {
  for (const std::uint64_t cut : cutPoints(text_.size())) {
    const DictDataStore plain = DictDataStore::plain(std::make_shared<const ShortByteSource>(text_, cut));
    const DictDataStore dying = DictDataStore::plain(std::make_shared<const FailingByteSource>(text_, cut));
    for (const auto& [offset, size] : ranges()) {
      for (const DictDataStore* store : {&plain, &dying}) {
        const auto bytes = store->bytes(offset, size);
        if (bytes) {
          EXPECT_EQ(*bytes, slice(text_, offset, size)) << "cut " << cut << " at " << offset;
        }
      }
      // The short source holds everything before the cut.
      if (static_cast<std::uint64_t>(offset + size) <= cut) {
        EXPECT_TRUE(plain.bytes(offset, size).has_value()) << "cut " << cut << " at " << offset;
      }
    }
  }
  for (const std::uint64_t cut : cutPoints(dictzip_.size())) {
    auto zip = DictZip::open(std::make_shared<const FailingByteSource>(dictzip_, cut));
    if (!zip) continue;
    const DictDataStore store = DictDataStore::dictzip(std::move(*zip));
    for (const auto& [offset, size] : ranges()) {
      if (const auto bytes = store.bytes(offset, size)) {
        EXPECT_EQ(*bytes, slice(text_, offset, size)) << "cut " << cut << " at " << offset;
      }
    }
  }
}

TEST(FailingByteSourceTest, ServesUpToItsBudgetThenRefuses) {
  const Bytes data(100, 7);
  const FailingByteSource source(data, 30);
  std::uint8_t buffer[20];
  EXPECT_TRUE(source.readAt(0, buffer));
  EXPECT_FALSE(source.readAt(20, buffer));  // 20 more would pass 30
  std::uint8_t ten[10];
  EXPECT_TRUE(source.readAt(90, ten));
  EXPECT_FALSE(source.readAt(0, std::span<std::uint8_t>(ten, 1)));
  EXPECT_EQ(source.served(), 30u);
  EXPECT_EQ(source.refusedReads(), 2u);

  const ShortByteSource cut(data, 50);
  EXPECT_EQ(cut.size(), 100u);
  EXPECT_TRUE(cut.readAt(30, buffer));
  EXPECT_FALSE(cut.readAt(40, buffer));
}

}  // namespace
}  // namespace tarnwick::codec
