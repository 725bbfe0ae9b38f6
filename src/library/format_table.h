// The format table: one row per dictionary format, in the fixed order that is also the
// tie-break order of every detection pass (library/detection.h).
//
// A row holds what recognises the format — file extensions, package (folder) extensions,
// whole-name suffixes and a content sniffer —, whether the format takes part in managed
// indexing, how a file of it is loaded, how its body index is built and how its fuzzy and
// full-text indexes are built. Detection reads only `format` and `recognition`.
//
// The table is a constant built at compile time; every function here is thread-safe.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dict/dictionary_format.h"
#include "indexes/default_index_builds.h"
#include "library/format_builds.h"
#include "library/format_loads.h"

namespace tarnwick::library {

struct DetectionProbe;

using FuzzyBuildFunction = IndexBuildStream (*)(dict::DictionarySourcePtr source,
                                                std::optional<std::filesystem::path> sourceURL, std::string key,
                                                IndexStorage storage, runtime::TaskPool& pool,
                                                std::shared_ptr<IndexBuildLifetime> lifetime);
using FullTextBuildFunction = FuzzyBuildFunction;

// A content test on a file's head; nullptr in a row means "never".
using Sniffer = bool (*)(const DetectionProbe&);

struct FormatRecognition {
  std::span<const std::string_view> fileExtensions;     // lower case, without the dot
  std::span<const std::string_view> packageExtensions;  // extensions of folders opened as one dictionary
  std::span<const std::string_view> filenameSuffixes;   // lower-case endings of the whole name, dot included
  Sniffer sniff = nullptr;
};

struct DictionaryType {
  dict::DictionaryFormat format;
  FormatRecognition recognition;
  bool supportsManagedIndexing;
  // Opens a file of this format with its companions, index-first (library/format_loads.h).
  LoadFunction load;
  // Builds the body index of a file of this format (library/format_builds.h); the self-indexed
  // formats keep FormatBuilds::none.
  BodyBuildFunction buildBodyIndex = &FormatBuilds::none;
  // Builds the trigram and phonetic files, and the full-text file, from a loaded source
  // (indexes/default_index_builds.h); every format uses the defaults.
  FuzzyBuildFunction buildFuzzyIndex = &DefaultIndexBuilds::buildFuzzyIndex;
  FullTextBuildFunction buildFullTextIndex = &DefaultIndexBuilds::buildFullTextIndex;

  bool sniff(const DetectionProbe& probe) const { return recognition.sniff != nullptr && recognition.sniff(probe); }
};

namespace DictionaryTypes {

// The 13 rows: StarDict, LSD, Babylon, ZIM, Slob, Sdict, DSL, XDXF, TEI, WordNet, MDict, dictd,
// Apple dictionary.
std::span<const DictionaryType> all() noexcept;

// The row of `format`; every format has exactly one.
const DictionaryType& typeFor(dict::DictionaryFormat format) noexcept;

// For open panels and the folder scan: every row's file extensions once each, in ascending
// order, then "dz", "xml", "gz", "ttl", "zip" (not sorted in), which let the user pick
// .dsl.dz and .xdxf.dz files and WordNet files whose last extension belongs to no row.
std::vector<std::string> fileExtensions();

// Every row's package extensions once each, ascending ("dictionary").
std::vector<std::string> packageExtensions();

}  // namespace DictionaryTypes

// typeFor(format).supportsManagedIndexing: true for lsd, babylon, dsl, xdxf, tei, wordNet,
// mdict and appleDictionary.
bool supportsManagedIndexing(dict::DictionaryFormat format) noexcept;

}  // namespace tarnwick::library
