/*
 * Builds a small MDict article file on disk for tests that need one: every headword becomes a
 * record, the writer encodes them all in memory, and the bytes are then saved in one go.
 */
#include "mdict_sample.h"

#include "files.h"
#include "mdict_writer.h"

namespace tarnwick::testing {

std::filesystem::path makeMdictSample(const std::filesystem::path& dir, const std::vector<std::string>& headwords) {
  std::vector<mdict_writer::Record> records;
  records.reserve(headwords.size());
  for (const std::string& word : headwords) records.push_back({word, mdict_writer::recordText("article of " + word)});
  mdict_writer::Options options;
  options.title = "Sample";
  const auto path = dir / "sample.mdx";
  writeBytes(path, mdict_writer::write(records, options).bytes);
  return path;
}

}  // namespace tarnwick::testing
