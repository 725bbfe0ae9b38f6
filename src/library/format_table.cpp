/*
 * Holds one compile-time constant row per dictionary format and answers questions about formats
 * from it. Looking up a row is a linear scan of the table, and the managed-indexing question goes
 * through that same lookup. The extension lists are gathered from one recognition column at a
 * time, so a new extension in a row reaches them without further edits. The rows leave out the
 * fuzzy and full-text builders and so take the defaults declared in the row type.
 */
#include "library/format_table.h"

#include <algorithm>
#include <array>

#include "library/detection.h"

namespace tarnwick::library {
namespace {

using dict::DictionaryFormat;
using Names = std::span<const std::string_view>;

// The rows hold spans over these arrays, not copies, so the arrays need static storage for as long
// as the table is used.
constexpr std::string_view kIfo[] = {"ifo"};
constexpr std::string_view kLsd[] = {"lsd"};
constexpr std::string_view kBgl[] = {"bgl"};
constexpr std::string_view kZim[] = {"zim"};
constexpr std::string_view kSlob[] = {"slob"};
constexpr std::string_view kDct[] = {"dct"};
constexpr std::string_view kDsl[] = {"dsl"};
// This one keeps its leading dot because it is an ending of the whole file name; the last
// extension alone would be "dz", which two rows share.
constexpr std::string_view kDslDz[] = {".dsl.dz"};
constexpr std::string_view kXdxf[] = {"xdxf"};
constexpr std::string_view kXdxfDz[] = {".xdxf.dz"};
constexpr std::string_view kTei[] = {"tei"};
constexpr std::string_view kMdx[] = {"mdx"};
constexpr std::string_view kIndex[] = {"index"};
constexpr std::string_view kDictionary[] = {"dictionary"};

// clang-format off: one row per format, its loads on the second line.
constexpr std::array<DictionaryType, 13> kTable = {{
    {DictionaryFormat::stardict, {kIfo, {}, {}, &DetectionSniffers::starDict}, false,
     &FormatLoads::starDict, &FormatBuilds::none},
    {DictionaryFormat::lsd, {kLsd, {}, {}, &DetectionSniffers::lsd}, true,
     &FormatLoads::lsd, &FormatBuilds::lsd},
    {DictionaryFormat::babylon, {kBgl, {}, {}, &DetectionSniffers::babylon}, true,
     &FormatLoads::babylon, &FormatBuilds::babylon},
    {DictionaryFormat::zim, {kZim, {}, {}, &DetectionSniffers::zim}, false,
     &FormatLoads::zim, &FormatBuilds::none},
    {DictionaryFormat::slob, {kSlob, {}, {}, &DetectionSniffers::slob}, false,
     &FormatLoads::slob, &FormatBuilds::none},
    {DictionaryFormat::sdict, {kDct, {}, {}, &DetectionSniffers::sdict}, false,
     &FormatLoads::sdict, &FormatBuilds::none},
    {DictionaryFormat::dsl, {kDsl, {}, kDslDz, &DetectionSniffers::dsl}, true,
     &FormatLoads::dsl, &FormatBuilds::dsl},
    {DictionaryFormat::xdxf, {kXdxf, {}, kXdxfDz, &DetectionSniffers::xdxf}, true,
     &FormatLoads::xdxf, &FormatBuilds::xdxf},
    {DictionaryFormat::tei, {kTei, {}, {}, &DetectionSniffers::tei}, true,
     &FormatLoads::tei, &FormatBuilds::tei},
    {DictionaryFormat::wordNet, {{}, {}, {}, &DetectionSniffers::wordNet}, true,
     &FormatLoads::wordNet, &FormatBuilds::wordNet},
    {DictionaryFormat::mdict, {kMdx, {}, {}, &DetectionSniffers::mdict}, true,
     &FormatLoads::mdict, &FormatBuilds::mdict},
    {DictionaryFormat::dictd, {kIndex, {}, {}, nullptr}, false,
     &FormatLoads::dictd, &FormatBuilds::none},
    {DictionaryFormat::appleDictionary, {{}, kDictionary, {}, nullptr}, true,
     &FormatLoads::apple, &FormatBuilds::apple},
}};
// clang-format on

std::vector<std::string> sortedUnion(Names FormatRecognition::*column) {
  // The member pointer picks the column to collect; a row whose span is empty there adds nothing.
  std::vector<std::string> out;
  for (const DictionaryType& type : kTable) {
    for (const std::string_view name : type.recognition.*column) out.emplace_back(name);
  }
  std::sort(out.begin(), out.end());
  // std::unique drops only adjacent repeats, so the sort has to come first.
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace

namespace DictionaryTypes {

std::span<const DictionaryType> all() noexcept { return kTable; }

const DictionaryType& typeFor(dict::DictionaryFormat format) noexcept {
  for (const DictionaryType& type : kTable) {
    if (type.format == format) return type;
  }
  return kTable.front();  // unreachable: every format has a row (checked by the tests)
}

std::vector<std::string> fileExtensions() {
  std::vector<std::string> out = sortedUnion(&FormatRecognition::fileExtensions);
  // Added after sorting and duplicate removal: the result runs bgl, dct, dsl, ifo, index, lsd,
  // mdx, slob, tei, xdxf, zim, then these five. An extra that also appeared in a row would be
  // listed twice.
  for (const char* extra : {"dz", "xml", "gz", "ttl", "zip"}) out.emplace_back(extra);
  return out;
}

std::vector<std::string> packageExtensions() { return sortedUnion(&FormatRecognition::packageExtensions); }

}  // namespace DictionaryTypes

bool supportsManagedIndexing(dict::DictionaryFormat format) noexcept {
  return DictionaryTypes::typeFor(format).supportsManagedIndexing;
}

}  // namespace tarnwick::library
