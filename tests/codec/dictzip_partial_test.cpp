#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "codec/data_store.h"
#include "codec/dictzip.h"
#include "codec_test_util.h"
#include "files.h"
#include "run_tool.h"
#include "temp_dir.h"

namespace tarnwick::codec {
namespace {

using testutil::bytesOf;

constexpr std::int64_t kChunk = 58315;  // the dictzip tool's chunk length

class CountingSource : public ByteSource {
 public:
  explicit CountingSource(Bytes bytes) : inner_(std::move(bytes)) {}
  std::uint64_t size() const noexcept override { return inner_.size(); }
  bool readAt(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    ++reads;
    return inner_.readAt(offset, out);
  }
  mutable std::atomic<int> reads{0};

 private:
  MemoryByteSource inner_;
};

// A chunk is inflated whole (libdeflate) the first time any of it is read, and every later read
// of it, near its start or its end, is served from the cache. Every read returns the file's
// bytes. (A chunk libdeflate refuses falls back to zlib, which inflates only as far as a read
// needs.)
TEST(DictZipPartialChunks, WholeChunkOnFirstVisitThenCached) {
  testing::TempDir dir;
  std::string text;
  for (int i = 0; text.size() < 2 * kChunk + 1234; ++i) text += "line " + std::to_string(i * 104729) + "\n";
  testing::writeText(dir / "t.dict", text);
  ASSERT_EQ(testing::runTool({"dictzip", (dir / "t.dict").string()}).exitCode, 0);
  auto source = std::make_shared<CountingSource>(testing::readBytes(dir / "t.dict.dz"));
  const auto zip = DictZip::open(source);
  ASSERT_TRUE(zip);
  ASSERT_EQ(zip->chunkCount(), 3u);
  const auto size = static_cast<std::int64_t>(text.size());
  const auto readsFor = [&](std::int64_t offset, std::int64_t length) {
    const int before = source->reads;
    EXPECT_EQ(zip->read(offset, length), bytesOf(text.substr(offset, length))) << offset << "+" << length;
    return source->reads - before;
  };
  struct Step {
    std::int64_t offset, length;
    int reads;
  };
  const Step steps[] = {
      {kChunk + 5, 10, 1},          // chunk 1, whole
      {kChunk, 15, 0},              // cached
      {kChunk + 20, 5, 0},
      {2 * kChunk - 7, 7, 0},       // its last bytes, cached
      {2 * kChunk + 3, 2, 1},       // the short last chunk, whole
      {size - 9, 9, 0},             // to the file's end, cached
      {kChunk - 3, 6, 1},           // chunk 0 (chunk 1 cached)
      {0, 4, 0},
  };
  for (const Step& step : steps) EXPECT_EQ(readsFor(step.offset, step.length), step.reads) << step.offset;

  // A range past the text's end is refused whatever is cached.
  EXPECT_THROW(zip->read(size - 2, 3), DictZipException);
}

}  // namespace
}  // namespace tarnwick::codec
