// What the wordnet_real_data fixture step writes once per ctest run into the build tree, and
// what the real-data tests read back: Debian's wordnet-base (/usr/share/wordnet) zipped in two
// layouts, the same data written as LMF XML (plain and gzip), RDF Turtle and the JSON export,
// the number of lemmas of the database without its exception lists, and digests of the
// articles our reader makes from the two archives (so that a test comparing another form with
// an archive need not open the archive again).
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dict/dictionary_entry.h"

namespace tarnwick::wordnet::real_data {

namespace fs = std::filesystem;

// The files of the folder, by what they hold.
inline constexpr std::string_view kRootArchive = "wordnet-root.zip";      // database files at the root
inline constexpr std::string_view kFolderArchive = "wordnet-folder.zip";  // under dict/, no *.exc
inline constexpr std::string_view kLmfXml = "english-wordnet-2024.xml";   // with exceptions; also .gz
inline constexpr std::string_view kTurtle = "English-WordNet-2023-plus.ttl";  // without exceptions
inline constexpr std::string_view kJsonExport = "english-wordnet-2024-rc1.zip";  // with exceptions
inline constexpr std::string_view kFolderLemmas = "folder-lemmas.txt";
inline constexpr std::string_view kRootDigest = "root-entries.digest";
inline constexpr std::string_view kRootCanonicalDigest = "root-canonical.digest";
inline constexpr std::string_view kFolderDigest = "folder-entries.digest";
inline constexpr std::string_view kReady = "ready";

inline std::uint64_t fnv1a(std::string_view s, std::uint64_t hash = 14695981039346656037ull) {
  for (const unsigned char c : s) hash = (hash ^ c) * 1099511628211ull;
  return hash;
}

inline std::string hex(std::uint64_t v) {
  std::ostringstream out;
  out << std::hex << v;
  return out.str();
}

// One line per entry: a hash of its words and one of its article; then one line for the
// sorted headword list given.
inline std::vector<std::string> digest(const std::vector<std::pair<std::vector<std::string>, std::string>>& entries,
                                       const std::vector<std::string>& headwords) {
  std::vector<std::string> lines;
  lines.reserve(entries.size() + 1);
  for (const auto& [words, body] : entries) {
    std::uint64_t h = fnv1a("words");
    for (const std::string& w : words) h = fnv1a(w, fnv1a("\x1F", h));
    lines.push_back(hex(h) + " " + hex(fnv1a(body)) + " " + std::to_string(body.size()));
  }
  std::uint64_t all = fnv1a("headwords");
  for (const std::string& w : headwords) all = fnv1a(w, fnv1a("\x1F", all));
  lines.push_back("headwords " + hex(all) + " " + std::to_string(headwords.size()));
  return lines;
}

inline std::vector<std::pair<std::vector<std::string>, std::string>> plain(const std::vector<dict::IndexableEntry>& entries) {
  std::vector<std::pair<std::vector<std::string>, std::string>> out;
  out.reserve(entries.size());
  for (const auto& e : entries) out.emplace_back(e.headwords, e.body);
  return out;
}

// The articles with each Synonyms paragraph's links in byte order, sorted by words then
// article: for comparisons where the reading order legitimately differs (the JSON export comes
// lemma by lemma).
inline std::vector<std::pair<std::vector<std::string>, std::string>> canonical(
    const std::vector<dict::IndexableEntry>& entries) {
  std::vector<std::pair<std::vector<std::string>, std::string>> out;
  for (const auto& e : entries) {
    std::string html = e.body;
    for (std::size_t at = 0; (at = html.find("<p>Synonyms: ", at)) != std::string::npos;) {
      at += 13;
      const std::size_t end = html.find("</p>", at);
      std::vector<std::string> links;
      for (std::size_t i = at; i < end;) {
        const std::size_t close = html.find("</a>", i) + 4;
        links.push_back(html.substr(i, close - i));
        i = close + (close < end ? 2 : 0);
      }
      std::sort(links.begin(), links.end());
      std::string joined;
      for (const auto& l : links) joined += (joined.empty() ? "" : ", ") + l;
      html.replace(at, end - at, joined);
    }
    out.emplace_back(e.headwords, html);
  }
  std::sort(out.begin(), out.end());
  return out;
}

inline void writeLines(const fs::path& file, const std::vector<std::string>& lines) {
  std::ofstream out(file, std::ios::binary);
  for (const std::string& l : lines) out << l << '\n';
}

inline std::vector<std::string> readLines(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

}  // namespace tarnwick::wordnet::real_data
