// A whole gzip member read from a file in steps: a decompression bomb refused after its bound with
// a fixed amount of memory however many inflate at once, the text kept only as far as asked,
// damage named, and a stop asked between steps.
#include "codec/gzip_member.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "codec/data_store.h"
#include "codec/gzip.h"
#include "files.h"
#include "gzip_bomb.h"
#include "temp_dir.h"

namespace tarnwick::codec {
namespace {

constexpr std::uint64_t kMiB = 1 << 20;

// What one inflation may hold beyond the text it keeps: two 256 KiB buffers, the decoder and the
// header's read, with room to spare.
constexpr std::uint64_t kStepMemory = 2 * kMiB;

std::string sampleText(std::size_t words) {
  std::string text;
  for (std::size_t i = 0; i < words; ++i) text += "word" + std::to_string(i * 7919 % 100003) + " means something\n";
  return text;
}

std::shared_ptr<const FileByteSource> fileOf(const std::filesystem::path& path) { return FileByteSource::open(path); }

// The error an inflation ends in (none when it succeeds).
std::exception_ptr failureOf(const ByteSource& source, const GzipMemberLimits& limits) {
  try {
    Gzip::inflateMember(source, limits);
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

std::string whatOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  }
}

TEST(GzipMember, ABombIsRefusedAtItsBoundHoldingOnlyItsSteps) {
  testing::TempDir dir;
  // 48 MiB of zeros in about 48 KiB: its bound is the 16 MiB allowance.
  testing::writeGzipBomb(dir / "bomb.gz", 48 * kMiB);
  const auto file = fileOf(dir / "bomb.gz");
  ASSERT_LT(file->size(), kMinTextAllowance / kMaxTextRatio);
  GzipMemberLimits limits;
  limits.maxOutput = Gzip::plausibleTextSize(file->size());
  EXPECT_EQ(limits.maxOutput, kMinTextAllowance);

  Gzip::resetInflationPeak();
  const std::uint64_t before = Gzip::inflationMemory().held;
  const auto error = failureOf(*file, limits);
  ASSERT_TRUE(error);
  EXPECT_EQ(base::categoryOf(error), base::ErrorCategory::malformed);
  EXPECT_NE(whatOf(error).find("decompression bomb"), std::string::npos) << whatOf(error);
  EXPECT_LE(Gzip::inflationMemory().peak - before, kStepMemory);
  EXPECT_EQ(Gzip::inflationMemory().held, before);

  // The bound: kMaxTextRatio times the file, at least 16 MiB, at most 1 GiB.
  EXPECT_EQ(Gzip::plausibleTextSize(kMaxGzipMember), kMaxGzipMember);
  EXPECT_EQ(Gzip::plausibleTextSize(1 * kMiB), kMaxTextRatio * kMiB);
}

// Eight bombs at once (a start with eight such data files): the memory all of them hold together
// is eight inflations' steps, whatever their texts would be.
TEST(GzipMember, EightBombsAtOnceHoldOnlyTheirSteps) {
  testing::TempDir dir;
  testing::writeGzipBomb(dir / "bomb.gz", 128 * kMiB);
  const auto file = fileOf(dir / "bomb.gz");
  Gzip::resetInflationPeak();
  const std::uint64_t before = Gzip::inflationMemory().held;
  std::atomic<int> refused{0};
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < 8; ++i) {
      threads.emplace_back([&] {
        GzipMemberLimits limits;
        limits.maxOutput = Gzip::plausibleTextSize(file->size());
        if (base::categoryOf(failureOf(*file, limits)) == base::ErrorCategory::malformed) ++refused;
      });
    }
  }
  EXPECT_EQ(refused.load(), 8);
  EXPECT_LE(Gzip::inflationMemory().peak - before, 8 * kStepMemory);
}

