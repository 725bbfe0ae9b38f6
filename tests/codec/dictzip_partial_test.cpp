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
using testutil::CountingSource;
using testutil::kDictzipChunk;

// A chunk met first near its start (its first third) is inflated only that far, with zlib; a
// read further into it, or a first read further in, inflates it whole (libdeflate) once, after
// which it is served from the cache. Every read returns the file's bytes.
TEST(DictZipPartialChunks, PrefixFirstThenWholeChunk) {
  testing::TempDir dir;
  std::string text;
  for (int i = 0; text.size() < 2 * kDictzipChunk + 1234; ++i) text += "line " + std::to_string(i * 104729) + "\n";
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
      {kDictzipChunk + 5, 10, 1},          // chunk 1 up to byte 15 only
      {kDictzipChunk, 15, 0},              // within that prefix
      {kDictzipChunk + 20, 5, 1},          // past it: the whole chunk now
      {2 * kDictzipChunk - 7, 7, 0},       // its last bytes, cached
      {2 * kDictzipChunk + 3, 2, 1},       // the short last chunk, a prefix
      {size - 9, 9, 1},             // to the file's end
      {kDictzipChunk - 3, 6, 1},           // chunk 0 whole (its end is needed) and chunk 1 cached
      {0, 4, 0},
  };
  for (const Step& step : steps) EXPECT_EQ(readsFor(step.offset, step.length), step.reads) << step.offset;

  // A range past the text's end is refused whatever is cached.
  EXPECT_THROW(zip->read(size - 2, 3), DictZipException);
}

}  // namespace
}  // namespace tarnwick::codec
