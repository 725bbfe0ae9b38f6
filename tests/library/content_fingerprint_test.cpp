#include "indexes/content_fingerprint.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>
#include <string>
#include <vector>

#include "fifo_watchdog.h"
#include "files.h"
#include "run_tool.h"
#include "temp_dir.h"

namespace tarnwick::library {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The fingerprint as the shell computes it, independently of our code: the size as 8
// little-endian bytes written with printf, then head -c and tail -c, through sha256sum.
std::string shellFingerprint(const fs::path& file) {
  const std::string script = R"SH(f="$1"
s=$(stat -L -c %s "$f")
{
  i=0
  while [ $i -lt 8 ]; do printf "\\$(printf %03o $(( (s >> (8 * i)) & 255 )))"; i=$((i + 1)); done
  head -c 262144 "$f"
  if [ "$s" -gt 524288 ]; then tail -c 262144 "$f"; fi
} | sha256sum | { read -r digest rest; printf '%s:%s' "$s" "$digest"; })SH";
  const auto result = testing::runTool({"sh", "-c", script, "fingerprint", file.string()});
  EXPECT_EQ(result.exitCode, 0);
  return result.output;
}

std::vector<std::uint8_t> randomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> out(size);
  for (auto& b : out) b = static_cast<std::uint8_t>(random());
  return out;
}

TEST(ContentFingerprint, AgreesWithTheShell) {
  TempDir dir;
  std::vector<fs::path> files;
  for (const std::size_t size : {std::size_t{0}, std::size_t{10}, std::size_t{300 * 1024}, std::size_t{512 * 1024},
                                 std::size_t{512 * 1024 + 1}, std::size_t{3 * 1024 * 1024 + 17}}) {
    files.push_back(dir / ("f" + std::to_string(size)));
    testing::writeBytes(files.back(), randomBytes(size, static_cast<unsigned>(size)));
  }
  files.push_back("/usr/share/dictd/wn.dict.dz");
  for (const fs::path& file : files) {
    const auto fingerprint = ContentFingerprint::compute(file);
    ASSERT_TRUE(fingerprint) << file;
    EXPECT_EQ(*fingerprint, shellFingerprint(file)) << file;
  }
  // Of an empty file: "0:" and the SHA-256 of eight zero bytes.
  EXPECT_EQ(ContentFingerprint::compute(files[0]),
            "0:af5570f5a1810b7af78caf4bc70a660f0df51e42baf91d4de5b2328de0e83dfc");
}

TEST(ContentFingerprint, CoversOnlyTheSizeAndTheTwoEnds) {
  TempDir dir;
  struct Case {
    std::size_t size;
    std::size_t changedByte;
    bool changes;
  };
  const std::vector<Case> cases = {
      {300 * 1024, 262144, false},          // after the first 256 KiB of a short file
      {300 * 1024, 262143, true},           // the last byte of the first 256 KiB
      {512 * 1024, 512 * 1024 - 1, false},  // exactly 512 KiB: only the first 256 KiB counts
      {512 * 1024 + 1, 262144, false},      // the one byte between the two ends
      {512 * 1024 + 1, 262145, true},       // the first byte of the last 256 KiB
      {4 * 1024 * 1024, 2 * 1024 * 1024, false},
      {4 * 1024 * 1024, 4 * 1024 * 1024 - 1, true},
  };
  for (const Case& c : cases) {
    auto bytes = randomBytes(c.size, 7);
    testing::writeBytes(dir / "a", bytes);
    bytes[c.changedByte] ^= 0x5A;
    testing::writeBytes(dir / "b", bytes);
    EXPECT_EQ(ContentFingerprint::compute(dir / "a") != ContentFingerprint::compute(dir / "b"), c.changes)
        << c.size << " byte " << c.changedByte;
  }
  // The size leads: a file one byte longer never shares the fingerprint.
  testing::writeBytes(dir / "a", std::vector<std::uint8_t>(1000, 0));
  testing::writeBytes(dir / "b", std::vector<std::uint8_t>(1001, 0));
  EXPECT_NE(ContentFingerprint::compute(dir / "a"), ContentFingerprint::compute(dir / "b"));
  // Copies under other names agree.
  fs::copy_file("/usr/share/dictd/devil.index", dir / "renamed.txt");
  EXPECT_EQ(ContentFingerprint::compute(dir / "renamed.txt"), ContentFingerprint::compute("/usr/share/dictd/devil.index"));
}

TEST(ContentFingerprint, BundlesByTheirBodyData) {
  TempDir dir;
  const auto makeBundle = [&](const std::string& name, std::size_t bodySize, unsigned seed) {
    const fs::path bundle = dir / name;
    fs::create_directories(bundle / "Contents" / "Resources");
    testing::writeBytes(bundle / "Contents" / "Resources" / "Body.data", randomBytes(bodySize, seed));
    testing::writeText(bundle / "Contents" / "Info.plist", "<plist/>");
    return bundle;
  };
  const fs::path a = makeBundle("A.dictionary", 5000, 1);
  const fs::path b = makeBundle("B.dictionary", 5000, 2);
  const auto fa = ContentFingerprint::compute(a);
  ASSERT_TRUE(fa);
  EXPECT_EQ(fa, ContentFingerprint::compute(a / "Contents" / "Resources" / "Body.data"));
  EXPECT_EQ(fa->substr(0, 5), "5000:");
  EXPECT_NE(fa, ContentFingerprint::compute(b));  // two bundles never look alike by their folders
  fs::create_directories(dir / "Empty.dictionary" / "Contents");
  EXPECT_EQ(ContentFingerprint::compute(dir / "Empty.dictionary"), std::nullopt);
}

TEST(ContentFingerprint, NothingForWhatCannotBeRead) {
  TempDir dir;
  const fs::path fifo = dir / "x.mdx";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  testing::expectReturnsWithoutBlocking([&] { EXPECT_EQ(ContentFingerprint::compute(fifo), std::nullopt); }, fifo);
  EXPECT_EQ(ContentFingerprint::compute(dir / "missing"), std::nullopt);
  EXPECT_EQ(ContentFingerprint::compute(dir.path()), std::nullopt);
  EXPECT_EQ(ContentFingerprint::compute("/dev/zero"), std::nullopt);
  if (::geteuid() != 0) {  // root reads anything
    testing::writeText(dir / "secret", "x");
    fs::permissions(dir / "secret", fs::perms::none);
    EXPECT_EQ(ContentFingerprint::compute(dir / "secret"), std::nullopt);
  }
}

}  // namespace
}  // namespace tarnwick::library
