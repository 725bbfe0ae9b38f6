/*
 * Checks the MIME type chosen from a path's extension, and a provider that serves files from one
 * folder and refuses paths that lead out of it. SetUp builds a new tree for each test: the served
 * folder res, two files beside it, and links that stay inside or lead outside. served() joins
 * content and type into one string, so a single comparison covers both, and nullopt means refused
 * or not found.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "dict/directory_resource_provider.h"
#include "dict/resource_mime.h"
#include "files.h"
#include "temp_dir.h"

namespace tarnwick::dict {
namespace {

using testing::TempDir;
using testing::writeText;

TEST(ResourceMIME, TypeByExtension) {
  struct Row {
    std::string_view path, type;
  };
  // Case is ignored, as Photo.JPG shows, and a missing, empty or unlisted extension gives
  // application/octet-stream. Only the last extension counts, so archive.tar.gz is looked up by
  // gz.
  const Row rows[] = {
      {"img/Photo.JPG", "image/jpeg"},   {"sound.Mp3", "audio/mpeg"},
      {"styles.css", "text/css"},        {"README", "application/octet-stream"},
      {"archive.tar.gz", "application/octet-stream"},
      {"a.b/c", "application/octet-stream"},  // the extension is read from the last component
      {"x.woff2", "font/woff2"},         {"x.spx", "audio/ogg"},
      {"x.m4a", "audio/mp4"},            {"x.svg", "image/svg+xml"},
      {"x.", "application/octet-stream"},
  };
  for (const Row& row : rows) EXPECT_EQ(ResourceMIME::typeForPath(row.path), row.type) << row.path;
}

class DirectoryResourceProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One call makes res, img and sub, which must exist before the files are written. The empty
    // sub gives img/sub/../a.png a real folder to pass through.
    std::filesystem::create_directories(dir / "res/img/sub");
    writeText(dir / "res/img/a.png", "PNG");
    writeText(dir / "res/100%.png", "percent");
    writeText(dir / "other.txt", "outside");
    writeText(dir / "secret.png", "outside");
    std::filesystem::create_directory_symlink(dir.path(), dir / "res/up");            // leads outside
    std::filesystem::create_symlink(dir / "secret.png", dir / "res/leak.png");        // leads outside
    std::filesystem::create_symlink(dir / "res/img/a.png", dir / "res/alias.png");    // stays inside
  }

  std::optional<std::string> served(std::string_view path) {
    // A new provider for each call keeps one path's result from affecting the next.
    DirectoryResourceProvider provider(dir / "res");
    auto resource = provider.resourceForPath(path);
    if (!resource) return std::nullopt;
    return std::string(resource->data.begin(), resource->data.end()) + " " + resource->mimeType;
  }

  TempDir dir;
};

TEST_F(DirectoryResourceProviderTest, ServesFilesInsideTheFolder) {
  EXPECT_EQ(served("img/a.png"), "PNG image/png");
  // A leading slash still means the served folder, not the file system's root.
  EXPECT_EQ(served("/img/a.png"), "PNG image/png");
  EXPECT_EQ(served("img%2Fa.png"), std::nullopt);  // paths arrive decoded: never decoded again
  EXPECT_EQ(served("img/sub/../a.png"), "PNG image/png");
  EXPECT_EQ(served("alias.png"), "PNG image/png");
  EXPECT_EQ(served("100%.png"), "percent image/png");  // not valid percent-encoding: used as written
}

TEST_F(DirectoryResourceProviderTest, RefusesPathsLeavingTheFolder) {
  // other.txt and secret.png do exist, so ../other.txt, up/other.txt and leak.png are refused for
  // where they lead, not because nothing is there.
  for (std::string_view path : {"../other.txt", "img/../../other.txt", "img/..%2F..%2Fother.txt", "up/other.txt",
                                "leak.png", "/etc/passwd", "//etc/passwd", "../../../../../../etc/passwd"}) {
    EXPECT_EQ(served(path), std::nullopt) << path;
  }
}

TEST_F(DirectoryResourceProviderTest, RefusesEmptyPathsFoldersAndMissingFiles) {
  for (std::string_view path : {"", "/", "%2F", "img", "img/sub/", "missing.png", "img/a.png%00.txt"}) {
    EXPECT_EQ(served(path), std::nullopt) << path;
  }
  // A missing root folder does not make the constructor throw; the lookup just finds nothing.
  EXPECT_EQ(DirectoryResourceProvider(dir / "no-such-folder").resourceForPath("a.png"), std::nullopt);
}

}  // namespace
}  // namespace tarnwick::dict
