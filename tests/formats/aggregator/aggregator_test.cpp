// One word, looked up through the dictionary model, in every format built so far: DSL, MDict,
// StarDict, XDXF, dictd, TEI, WordNet, LSD, Apple, Babylon and Sdict. Each dictionary is made by its own
// suite's writer, by hand from the format's text layout, or is a real Debian dictionary.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>

#include "apple_bundle_writer.h"
#include "bgl_writer.h"
#include "dict/dictionary_aggregator.h"
#include "files.h"
#include "formats/apple/apple_dictionary.h"
#include "formats/babylon/babylon_dictionary.h"
#include "formats/dictd/dictd_dictionary.h"
#include "formats/dsl/dsl_dictionary.h"
#include "formats/dsl/indexed_dsl_dictionary.h"
#include "formats/lsd/lsd_dictionary.h"
#include "formats/mdict/mdict_dictionary.h"
#include "formats/sdict/sdict_dictionary.h"
#include "formats/stardict/stardict_dictionary.h"
#include "formats/tei/tei_dictionary.h"
#include "formats/wordnet/wordnet_dictionary.h"
#include "formats/xdxf/xdxf_dictionary.h"
#include "lsd_writer.h"
#include "mdict_writer.h"
#include "sdict_writer.h"
#include "temp_dir.h"
#include "text/decode.h"