// Bytes after the member raise nothing: a bomb padded with noise up to a size whose bound covers
// its text is refused by what its member consumed, within its first megabytes, and a good member
// followed by anything is damaged.
TEST(GzipMember, BytesAfterTheMemberAreDamageAndRaiseNoBound) {
  testing::TempDir dir;
  // 160 MiB of zeros (about 160 KiB) padded to about 9 MiB: by its size it may hold 1 GiB.
  testing::writeGzipBomb(dir / "padded.gz", 160 * kMiB);
  testing::appendNoise(dir / "padded.gz", 9 * kMiB);
  testing::writeGzipFile(dir / "text.gz", sampleText(20'000));
  testing::appendNoise(dir / "text.gz", 100);

  struct Case {
    const char* name;
    std::filesystem::path file;
    const char* says;
  };
  for (const Case& c : {Case{"a padded bomb", dir / "padded.gz", "decompression bomb"},
                        Case{"a text with bytes after it", dir / "text.gz", "100 bytes follow the end"}}) {
    SCOPED_TRACE(c.name);
    const auto file = fileOf(c.file);
    GzipMemberLimits limits;
    limits.maxOutput = Gzip::plausibleTextSize(file->size());
    Gzip::resetInflationPeak();
    const std::uint64_t before = Gzip::inflationMemory().held;
    const auto error = failureOf(*file, limits);
    ASSERT_TRUE(error);
    EXPECT_EQ(base::categoryOf(error), base::ErrorCategory::malformed);
    EXPECT_NE(whatOf(error).find(c.says), std::string::npos) << whatOf(error);
    EXPECT_LE(Gzip::inflationMemory().peak - before, kStepMemory);
  }
}

// The budget all inflations share: a text that alone needs more is refused naming it; texts that
// fit one at a time wait for each other.
TEST(GzipMember, TheSharedBudgetRefusesWhatAloneIsOverItAndMakesOthersWait) {
  testing::TempDir dir;
  const std::string text = sampleText(200'000);  // about 5 MiB
  testing::writeGzipFile(dir / "text.gz", text);
  const auto file = fileOf(dir / "text.gz");
  struct BudgetBack {
    std::uint64_t before = Gzip::setInflationBudget(4 * kMiB);
    ~BudgetBack() { Gzip::setInflationBudget(before); }
  } budget;

  const auto error = failureOf(*file, {});
  ASSERT_TRUE(error);
  EXPECT_EQ(base::categoryOf(error), base::ErrorCategory::tooLarge);
  EXPECT_NE(whatOf(error).find("more memory than the library may use (the 4 MiB all loads together may hold"), std::string::npos)
      << whatOf(error);

  // With room for one text at a time, four at once all inflate, one after another.
  const std::uint64_t room = text.size() + kStepMemory;
  Gzip::setInflationBudget(room);
  Gzip::resetInflationPeak();
  const std::uint64_t before = Gzip::inflationMemory().held;
  std::atomic<int> whole{0};
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < 4; ++i) {
      threads.emplace_back([&] {
        try {
          if (Gzip::inflateMember(*file, {}).kept.size() == text.size()) ++whole;
        } catch (const std::exception&) {
          // counted as not whole
        }
      });
    }
  }
  EXPECT_EQ(whole.load(), 4);
  EXPECT_LE(Gzip::inflationMemory().peak - before, room);
}

TEST(GzipMember, KeepsTheTextOnlyAsFarAsAsked) {
  testing::TempDir dir;
  const std::string text = sampleText(200'000);  // about 5 MiB, several steps
  testing::writeGzipFile(dir / "text.gz", text);
  const auto file = fileOf(dir / "text.gz");

  GzipMemberLimits limits;
  limits.maxOutput = Gzip::plausibleTextSize(file->size());
  const GzipMemberText whole = Gzip::inflateMember(*file, limits);
  EXPECT_EQ(whole.size, text.size());
  EXPECT_EQ(std::string(whole.kept.begin(), whole.kept.end()), text);

  limits.keep = 1000;
  Gzip::resetInflationPeak();
  const std::uint64_t before = Gzip::inflationMemory().held;
  const GzipMemberText head = Gzip::inflateMember(*file, limits);
  EXPECT_EQ(head.size, text.size());
  EXPECT_EQ(std::string(head.kept.begin(), head.kept.end()), text.substr(0, 1000));
  EXPECT_LE(Gzip::inflationMemory().peak - before, kStepMemory);
}

TEST(GzipMember, DamageIsNamed) {
  testing::TempDir dir;
  const std::string text = sampleText(50'000);
  testing::writeGzipFile(dir / "text.gz", text);
  const auto whole = testing::readBytes(dir / "text.gz");

  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    base::ErrorCategory category;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"cut in half", {whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2)},
       base::ErrorCategory::malformed, "cut short"},
      {"header only", {whole.begin(), whole.begin() + 10}, base::ErrorCategory::malformed, "cut short"},
      {"not gzip", std::vector<std::uint8_t>(whole.size(), 'x'), base::ErrorCategory::notThisFormat, "not a gzip file"},
      {"header cut", {whole.begin(), whole.begin() + 6}, base::ErrorCategory::notThisFormat, "header"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MemoryByteSource source(c.bytes);
    const auto error = failureOf(source, {});
    ASSERT_TRUE(error);
    EXPECT_EQ(base::categoryOf(error), c.category);
    EXPECT_NE(whatOf(error).find(c.says), std::string::npos) << whatOf(error);
  }
}

// A source that asks its reader to stop once it has been read `after` times.
class StoppingSource final : public ByteSource {
 public:
  StoppingSource(std::shared_ptr<const ByteSource> inner, std::stop_source& stop, int after)
      : inner_(std::move(inner)), stop_(stop), after_(after) {}
  std::uint64_t size() const noexcept override { return inner_->size(); }
  bool readAt(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    if (++reads_ == after_) stop_.request_stop();
    return inner_->readAt(offset, out);
  }
  int reads() const { return reads_; }

 private:
  std::shared_ptr<const ByteSource> inner_;
  std::stop_source& stop_;
  int after_;
  mutable std::atomic<int> reads_{0};
};

TEST(GzipMember, AStopIsAnsweredAtTheNextStep) {
  testing::TempDir dir;
  testing::writeGzipFile(dir / "text.gz", sampleText(400'000));  // over a megabyte compressed
  std::stop_source stop;
  const StoppingSource source(fileOf(dir / "text.gz"), stop, 2);
  GzipMemberLimits limits;
  limits.stop = stop.get_token();
  const auto error = failureOf(source, limits);
  EXPECT_EQ(base::categoryOf(error), base::ErrorCategory::cancelled);
  // The header, one piece, and no more.
  EXPECT_LE(source.reads(), 3);
}

}  // namespace
}  // namespace tarnwick::codec
