/*
 * Checks how files are opened and read, and how failures are sorted into error categories. The
 * file tests put real file system objects in a temporary folder and look at what is refused, and
 * at reads near, at and past the end. The category tests need no files: they pass in error codes
 * and exceptions and compare the category that comes out, including that of a nested cause.
 */
#include "base/regular_file.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fstream>

#include "base/error.h"
#include "temp_dir.h"

namespace tarnwick::base {
namespace {

// Turns a refused open into its category and checks on the way that the error carries the very
// path that was asked for.
ErrorCategory categoryOpening(const std::filesystem::path& path) {
  try {
    RegularFile file(path);
  } catch (const Error& error) {
    EXPECT_EQ(error.path(), path);
    return error.category();
  }
  // An open that succeeds is recorded as a failure here; the value returned after it only
  // satisfies the return type and matches none of the categories the callers expect.
  ADD_FAILURE() << "opened " << path;
  return ErrorCategory::malformed;
}

TEST(RegularFile, RefusesEverythingButARegularFileAtOnce) {
  testing::TempDir dir;
  const auto fifo = dir / "x.dsl";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "folder.mdx");
  // Without O_NONBLOCK the FIFO would block this test forever (no writer ever comes).
  EXPECT_EQ(categoryOpening(fifo), ErrorCategory::unreadable);
  EXPECT_EQ(categoryOpening(dir / "folder.mdx"), ErrorCategory::unreadable);
  EXPECT_EQ(categoryOpening(dir / "missing.ifo"), ErrorCategory::notFound);
  // A character device opens without trouble, so the refusal has to come from its file type.
  EXPECT_EQ(categoryOpening("/dev/null"), ErrorCategory::unreadable);
  EXPECT_FALSE(isRegularFile(fifo));
  EXPECT_FALSE(isRegularFile(dir / "folder.mdx"));
  EXPECT_TRUE(isFolder(dir / "folder.mdx"));
  EXPECT_THROW(requireFolder(fifo), Error);
  EXPECT_NO_THROW(requireFolder(dir.path()));
}

TEST(RegularFile, ReadsByOffsetAndWholeWithinItsCap) {
  testing::TempDir dir;
  const auto path = dir / "a.txt";
  std::ofstream(path) << "0123456789";
  RegularFile file(path);
  EXPECT_EQ(file.size(), 10u);
  std::uint8_t four[4];
  // 6 + 4 = 10 ends exactly at the file's size, the last offset at which four bytes fit.
  ASSERT_TRUE(file.readAt(6, four));
  EXPECT_EQ(std::string(four, four + 4), "6789");
  EXPECT_FALSE(file.readAt(7, four));                 // past the end
  // Adding 4 to this offset would wrap round to 2, which looks like a place inside the ten bytes.
  EXPECT_FALSE(file.readAt(UINT64_MAX - 1, four));    // no overflow in the range check
  EXPECT_EQ(readRegularFileText(path, 10), "0123456789");
  // A cap of 10 lets the ten bytes through above; a cap of 9 throws instead of returning a
  // shortened text.
  try {
    (void)file.readAll(9);
    FAIL();
  } catch (const Error& error) {
    EXPECT_EQ(error.category(), ErrorCategory::tooLarge);
  }
  // A file that shrinks after opening gives short reads, not a crash.
  ::truncate(path.c_str(), 3);
  // The same read succeeded before the cut, through the same open file. A whole read returns the
  // three bytes that remain.
  EXPECT_FALSE(file.readAt(6, four));
  EXPECT_EQ(file.readAll(100).size(), 3u);
}

TEST(ErrorCategories, ForeignCodesMapInOnePlace) {
  EXPECT_EQ(categoryFromErrno(ENOENT), ErrorCategory::notFound);
  EXPECT_EQ(categoryFromErrno(EACCES), ErrorCategory::unreadable);
  EXPECT_EQ(categoryFromErrno(EISDIR), ErrorCategory::unreadable);
  EXPECT_EQ(categoryFromErrno(EFBIG), ErrorCategory::tooLarge);
  EXPECT_EQ(categoryFromZlib(-3), ErrorCategory::malformed);   // Z_DATA_ERROR
  EXPECT_EQ(categoryFromZlib(-4), ErrorCategory::tooLarge);    // Z_MEM_ERROR
  EXPECT_EQ(categoryFromSqlite(11), ErrorCategory::malformed);  // SQLITE_CORRUPT
  EXPECT_EQ(categoryFromSqlite(26), ErrorCategory::notThisFormat);  // SQLITE_NOTADB
  EXPECT_EQ(categoryFromSqlite(5), ErrorCategory::unreadable);  // SQLITE_BUSY
  // 14 | (1 << 8) is 270; the primary code sits in the low byte, so the mapping must look at that
  // and find 14.
  EXPECT_EQ(categoryFromSqlite(14 | (1 << 8)), ErrorCategory::notFound);  // extended CANTOPEN
}

TEST(ErrorCategories, CauseIsKeptAndDescribed) {
  const auto gzip = std::make_exception_ptr(Error(ErrorCategory::malformed, "gzip data is damaged"));
  const Error dsl(ErrorCategory::unreadable, "x.dsl.dz cannot be read", Error::Details{"x.dsl.dz", 4096, gzip});
  EXPECT_EQ(dsl.offset(), 4096u);
  EXPECT_EQ(categoryOf(dsl.cause()), ErrorCategory::malformed);
  EXPECT_EQ(describeChain(std::make_exception_ptr(dsl)), "x.dsl.dz cannot be read: gzip data is damaged");
  EXPECT_EQ(categoryOf(std::make_exception_ptr(OperationCancelled())), ErrorCategory::cancelled);
  EXPECT_EQ(categoryOf(std::make_exception_ptr(std::bad_alloc())), ErrorCategory::tooLarge);
  // A thrown value that is no exception class still gets a category, malformed, instead of
  // escaping.
  EXPECT_EQ(categoryOf(std::make_exception_ptr(42)), ErrorCategory::malformed);
  std::stop_source stop;
  EXPECT_NO_THROW(throwIfStopped(stop.get_token()));
  stop.request_stop();
  EXPECT_THROW(throwIfStopped(stop.get_token()), OperationCancelled);
}

}  // namespace
}  // namespace tarnwick::base
