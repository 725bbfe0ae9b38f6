// Checks the test-side writer against an independent reader of Apple dictionary bundles:
// Debian's pyglossary (python3-pyglossary), which reads Body.data on its own.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "apple_bundle_writer.h"
#include "files.h"
#include "run_tool.h"
#include "temp_dir.h"
#include "installed.h"

namespace tarnwick::testing::apple {
namespace {

TEST(ApplePyglossaryTest, IndependentReaderSeesTheWrittenEntries) {
  if (!haveTool("pyglossary")) TARNWICK_SKIP_OUTSIDE_CI("pyglossary (python3-pyglossary) is not installed");
  // Debian's pyglossary runs under /usr/bin/python3 and reads bundles with lxml.
  if (runTool({"/usr/bin/python3", "-c", "import lxml"}).exitCode != 0) {
    TARNWICK_SKIP_OUTSIDE_CI("pyglossary needs python3-lxml to read Apple bundles");
  }
  const std::vector<WriterEntry> entries = freedictEntries(60, 7919);
  if (entries.empty()) TARNWICK_SKIP_OUTSIDE_CI("dict-freedict-eng-deu is not installed");
  TempDir dir;
  const auto bundle = writeBundle(dir.path(), "Checked", entries, BundleOptions{});
  const auto out = dir / "out.txt";
  const ToolResult r = runTool({"pyglossary", "--read-format=AppleDictBin", "--write-format=Tabfile",
                                "--no-progress-bar", bundle.string(), out.string()});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  std::map<std::string, std::string> read;
  std::istringstream lines(readText(out));
  for (std::string line; std::getline(lines, line);) {
    const std::size_t tab = line.find('\t');
    if (tab != std::string::npos) read[line.substr(0, tab)] = line.substr(tab + 1);
  }
  // The tab file holds each entry's element, line breaks written as "\n"; titles are trimmed.
  auto trimmed = [](std::string t) {
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
  };
  ASSERT_EQ(read.size(), entries.size() + 1) << "entries and the ##name line";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::string element;
    for (const char c : entryElement(entries[i], i))
      element += c == '\n' ? std::string("\\n") : std::string(1, c);
    const auto found = read.find(trimmed(entries[i].title));
    ASSERT_NE(found, read.end()) << entries[i].title;
    EXPECT_EQ(found->second, element);
  }
}

}  // namespace
}  // namespace tarnwick::testing::apple
