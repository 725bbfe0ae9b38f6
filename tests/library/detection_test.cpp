/*
 * Checks how a path is matched to a dictionary format: first by its name, then, if sniffing is on,
 * by the bytes at its start. The small helpers build byte strings and gzip files, and each test
 * that needs files makes its own temporary folder, so the tests share no state on disk. Early
 * tests pin the format table and the pure head checks, which need no files. Later ones run
 * detection on real paths, mostly once with sniffing and once without, because some content is
 * read even when sniffing is off. The last ones need installed system dictionaries and FIFOs.
 */
#include "library/detection.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "fifo_watchdog.h"
#include "files.h"
#include "run_tool.h"
#include "temp_dir.h"

namespace tarnwick::library {
namespace {

namespace fs = std::filesystem;
using dict::DictionaryFormat;
using testing::TempDir;
using Format = std::optional<DictionaryFormat>;

// Appends one char at a time, so zero bytes stay in the string; a literal passed as a C string
// would end at the first one. Values above 127 keep their bit pattern, e.g. 0xFF.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

// The view carries its length, so embedded zeros survive, and a negative char wraps to its byte
// value: -1 becomes 255.
std::vector<std::uint8_t> asVector(std::string_view text) { return {text.begin(), text.end()}; }

// Compresses content into a file of exactly the given name. With -c gzip writes to standard
// output, which is sent to that file, so gzip has no say in the name. EXPECT is used because a
// fatal ASSERT cannot stand in a function that returns a value; if gzip fails, the caller still
// gets the path.
fs::path gzipOf(const TempDir& dir, const std::string& name, std::string_view content) {
  const fs::path plain = dir / (name + ".plain");
  testing::writeText(plain, content);
  const fs::path out = dir / name;
  EXPECT_EQ(testing::runTool({"gzip", "-c", plain.string()}, std::nullopt, {}, out).exitCode, 0);
  fs::remove(plain);
  return out;
}

// Holds the opening LexicalResource and Lexicon tags and closes neither, as detection looks only
// at the start of a file.
constexpr std::string_view kLmfHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<LexicalResource xmlns:dc=\"https://globalwordnet.github.io/schemas/dc/\">\n"
    "  <Lexicon id=\"oewn\" label=\"Open English WordNet\" language=\"en\">\n";

// Comparing whole vectors catches a missing, repeated or moved row. Order matters because a head
// that fits two formats goes to the earlier row.
TEST(FormatTable, HasOneRowPerFormatInTieBreakOrder) {
  const std::vector<DictionaryFormat> order = {
      DictionaryFormat::stardict, DictionaryFormat::lsd,  DictionaryFormat::babylon, DictionaryFormat::zim,
      DictionaryFormat::slob,     DictionaryFormat::sdict, DictionaryFormat::dsl,    DictionaryFormat::xdxf,
      DictionaryFormat::tei,      DictionaryFormat::wordNet, DictionaryFormat::mdict, DictionaryFormat::dictd,
      DictionaryFormat::appleDictionary};
  std::vector<DictionaryFormat> seen;
  for (const DictionaryType& type : DictionaryTypes::all()) seen.push_back(type.format);
  EXPECT_EQ(seen, order);
  // Five formats are left out and must answer false: stardict, zim, slob, sdict and dictd.
  const std::set<DictionaryFormat> managed = {DictionaryFormat::lsd, DictionaryFormat::babylon, DictionaryFormat::dsl,
                                              DictionaryFormat::xdxf, DictionaryFormat::tei, DictionaryFormat::wordNet,
                                              DictionaryFormat::mdict, DictionaryFormat::appleDictionary};
  // Walks the separate list of formats, not the table rows, so the lookup is tried for every
  // format listed there.
  for (const DictionaryFormat format : dict::kAllDictionaryFormats) {
    EXPECT_EQ(DictionaryTypes::typeFor(format).format, format);
    EXPECT_EQ(supportsManagedIndexing(format), managed.count(format) == 1) << dict::rawValue(format);
  }
}

TEST(FormatTable, ExtensionListsForOpenPanels) {
  // The order is part of the check: eleven sorted extensions, then the five more general ones,
  // which are not sorted. Sorting the whole list would fail here.
  EXPECT_EQ(DictionaryTypes::fileExtensions(),
            (std::vector<std::string>{"bgl", "dct", "dsl", "ifo", "index", "lsd", "mdx", "slob", "tei", "xdxf", "zim",
                                      "dz", "xml", "gz", "ttl", "zip"}));
  EXPECT_EQ(DictionaryTypes::packageExtensions(), std::vector<std::string>{"dictionary"});
}

TEST(DetectionHeads, DslHead) {
  struct Case {
    std::string head;
    bool dsl;
  };
  // Without a mark the "#" must be the very first byte, so a leading space is enough to refuse.
  // After a mark its place shifts: index 2 for FF FE, 3 for FE FF and for EF BB BF.
  const std::vector<Case> cases = {
      {bytes({0xFF, 0xFE, '#', 0x00}), true},          // UTF-16LE mark, then "#"
      {bytes({0xFE, 0xFF, 0x00, '#'}), true},          // UTF-16BE mark, then 00 "#"
      {bytes({0xFE, 0xFF, 0x41, '#'}), true},          // byte 2 is not examined
      {bytes({0xFE, 0xFF, '#'}), false},               // too short for the big-endian rule
      {bytes({0xEF, 0xBB, 0xBF, '#', 'N'}), true},     // UTF-8 mark before "#"
      {bytes({0xEF, 0xBB, 0xBF}), false},              // the mark alone
      {bytes({0xFF, 0xFE, 'x'}), false},
      {"#NAME \"x\"", true},
      {" #NAME", false},
      {"", false},
  };
  // PrintToString escapes unprintable bytes, so a failing head can be read in the message.
  for (const Case& c : cases) EXPECT_EQ(DetectionHeads::isDSL(asVector(c.head)), c.dsl) << ::testing::PrintToString(c.head);
}

TEST(DetectionHeads, XmlRootAnywhereWithoutRegardToCase) {
  EXPECT_TRUE(DetectionHeads::hasXMLRoot(asVector("<?xml?>\n<XDXF lang_from=\"x\">"), "<xdxf"));
  // Here the text is lower case and the wanted tag upper case, the reverse of the line above, so
  // case must be ignored on both sides.
  EXPECT_TRUE(DetectionHeads::hasXMLRoot(asVector(bytes({0xEF, 0xBB, 0xBF}) + "<tei>"), "<TEI"));
  EXPECT_TRUE(DetectionHeads::hasXMLRoot(asVector("garbage \xC3 <xdxf"), "<xdxf"));  // invalid UTF-8 replaced
  EXPECT_FALSE(DetectionHeads::hasXMLRoot(asVector("<xdx f>"), "<xdxf"));
  // UTF-16 never passes.
  const std::string utf16 = bytes({0xFF, 0xFE, '<', 0, 'x', 0, 'd', 0, 'x', 0, 'f', 0});
  // A zero byte follows each letter, so the five characters of the tag are never adjacent.
  EXPECT_FALSE(DetectionHeads::hasXMLRoot(asVector(utf16), "<xdxf"));
}

// Every file gets the same StarDict head, so any other answer can only come from the name. Names
// that settle nothing, such as "plain.dz", give no format without sniffing and StarDict with it.
TEST(Detection, NamesWinOverContentAndNeedNoSniffing) {
  TempDir dir;
  struct Case {
    std::string name;
    Format format;
  };
  const std::vector<Case> cases = {
      {"Words.DSL.DZ", DictionaryFormat::dsl},   {"x.XDXF.dz", DictionaryFormat::xdxf},
      {"a.ifo", DictionaryFormat::stardict},     {"a.LSD", DictionaryFormat::lsd},
      {"a.bgl", DictionaryFormat::babylon},      {"a.zim", DictionaryFormat::zim},
      {"a.slob", DictionaryFormat::slob},        {"a.dct", DictionaryFormat::sdict},
      {"a.dsl", DictionaryFormat::dsl},          {"a.xdxf", DictionaryFormat::xdxf},
      {"a.tei", DictionaryFormat::tei},          {"a.mdx", DictionaryFormat::mdict},
      {"a.index", DictionaryFormat::dictd},      {"plain.dz", std::nullopt},
      {"noextension", std::nullopt},             {"a.dictionary", std::nullopt},  // a file is no bundle
  };
  for (const Case& c : cases) {
    // Content of another format: the name still decides.
    testing::writeText(dir / c.name, "StarDict's dict ifo file\nversion=2.4.2\n");
    // Three outcomes with sniffing: a format from the name stays, "a.dictionary" stays without one
    // although its content would match, and the other undecided names fall through to StarDict.
    const Format expected = c.format ? c.format : (c.name == "a.dictionary" ? Format() : Format(DictionaryFormat::stardict));
    EXPECT_EQ(DictionaryTypes::detect(dir / c.name, false), c.format) << c.name;
    EXPECT_EQ(DictionaryTypes::detect(dir / c.name, true), expected) << c.name;
  }
}

TEST(Detection, BundleIsAFolderWithBodyData) {
  TempDir dir;
  const fs::path bundle = dir / "Oxford.dictionary";
  fs::create_directories(bundle / "Contents" / "Resources");
  EXPECT_EQ(DictionaryTypes::detect(bundle, true), std::nullopt);  // no Body.data yet
  testing::writeText(bundle / "Contents" / "Resources" / "Body.data", "body");
  EXPECT_EQ(DictionaryTypes::detect(bundle, false), DictionaryFormat::appleDictionary);
  // In std::filesystem a path ending in a slash has an empty filename and so no extension; the
  // bundle must be recognised all the same.
  EXPECT_EQ(DictionaryTypes::detect(bundle.string() + "/", false), DictionaryFormat::appleDictionary);

  // The capital D also shows that the package extension is matched without regard to case.
  const fs::path older = dir / "Older.Dictionary";  // Body.data straight in Contents
  fs::create_directories(older / "Contents");
  testing::writeText(older / "Contents" / "Body.data", "body");
  EXPECT_EQ(DictionaryTypes::detect(older, false), DictionaryFormat::appleDictionary);

  const fs::path other = dir / "folder.zip";  // a folder whose name is no package extension
  fs::create_directories(other / "Contents");
  testing::writeText(other / "Contents" / "Body.data", "body");
  // The layout inside is the one just accepted for the older bundle, so only the folder's name
  // causes the refusal.
  EXPECT_EQ(DictionaryTypes::detect(other, true), std::nullopt);

  const fs::path outside = dir / "Outside.dictionary";  // Body.data is a link leading out
  fs::create_directories(outside / "Contents");
  // The target is the Body.data that made the first bundle pass, so the refusal is due to the link
  // and not to a missing file.
  fs::create_symlink(bundle / "Contents" / "Resources" / "Body.data", outside / "Contents" / "Body.data");
  EXPECT_EQ(DictionaryTypes::detect(outside, true), std::nullopt);
}

// The two expected values separate what the name allows from what the content shows. An .xml or
// .ttl name gets its content checked for WordNet even without sniffing, so lmf.xml passes both
// ways, while the XDXF in lexicon.xml is found only with it.
TEST(Detection, ContentSniffing) {
  TempDir dir;
  struct Case {
    std::string name;
    std::string content;
    Format withoutSniffing;
    Format withSniffing;
  };
  const std::string xdxf = "<?xml version=\"1.0\"?>\n<xdxf lang_from=\"ENG\" format=\"visual\">";
  // Near misses stand beside hits: the ontolex prefix alone is not enough until lime joins it, and
  // bgl1 and bgl3 differ only in their fourth byte. Where two formats fit, table order decides, so
  // dsl beats xdxf and xdxf beats tei. Signatures with zero bytes go through bytes() so that they
  // are not cut short.
  const std::vector<Case> cases = {
      {"lexicon.xml", xdxf, std::nullopt, DictionaryFormat::xdxf},
      {"lmf.xml", std::string(kLmfHead), DictionaryFormat::wordNet, DictionaryFormat::wordNet},
      {"nolexicon.xml", "<LexicalResource>\n<Lexico id=\"x\">", std::nullopt, std::nullopt},
      {"tight.xml", "<LexicalResourceX><Lexicon>", std::nullopt, std::nullopt},
      {"wn.ttl", "@prefix ontolex: <http://www.w3.org/ns/lemon/ontolex#> .\n", std::nullopt, std::nullopt},
      {"wn2.ttl",
       "@prefix ontolex: <http://www.w3.org/ns/lemon/ontolex#> .\n@prefix lime: <http://www.w3.org/ns/lemon/lime#> .\n",
       DictionaryFormat::wordNet, DictionaryFormat::wordNet},
      {"dsl-and-xdxf.txt", "#NAME \"x\"\n<xdxf>", std::nullopt, DictionaryFormat::dsl},
      {"xdxf-and-tei.txt", "<xdxf> <TEI>", std::nullopt, DictionaryFormat::xdxf},
      {"five.bin", "#NAME", std::nullopt, std::nullopt},  // fewer than 6 bytes: no probe
      {"six.bin", "#NAMEx", std::nullopt, DictionaryFormat::dsl},
      {"empty.bin", "", std::nullopt, std::nullopt},
      {"lsd.bin", "LingVo" + bytes({0x12, 0x00}), std::nullopt, DictionaryFormat::lsd},
      {"bgl1.bin", bytes({0x12, 0x34, 0x00, 0x01, 0, 0, 0}), std::nullopt, DictionaryFormat::babylon},
      {"bgl3.bin", bytes({0x12, 0x34, 0x00, 0x03, 0, 0, 0}), std::nullopt, std::nullopt},
      {"zim.bin", bytes({0x5A, 0x49, 0x4D, 0x04, 5, 0, 0, 0}), std::nullopt, DictionaryFormat::zim},
      {"slob.bin", bytes({0x21, 0x2D, 0x31, 0x53, 0x4C, 0x4F, 0x42, 0x1F, 0}), std::nullopt, DictionaryFormat::slob},
      {"sdict.bin", "sdct" + bytes({0x00, 0x01, 0x02}), std::nullopt, DictionaryFormat::sdict},
      {"mdict.bin", bytes({0, 0, 0, 0x40, '<', 0, 'D', 0}), std::nullopt, DictionaryFormat::mdict},
      {"tei.bin", "<?xml?><TEI xmlns=\"http://www.tei-c.org/ns/1.0\">", std::nullopt, DictionaryFormat::tei},
      {"text.bin", "just some words", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    testing::writeText(dir / c.name, c.content);
    EXPECT_EQ(DictionaryTypes::detect(dir / c.name, false), c.withoutSniffing) << c.name;
    EXPECT_EQ(DictionaryTypes::detect(dir / c.name, true), c.withSniffing) << c.name;
  }
}

TEST(Detection, GzipHeadsAreInflated) {
  TempDir dir;
  // The name is not WordNet-like, so the DSL head inside counts only when sniffing is on.
  const fs::path dump = gzipOf(dir, "dump.gz", "#NAME \"Gzipped\"\n#INDEX_LANGUAGE \"English\"\n\nword\n\tarticle\n");
  EXPECT_EQ(DictionaryTypes::detect(dump, true), DictionaryFormat::dsl);
  EXPECT_EQ(DictionaryTypes::detect(dump, false), std::nullopt);

  // The LexicalResource and Lexicon tags come after 300 bytes of comment, still inside the
  // first 512 inflated bytes; a WordNet-like name is enough without sniffing.
  const std::string lmf = "<?xml version=\"1.0\"?>\n<!--" + std::string(300, '-') + "-->\n" + std::string(kLmfHead);
  // Without the padding the text is about 507 bytes, too short for the check below that at least
  // 512 bytes were inflated.
  const fs::path wn = gzipOf(dir, "wn.xml.gz", lmf + std::string(100000, ' '));
  EXPECT_EQ(DictionaryTypes::detect(wn, false), DictionaryFormat::wordNet);

  // A gzip head whose body does not inflate: the head sniffers still run, no inflated head.
  testing::writeText(dir / "broken.gz", bytes({0x1F, 0x8B, 0x08, 0x00, 0, 0, 0, 0, 0, 0x03, 0xFF, 0xFF, 0xFF}));
  // A failed inflation does not fail the read: the probe exists and only its inflated head is
  // empty.
  const auto probe = DetectionProbe::read(dir / "broken.gz");
  ASSERT_TRUE(probe);
  EXPECT_FALSE(probe->inflatedHead);
  EXPECT_EQ(DictionaryTypes::detect(dir / "broken.gz", true), std::nullopt);

  const auto good = DetectionProbe::read(wn);
  ASSERT_TRUE(good && good->inflatedHead);
  EXPECT_GE(good->inflatedHead->size(), 512u);
  // This head is the raw compressed data, cut at 512 bytes; a smaller file gives all it has.
  EXPECT_EQ(good->head.size(), std::min<std::uintmax_t>(fs::file_size(wn), 512));
}

// The same text in a plain .xml file counts as WordNet. Packed in a zip it yields no format in
// either mode, so neither the .zip name nor the LMF file inside is enough.
TEST(Detection, ZipIsWordNetOnlyWhenTheArchiveReaderRecognisesIt) {
  TempDir dir;
  testing::writeText(dir / "inner.xml", std::string(kLmfHead));
  // The -j option stores the file without its folder path, so the entry is just inner.xml.
  ASSERT_EQ(testing::runTool({"zip", "-q", "-j", (dir / "lmf.zip").string(), (dir / "inner.xml").string()}).exitCode, 0);
  EXPECT_EQ(DictionaryTypes::detect(dir / "lmf.zip", true), std::nullopt);
  EXPECT_EQ(DictionaryTypes::detect(dir / "lmf.zip", false), std::nullopt);
}

TEST(Detection, WordNetFileNames) {
  // Only the name is judged, so none of these files needs to exist. Case is ignored, and .gz may
  // follow .xml or .ttl.
  for (const char* name : {"WN.XML", "wn.xml.gz", "english.TTL", "x.ttl.gz", "wn-json.zip"}) {
    EXPECT_TRUE(DictionaryTypes::isWordNetFilename(name)) << name;
  }
  // Covers a different compression suffix, an extension that merely starts with xml, a bare "zip"
  // with no dot, and another format's extension.
  for (const char* name : {"wn.xml.bz2", "wn.xmlx", "zip", "wn.dsl"}) {
    EXPECT_FALSE(DictionaryTypes::isWordNetFilename(name)) << name;
  }
}

// Needs these dictionaries installed at the paths given. Nothing here skips the test, so it fails
// on a machine without them.
TEST(Detection, RealDebianDictionaries) {
  EXPECT_EQ(DictionaryTypes::detect("/usr/share/dictd/wn.index", false), DictionaryFormat::dictd);
  EXPECT_EQ(DictionaryTypes::detect("/usr/share/stardict/dic/XMLittre.ifo", false), DictionaryFormat::stardict);
  EXPECT_EQ(DictionaryTypes::detect("/usr/share/goldendict-wordnet/goldendict-wordnet.dsl.dz", false),
            DictionaryFormat::dsl);
  EXPECT_EQ(DictionaryTypes::sniffAt("/usr/share/stardict/dic/XMLittre.ifo"), DictionaryFormat::stardict);
  // The dictzip'd DSL under a name that says nothing: found by its inflated head.
  TempDir dir;
  fs::copy_file("/usr/share/goldendict-wordnet/goldendict-wordnet.dsl.dz", dir / "unnamed.gz");
  EXPECT_EQ(DictionaryTypes::detect(dir / "unnamed.gz", true), DictionaryFormat::dsl);
  // The content of a dictd index gives no format, so the detections of this file above and below
  // rest on its name.
  EXPECT_EQ(DictionaryTypes::sniffAt("/usr/share/dictd/wn.index"), std::nullopt);
  const DictionaryType* type = DictionaryTypes::typeForURL("/usr/share/dictd/wn.index", true);
  // Fatal, because the next line dereferences the pointer.
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(type->format, DictionaryFormat::dictd);
}

// Opening a FIFO for reading normally waits until a writer appears, so detection that simply
// opened the path would hang. Each call must return with no result instead.
TEST(Detection, RefusesWhatIsNoDictionaryAtOnce) {
  TempDir dir;
  // FIFOs named like every kind of dictionary, and names that make detection read the head.
  std::vector<fs::path> fifos;
  for (const char* name : {"x.dsl", "x.xml", "x.ttl.gz", "x.zip", "unknown.bin", "x.mdx"}) {
    fifos.push_back(dir / name);
    ASSERT_EQ(::mkfifo(fifos.back().c_str(), 0600), 0);
  }
  const fs::path bundle = dir / "Fifo.dictionary";
  fs::create_directories(bundle / "Contents");
  ASSERT_EQ(::mkfifo((bundle / "Contents" / "Body.data").c_str(), 0600), 0);
  // The folder goes on the list, not the FIFO within it, since detection is given the bundle's
  // path.
  fifos.push_back(bundle);
  for (const fs::path& fifo : fifos) {
    // The second argument names the FIFO that could block: the path itself, or for the bundle the
    // Body.data inside it.
    testing::expectReturnsWithoutBlocking(
        [&] {
          EXPECT_EQ(DictionaryTypes::detect(fifo, true), std::nullopt) << fifo;
          // Without sniffing, a name such as x.dsl would settle the format for a regular file, so
          // this shows that the file's kind is checked even when the name decides.
          EXPECT_EQ(DictionaryTypes::detect(fifo, false), std::nullopt) << fifo;
          EXPECT_EQ(DictionaryTypes::sniffAt(fifo), std::nullopt) << fifo;
          EXPECT_FALSE(DetectionProbe::read(fifo)) << fifo;
        },
        fifo.filename() == "Fifo.dictionary" ? bundle / "Contents" / "Body.data" : fifo);
  }
  // The name alone would mean DSL, but a path that does not exist gives no format and no error. A
  // device and a plain folder are refused in the same way.
  EXPECT_EQ(DictionaryTypes::detect(dir / "missing.dsl", true), std::nullopt);
  EXPECT_EQ(DictionaryTypes::detect("/dev/null", true), std::nullopt);
  EXPECT_EQ(DictionaryTypes::detect(dir.path(), true), std::nullopt);
}

}  // namespace
}  // namespace tarnwick::library