namespace tarnwick {
namespace {

void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  testing::writeBytes(path, bytes);
}

// Shifts the highest byte out first, so the result doesn't depend on the host's byte order: 4
// becomes 00 00 00 04.
std::vector<std::uint8_t> bigEndian32(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
          static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

// Each block below writes one small dictionary into dir, opens it and appends it to sources; only
// the dictd block opens an installed one. The checks at the end loop over sources, so a further
// format needs just its own block to be covered. dir is declared first and so destroyed last,
// which keeps the files in place while the dictionaries are still open.
TEST(FormatAggregator, FindsOneWordInEveryFormat) {
  testing::TempDir dir;
  std::vector<dict::DictionarySourcePtr> sources;

  // DSL: UTF-16LE text with a byte-order mark.
  {
    // In DSL a line at the margin is a headword and an indented line below it is part of its
    // article, so the tab before the markup is needed.
    const std::string dsl = "#NAME \"Tiny DSL\"\n#INDEX_LANGUAGE \"English\"\n#CONTENTS_LANGUAGE \"German\"\n\n"
                            "house\n\t[m1][trn]Haus[/trn][/m]\n";
    // The mark has to be the first two bytes of the file, so the vector starts with it and the
    // encoded text follows.
    std::vector<std::uint8_t> bytes = {0xFF, 0xFE};
    const std::string units = text::encodeUtf16(dsl, text::Utf16Order::littleEndian);
    bytes.insert(bytes.end(), units.begin(), units.end());
    writeBytes(dir / "tiny.dsl", bytes);
    sources.push_back(std::make_shared<const dsl::IndexedDSLDictionary>(dsl::DSLDictionary(dir / "tiny.dsl")));
  }
  // MDict.
  {
    namespace mw = testing::mdict_writer;
    writeBytes(dir / "tiny.mdx", mw::write({{"house", mw::detail::bytesOf("<b>Haus</b>")}}).bytes);
    sources.push_back(mdict::MDictDictionary::open(dir / "tiny.mdx"));
  }
  // StarDict: .ifo, .idx (word, NUL, 32-bit big-endian offset and size), .dict.
  {
    // The record takes 6 bytes for the word with its NUL and 4 each for offset and size, 14 in
    // all.
    std::vector<std::uint8_t> idx = {'h', 'o', 'u', 's', 'e', 0};
    for (auto b : bigEndian32(0)) idx.push_back(b);
    // This size is the byte length of "Haus" in tiny.dict; a longer definition needs a larger
    // number here.
    for (auto b : bigEndian32(4)) idx.push_back(b);
    writeBytes(dir / "tiny.idx", idx);
    testing::writeText(dir / "tiny.dict", "Haus");
    // The size is taken from the vector, so it stays in step with the index when the word changes.
    // With sametypesequence=m each article is plain text without a type byte in front of it.
    testing::writeText(dir / "tiny.ifo", "StarDict's dict ifo file\nversion=2.4.2\nwordcount=1\nidxfilesize=" +
                                             std::to_string(idx.size()) +
                                             "\nbookname=Tiny StarDict\nsametypesequence=m\n");
    sources.push_back(stardict::StarDictDictionary::open(dir / "tiny.ifo"));
  }
  // XDXF.
  {
    testing::writeText(dir / "tiny.xdxf",
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xdxf lang_from=\"ENG\" lang_to=\"DEU\" "
                       "format=\"visual\"><full_name>Tiny XDXF</full_name><description>d</description>\n"
                       "<ar><k>house</k>Haus</ar>\n</xdxf>\n");
    sources.push_back(std::make_shared<const xdxf::XdxfDictionary>(dir / "tiny.xdxf"));
  }
  // WordNet, LMF XML.
  {
    // The sense reaches its definition through the synset id, so both places must say t-1. This
    // article is in English, which is one reason why the checks below ask for an answer and not
    // for a certain text.
    testing::writeText(dir / "tiny-wn.xml",
                       "<?xml version=\"1.0\"?>\n<LexicalResource><Lexicon id=\"t\" label=\"Tiny WordNet\" "
                       "version=\"1\" language=\"en\"><LexicalEntry id=\"e\"><Lemma writtenForm=\"house\" "
                       "partOfSpeech=\"n\"/><Sense id=\"s\" synset=\"t-1\"/></LexicalEntry><Synset id=\"t-1\">"
                       "<Definition>a dwelling</Definition></Synset></Lexicon></LexicalResource>");
    sources.push_back(std::make_shared<const wordnet::WordNetDictionary>(dir / "tiny-wn.xml"));
  }
  // dictd: Debian's English-German FreeDict dictionary.
  if (std::filesystem::exists("/usr/share/dictd/freedict-eng-deu.index")) {
    sources.push_back(dictd::DictdDictionary::open("/usr/share/dictd/freedict-eng-deu.index"));
  } else {
    // ADD_FAILURE marks the test as failed but lets it run on, so the other formats are still
    // checked.
    ADD_FAILURE() << "dict-freedict-eng-deu is not installed";
  }
  // TEI.
  {
    testing::writeText(dir / "eng-deu.tei",
                       "<TEI><teiHeader><title>Tiny TEI</title></teiHeader><text><body>"
                       "<entry><form><orth>house</orth></form><sense><cit><quote>Haus</quote></cit></sense></entry>"
                       "</body></text></TEI>");
    sources.push_back(tei::TeiDictionary::open(dir / "eng-deu.tei"));
  }
  // LSD.
  {
    testing::lsd::Options options;
    options.name = "Tiny LSD";
    writeBytes(dir / "tiny.lsd", testing::lsd::writeDictionary({{"house", "Haus"}}, options));
    sources.push_back(lsd::LSDDictionary::open(dir / "tiny.lsd"));
  }
  // Apple dictionary bundle.
  {
    testing::apple::BundleOptions options;
    options.displayName = "Tiny Apple";
    // The braces nest as entry list, entry, keyword list and keyword: one entry titled "house"
    // with one keyword of rank 0. The returned path is that of the bundle folder, which is what
    // gets opened.
    const auto bundle = testing::apple::writeBundle(dir.path(), "Tiny",
                                                    {{{{"house", 0}}, "house", "<span>Haus</span>"}}, options);
    sources.push_back(apple::AppleDictionary::open(bundle));
  }
  // Babylon.
  {
    testing::BglWriter()
        .property(0x01, testing::bglBytes("Tiny BGL"))
        .entry(testing::bglBytes("house"), testing::bglBytes("Haus"))
        .write(dir / "tiny.bgl");
    sources.push_back(babylon::BabylonDictionary::open(dir / "tiny.bgl"));
  }
  // Sdict.
  {
    testing::SdictContents contents;
    contents.title = "Tiny Sdict";
    contents.words = {{"house", "Haus"}};
    testing::writeSdict(dir / "tiny.dct", contents);
    sources.push_back(sdict::SdictDictionary::open(dir / "tiny.dct"));
  }

  const dict::DictionaryAggregator aggregator(sources);
  // The query has a capital letter while the dictionaries written above hold "house", so the exact
  // lookup must ignore case to find them.
  const auto entries = aggregator.lookupExact("House");
  std::map<dict::DictionaryFormat, int> found;
  for (const auto& entry : entries) {
    ++found[entry.sourceFormat];
    // An entry can be found and still have markup that can't be read, which counts as a failure of
    // that format.
    EXPECT_FALSE(entry.markup.isUnavailable()) << dict::rawValue(entry.sourceFormat);
  }
  for (const auto& source : sources) {
    // A format that gave no entry is missing from the map, and the index operator then yields 0,
    // so the check fails with the format's name. More than one entry is fine.
    EXPECT_GE(found[source->format()], 1) << dict::rawValue(source->format()) << " did not answer";
    // This asks the source itself and not the aggregator, so one format without completions can't
    // hide behind the others.
    EXPECT_FALSE(source->prefixMatching("hou", 5).empty()) << dict::rawValue(source->format());
  }
  const auto completions = aggregator.prefixMatching("HOUS", 3);
  // front() on an empty vector is undefined, so the test has to stop here when nothing came back.
  ASSERT_FALSE(completions.empty());
  EXPECT_EQ(completions.front(), "house");
}

}  // namespace
}  // namespace tarnwick
