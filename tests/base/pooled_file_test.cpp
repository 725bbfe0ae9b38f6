#include "base/pooled_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/file_replacements.h"
#include "temp_dir.h"

namespace tarnwick::base {
namespace {

std::string readAll(const PooledFile& file) {
  std::string text(file.size(), '\0');
  if (!file.readAt(0, std::span(reinterpret_cast<std::uint8_t*>(text.data()), text.size()))) return "<failed>";
  return text;
}

// The paths base::FileReplacements hears of while it lives.
class HeardReplacements {
 public:
  HeardReplacements()
      : subscription_(FileReplacements::subscribe([this](const std::filesystem::path& path) {
          const std::lock_guard guard(lock_);
          paths_.push_back(path);
        })) {}
  std::vector<std::filesystem::path> paths() const {
    const std::lock_guard guard(lock_);
    return paths_;
  }

 private:
  mutable std::mutex lock_;
  std::vector<std::filesystem::path> paths_;
  FileReplacements::Subscription subscription_;  // last: unsubscribed before the list goes
};

// What a pooled file reads once the pool has closed its descriptor: the same file opened again,
// never another one put under its name, nothing once it is gone. While its descriptor is still
// in the pool it reads the file it opened, as a kept descriptor does — unless that file was
// rewritten in place, whose bytes no longer lie where they were. Any change is reported once,
// however many reads meet it.
TEST(PooledFile, ReopensOnlyTheFileItOpened) {
  struct Case {
    const char* name;
    void (*change)(const std::filesystem::path& path);
    std::string whilePooled;  // read before the pool lets go
    std::string afterwards;   // read once it has
    bool reported;
  };
  const Case cases[] = {
      {"unchanged", [](const std::filesystem::path&) {}, "original", "original", false},
      {"replaced under its name",
       [](const std::filesystem::path& path) {
         std::ofstream(path.string() + ".new") << "imposter";
         std::filesystem::rename(path.string() + ".new", path);
       },
       "original", "<failed>", true},
      {"removed", [](const std::filesystem::path& path) { std::filesystem::remove(path); }, "original", "<failed>",
       true},
      {"rewritten in place", [](const std::filesystem::path& path) { std::ofstream(path) << "rewritten text"; },
       "<failed>", "<failed>", true},
      // Only the change time tells this one: the size is the same and the modification time was
      // put back, as `touch -r` or `cp -p` do.
      {"rewritten in place at the same size, its time put back",
       [](const std::filesystem::path& path) {
         const auto modified = std::filesystem::last_write_time(path);
         std::ofstream(path) << "imposter";
         std::filesystem::last_write_time(path, modified);
       },
       "<failed>", "<failed>", true},
  };
  const std::size_t capacity = DescriptorPool::capacity();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeardReplacements heard;
    testing::TempDir dir;
    std::ofstream(dir / "a.dict") << "original";
    std::ofstream(dir / "b.dict") << "other";
    DescriptorPool::setCapacity(1);
    PooledFile a(dir / "a.dict");
    c.change(dir / "a.dict");
    EXPECT_EQ(readAll(a), c.whilePooled);
    PooledFile b(dir / "b.dict");  // takes a's place in the pool
    EXPECT_EQ(DescriptorPool::openCount(), 1u);
    EXPECT_EQ(readAll(a), c.afterwards);
    EXPECT_EQ(readAll(b), "other");
    EXPECT_EQ(DescriptorPool::openCount(), 1u);
    EXPECT_EQ(a.replaced(), c.reported);
    EXPECT_EQ(heard.paths(), c.reported ? std::vector{dir / "a.dict"} : std::vector<std::filesystem::path>{});
  }
  DescriptorPool::setCapacity(capacity);
}

TEST(PooledFile, AMovedFileKeepsItsPlaceAndAFileLetGoLeavesThePool) {
  testing::TempDir dir;
  std::ofstream(dir / "a.dict") << "alpha";
  const std::size_t before = DescriptorPool::openCount();
  {
    PooledFile first(dir / "a.dict");
    EXPECT_EQ(DescriptorPool::openCount(), before + 1);
    PooledFile moved(std::move(first));
    EXPECT_EQ(readAll(moved), "alpha");
    EXPECT_FALSE(first.readAt(0, {}));  // NOLINT(bugprone-use-after-move): a moved-from file reads nothing
    EXPECT_EQ(DescriptorPool::openCount(), before + 1);
  }
  EXPECT_EQ(DescriptorPool::openCount(), before);
  EXPECT_THROW(PooledFile(dir / "missing.dict"), Error);
}

}  // namespace
}  // namespace tarnwick::base
