/*
 * Turns a list of words into a dictionary bundle with one entry per word, in list order, and
 * leaves the writing to writeBundle.
 */
#include "apple_sample.h"

#include "apple_bundle_writer.h"

namespace tarnwick::testing {

namespace {

std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '"') out += "&quot;";
    else out += c;
  }
  return out;
}

}  // namespace

std::filesystem::path makeAppleSample(const std::filesystem::path& dir, const std::vector<std::string>& headwords) {
  std::vector<apple::WriterEntry> entries;
  for (const std::string& word : headwords) {
    // The article is markup, so the word is escaped there; the keyword and the title take it
    // unescaped.
    entries.push_back(apple::WriterEntry{{{word, 0}}, word, "article of " + escaped(word)});
  }
  apple::BundleOptions options;
  options.displayName = "Sample Apple";
  return apple::writeBundle(dir, "Sample", entries, options);
}

}  // namespace tarnwick::testing
