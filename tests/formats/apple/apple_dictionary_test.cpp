/*
 * Builds dictionary bundles on disk, mostly with the test-side writer and sometimes byte by byte,
 * opens them through AppleDictionary and checks what comes back. The same source entries pass
 * through many storage layouts, and the look-up answers are flattened to text so that two layouts
 * can be compared for equality. Other tests cover bundle facts, accepted opening paths, headword
 * folding, errors with their location, damaged files and look-ups from several threads. The source
 * entries are loaded once and only read afterwards, while each test writes its bundles into its
 * own temporary folder.
 */
#include "formats/apple/apple_dictionary.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "apple_bundle_writer.h"
#include "files.h"
#include "run_tool.h"
#include "temp_dir.h"
#include "text/fold.h"
#include "installed.h"

namespace tarnwick::apple {
namespace {
namespace fs = std::filesystem;
using testing::apple::BundleOptions;
using testing::apple::Bytes;
using testing::apple::WriterEntry;
using Kind = AppleDictionaryError::Kind;

// The element the reader puts around the inner markup of an entry. Results are compared with it
// byte for byte, so a change of class name or spacing in the reader must be repeated here.
std::string wrap(const std::string& inner) { return "<div class=\"apple_entry\">" + inner + "</div>"; }

// Loaded on the first call and shared by the tests from then on. At most 240 headwords are taken,
// 1931 apart, which spreads them over the alphabet. The list is empty when the package is missing,
// so SetUp asks for it first.
const std::vector<WriterEntry>& realEntries() {
  static const std::vector<WriterEntry> entries = testing::apple::freedictEntries(240, 1931);
  return entries;
}

// Opening errors with their kind and location.
void expectError(const fs::path& url, Kind kind, const fs::path& where) {
  // The location is checked as well as the kind, because some errors name the bundle and others
  // the file inside it that could not be read.
  try {
    AppleDictionary dictionary(url);
    // Without this line a bundle that opens by mistake would pass, since no exception means no
    // check runs.
    ADD_FAILURE() << "opened " << url;
  } catch (const AppleDictionaryError& e) {
    EXPECT_EQ(e.kind(), kind) << e.what();
    EXPECT_EQ(e.url(), where);
  }
}

// Puts dictBody into the plist as it stands, without escaping, so callers pass finished key and
// value elements. An empty string gives a valid plist with an empty dictionary.
void writePlist(const fs::path& contents, const std::string& dictBody) {
  fs::create_directories(contents);
  testing::writeText(contents / "Info.plist",
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + dictBody +
                         "</dict></plist>\n");
}

// The look-up answers of a dictionary for every title of `entries`, as comparable text.
std::vector<std::string> answers(const AppleDictionary& d, const std::vector<WriterEntry>& entries) {
  // One line per source entry, in source order. A title that finds nothing still leaves "title:"
  // behind, so a lost entry shows up as a difference instead of shortening the list. The order of
  // answers and of their headwords is part of the text, so a change of order is a difference too.
  std::vector<std::string> out;
  for (const WriterEntry& e : entries) {
    std::string line = e.title + ":";
    for (const dict::DictionaryEntry& found : d.lookupExact(e.title)) {
      for (const std::string& h : found.headwords) line += h + "|";
      line += std::get<dict::EntryMarkup::Html>(found.markup.body()).html + "\n";
    }
    out.push_back(std::move(line));
  }
  return out;
}

class AppleDictionaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Tests below take front() and begin() + 40 of the real entries, which an empty list could not
    // give.
    if (realEntries().empty()) TARNWICK_SKIP_OUTSIDE_CI("dict-freedict-eng-deu is not installed");
    if (!testing::haveTool("plistutil")) TARNWICK_SKIP_OUTSIDE_CI("plistutil (libplist-utils) is not installed");
  }
  // GoogleTest makes a new fixture object for each test, so bundle names need to differ only
  // within one test.
  testing::TempDir dir_;
};

// Storage layout must not change any answer. The first variant is checked against the source
// entries themselves, and the later ones only against the first.
TEST_F(AppleDictionaryTest, EveryVariantGivesTheSameAnswers) {
  struct Variant {
    const char* name;
    BundleOptions options;
  };
  // Starts from the default options and applies one change, so each row below shows just how it
  // differs from the first variant.
  auto variant = [](auto change) {
    BundleOptions o;
    change(o);
    return o;
  };
  const Variant variants[] = {
      {"xml plist, sectioned, compressed", BundleOptions{}},
      {"binary plist", variant([](BundleOptions& o) { o.binaryPlist = true; })},
      {"no keyword index", variant([](BundleOptions& o) { o.keywordIndex = false; })},
      {"no keyword index, stored body", variant([](BundleOptions& o) {
         // With no KeyText.data the headwords can only come from scanning the d:title attributes
         // in Body.data, here in stored sections.
         o.keywordIndex = false;
         o.bodyCompressed = false;
       })},
      {"flat", variant([](BundleOptions& o) {
         // A 4-byte location is a plain file offset, which can only point at an entry that lies
         // uncompressed in the file. That is why the flat rows also store the body.
         o.sectioned = false;
         o.bodyCompressed = false;
       })},
      {"flat, lead-in 12, plain key text", variant([](BundleOptions& o) {
         o.sectioned = false;
         o.bodyCompressed = false;
         // The largest distance at which an entry is still found;
         // FlatOffsetsFindTheEntryWithinTwentyBytes tries one byte more.
         o.leadIn = 12;
         o.keyTextCompressed = false;
       })},
      {"short header, files in Contents, block 1", variant([](BundleOptions& o) {
         o.extendedHeader = false;
         o.inResources = false;
         // Blocks of one byte mean that no padding separates the compressed keyword records.
         o.blockSize = 1;
       })},
      {"sectioned, stored, 4 fixed bytes", variant([](BundleOptions& o) {
         o.bodyCompressed = false;
         o.fixedSize = 4;
       })},
      {"keyword index not described", variant([](BundleOptions& o) {
         // Info.plist then says nothing about sections, compression or fixed fields, so the
         // remaining options choose the plain layout for each: 4-byte offsets, uncompressed
         // records and no fixed bytes.
         o.describeKeywordIndex = false;
         o.sectioned = false;
         o.bodyCompressed = false;
         o.keyTextCompressed = false;
         o.fixedSize = 0;
       })},
  };
  std::vector<std::string> baseline;
  for (std::size_t i = 0; i < std::size(variants); ++i) {
    SCOPED_TRACE(variants[i].name);
    const fs::path bundle =
        testing::apple::writeBundle(dir_.path(), "v" + std::to_string(i), realEntries(), variants[i].options);
    const AppleDictionary d(bundle);
    EXPECT_EQ(d.entryCount(), realEntries().size());
    // The undescribed index counts as used too: what matters is that KeyText.data was written, not
    // that Info.plist lists it.
    EXPECT_EQ(d.usesKeywordIndex(), variants[i].options.keywordIndex);
    const auto got = answers(d, realEntries());
    // Must be the first round, because every later one compares with the baseline stored here.
    if (i == 0) {
      baseline = got;
      // The baseline is right: every entry comes back with its own text.
      for (const WriterEntry& e : realEntries()) {
        // Several entries can share a folded title, so a look-up may return more than one. It is
        // enough that one of them carries this entry's text.
        bool found = false;
        for (const auto& entry : d.lookupExact(e.title)) {
          found |= std::get<dict::EntryMarkup::Html>(entry.markup.body()).html == wrap(e.body);
        }
        EXPECT_TRUE(found) << e.title;
      }
    } else {
      EXPECT_EQ(got, baseline);
    }
  }
}

TEST_F(AppleDictionaryTest, BundleFacts) {
  const fs::path bundle = testing::apple::writeBundle(dir_.path(), "Facts", realEntries(), BundleOptions{});
  const auto d = AppleDictionary::open(bundle);
  EXPECT_EQ(d->title(), "Sample Dictionary");
  EXPECT_EQ(d->format(), dict::DictionaryFormat::appleDictionary);
  EXPECT_EQ(d->languagePair(), (dict::LanguagePair{"en", "de"}));
  EXPECT_EQ(d->css(), BundleOptions{}.css);
  EXPECT_EQ(d->indexCSS(), BundleOptions{}.css);
  EXPECT_EQ(d->embeddedIconData(), BundleOptions{}.icon);
  EXPECT_EQ(d->indexSourceURL(), bundle);

  // The set sorts the folded titles and drops duplicates, so it serves both as the expected count
  // and as the expected order of allHeadwords.
  std::set<std::string> keys;
  for (const WriterEntry& e : realEntries()) keys.insert(text::fold(e.title));
  EXPECT_EQ(d->headwordCount(), static_cast<std::int64_t>(keys.size()));
  EXPECT_EQ(d->allHeadwords(), std::vector<std::string>(keys.begin(), keys.end()));
  // Index entries are not merged by folded title as headwords are: there is one for each source
  // entry.
  EXPECT_EQ(d->indexEntries().size(), realEntries().size());

  // The smallest key is also the smallest of those that begin with its first character, so it must
  // lead the completions. A limit of 3 caps the list and a limit of 0 empties it.
  const std::string first = *keys.begin();
  const auto completions = d->prefixMatching(first.substr(0, 1), 3);
  ASSERT_FALSE(completions.empty());
  EXPECT_EQ(completions.front(), first);
  EXPECT_LE(completions.size(), 3u);
  EXPECT_TRUE(d->prefixMatching(first, 0).empty());
  EXPECT_TRUE(d->lookupExact("no such headword here").empty());

  // Resources: names (decoded by the caller, never again) inside the folder; the type from the
  // name as asked.
  EXPECT_EQ(d->resourceForPath("img%20one.png"), std::nullopt);
  const auto image = d->resourceForPath("img one.png");
  ASSERT_TRUE(image);
  EXPECT_EQ(image->data, (Bytes{'i', 'm', 'g', '1'}));
  EXPECT_EQ(image->mimeType, "image/png");
  EXPECT_EQ(d->resourceForPath("Style.css")->mimeType, "text/css");
  // A link that leads out of the bundle, a climb to the Info.plist that does exist one folder up,
  // the same climb percent-encoded, an absolute path and a name with no file. All give nullopt,
  // not an exception.
  for (const char* refused :
       {"outside.png", "../Info.plist", "%2E%2E/Info.plist", "/etc/passwd", "missing.png"}) {
    EXPECT_EQ(d->resourceForPath(refused), std::nullopt) << refused;
  }
}

TEST_F(AppleDictionaryTest, OpensFromEveryLocationOfTheBundle) {
  const fs::path bundle = testing::apple::writeBundle(dir_.path(), "Where", realEntries(), BundleOptions{});
  const AppleDictionary base(bundle);
  // A trailing slash, the Contents folder and the body file itself lead to the same bundle. Name
  // and resource folder agree with the plain path, while bundleURL keeps the path as it was given.
  for (const fs::path& url : {bundle / "", bundle / "Contents", bundle / "Contents/Resources/Body.data"}) {
    const AppleDictionary d(url);
    EXPECT_EQ(d.name(), base.name()) << url;
    EXPECT_EQ(d.resourcesDirectory(), base.resourcesDirectory()) << url;
    EXPECT_EQ(d.bundleURL(), url);
  }
  // X/Body.data with X not named Resources: X is the Contents folder.
  BundleOptions flat;
  flat.inResources = false;
  const fs::path other = testing::apple::writeBundle(dir_.path(), "Flat", realEntries(), flat);
  const AppleDictionary d(other / "Contents/Body.data");
  EXPECT_EQ(d.resourcesDirectory(), other / "Contents");
}

TEST_F(AppleDictionaryTest, HeadwordsFoldTogetherAndKeepTheirRank) {
  // The second entry lists its keywords as hut, Résumé, resume with ranks 0, 5 and 1, so the order
  // written differs from the order by rank. The first and third entries differ only by an accent.
  std::vector<WriterEntry> entries = {
      {{{"cafe", 0}}, "cafe", "<p>plain</p>"},
      {{{"hut", 0}, {"R\xC3\xA9sum\xC3\xA9", 5}, {"resume", 1}}, "resume", "<p>cv</p>"},
      {{{"Caf\xC3\xA9", 0}}, "Caf\xC3\xA9", "<p>accented</p>"},
  };
  const fs::path bundle = testing::apple::writeBundle(dir_.path(), "Fold", entries, BundleOptions{});
  const AppleDictionary d(bundle);
  EXPECT_EQ(d.headwordCount(), 3);  // cafe, hut, resume
  // Upper case with an accent finds both spellings, in the order written, and each entry keeps its
  // own spelling as headword.
  const auto cafes = d.lookupExact("CAF\xC3\x89");
  ASSERT_EQ(cafes.size(), 2u);
  EXPECT_EQ(cafes[0].headwords, std::vector<std::string>{"cafe"});
  EXPECT_EQ(cafes[1].headwords, std::vector<std::string>{"Caf\xC3\xA9"});
  const auto resumes = d.lookupExact("resume");
  ASSERT_EQ(resumes.size(), 1u);
  // Highest rank first: 5, 1, 0. Keywords that do not match the query, such as hut, are listed as
  // well.
  EXPECT_EQ(resumes[0].headwords, (std::vector<std::string>{"R\xC3\xA9sum\xC3\xA9", "resume", "hut"}));
  EXPECT_EQ(resumes[0].markup, dict::EntryMarkup::html(wrap("<p>cv</p>")));
  // Completions are folded keys, so the two spellings give a single "cafe".
  EXPECT_EQ(d.prefixMatching("CA", 5), std::vector<std::string>{"cafe"});
  EXPECT_TRUE(d.prefixMatching("", 2).empty());  // the one prefix rule: an empty prefix completes to nothing
}

TEST_F(AppleDictionaryTest, FlatOffsetsFindTheEntryWithinTwentyBytes) {
  // "<d:entry" is 8 bytes long. With a lead-in of 12 it ends 20 bytes after the location and is
  // found; with 13 it would end at 21 and is not.
  for (const int leadIn : {12, 13}) {
    BundleOptions o;
    o.sectioned = false;
    o.bodyCompressed = false;
    o.leadIn = leadIn;
    const fs::path bundle =
        testing::apple::writeBundle(dir_.path(), "Lead" + std::to_string(leadIn), realEntries(), o);
    const AppleDictionary d(bundle);
    EXPECT_EQ(d.lookupExact(realEntries().front().title).empty(), leadIn == 13) << leadIn;
    // A location that leads to no entry does not stop the bundle from opening, and its keywords
    // still count as headwords.
    EXPECT_EQ(d.headwordCount() > 0, true);
  }
}

TEST_F(AppleDictionaryTest, WorkedKeywordExampleReachesFileOffsetEighty) {
  const fs::path contents = dir_ / "Cat.dictionary/Contents";
  // Describes a compressed keyword index whose items hold a 4-byte location, with no section and
  // no fixed fields.
  writePlist(
      contents,
      "<key>IDXDictionaryIndexes</key><array><dict><key>IDXIndexName</key><string>DCSKeywordIndex</string>"
      "<key>TrieAuxiliaryDataOptions</key><dict><key>HeapDataCompressionType</key><integer>1</integer></dict>"
      "<key>IDXIndexDataFields</key><dict><key>IDXExternalDataFields</key><array><dict>"
      "<key>IDXDataSize</key><integer>4</integer></dict></array></dict></dict></array>");
  // All numbers are little-endian. The first field, 0x12, says that 18 bytes follow it, which
  // makes 22 in all. The item takes 0x0C = 12 bytes: the location 0x10 = 16, the string length 6
  // and "cat" in UTF-16LE. Locations count from file byte 64, so 16 leads to 64 + 16 = 80.
  const Bytes record = {0x12, 0, 0, 0,    0x01, 0,   0, 0,   0x0C, 0,   0x10,
                        0,    0, 0, 0x06, 0,    'c', 0, 'a', 0,    't', 0};
  testing::writeBytes(contents / "KeyText.data",
                      testing::apple::heapFile(testing::apple::compressedChain({record}, 64, true), true));
  // Eighty bytes of filler put the entry exactly at file offset 80.
  Bytes body(80, ' ');
  const std::string entry = "<d:entry id=\"c\"><b>cat</b></d:entry>";
  body.insert(body.end(), entry.begin(), entry.end());
  // The heap end at 64 is a 4-byte number, and spaces left in it would read as a huge one. The
  // file has 80 + 36 = 116 bytes, so the heap end is 116 - 64 = 52 and fits in the lowest byte.
  std::fill(body.begin() + 64, body.begin() + 68, 0);
  body[64] = static_cast<std::uint8_t>(body.size() - 64);
  testing::writeBytes(contents / "Body.data", body);

  const AppleDictionary d(dir_ / "Cat.dictionary");
  // The plist gives no name, so the folder name without its extension is used. The other facts are
  // absent, not empty.
  EXPECT_EQ(d.name(), "Cat");
  EXPECT_EQ(d.css(), std::nullopt);
  EXPECT_EQ(d.languagePair(), std::nullopt);
  EXPECT_EQ(d.embeddedIconData(), std::nullopt);
  const auto found = d.lookupExact("Cat");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].headwords, std::vector<std::string>{"cat"});
  EXPECT_EQ(found[0].markup, dict::EntryMarkup::html(wrap("<b>cat</b>")));
}

TEST_F(AppleDictionaryTest, OpeningErrorsNameTheirLocation) {
  const fs::path base = testing::apple::writeBundle(dir_.path(), "Good", realEntries(), BundleOptions{});

  // Body.data is missing here too, yet the error is about the plist, which is therefore checked
  // first.
  const fs::path noPlist = dir_ / "NoPlist.dictionary";
  fs::create_directories(noPlist / "Contents/Resources");
  expectError(noPlist, Kind::notAppleDictionary, noPlist);

  // A well-formed plist whose root is an array, not a dictionary.
  const fs::path list = dir_ / "List.dictionary";
  fs::create_directories(list / "Contents");
  testing::writeText(list / "Contents/Info.plist",
                     "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>");
  expectError(list, Kind::notAppleDictionary, list);

  const fs::path garbage = dir_ / "Garbage.dictionary";
  fs::create_directories(garbage / "Contents");
  testing::writeText(garbage / "Contents/Info.plist", "bplist00\x01\x02 not really");
  expectError(garbage, Kind::notAppleDictionary, garbage);

  // The link leads to a good plist and Body.data is a good copy, so the link alone causes the
  // error.
  const fs::path linkedPlist = dir_ / "LinkedPlist.dictionary";
  fs::create_directories(linkedPlist / "Contents/Resources");
  fs::create_symlink(base / "Contents/Info.plist", linkedPlist / "Contents/Info.plist");
  fs::copy_file(base / "Contents/Resources/Body.data", linkedPlist / "Contents/Resources/Body.data");
  expectError(linkedPlist, Kind::notAppleDictionary, linkedPlist);

  const fs::path noBody = dir_ / "NoBody.dictionary";
  writePlist(noBody / "Contents", "");
  expectError(noBody, Kind::missingBodyData, noBody);

  // Something named Body.data exists, so it counts as unreadable and not as missing, and the error
  // names that path instead of the bundle.
  const fs::path folderBody = dir_ / "FolderBody.dictionary";
  writePlist(folderBody / "Contents", "");
  fs::create_directories(folderBody / "Contents/Resources/Body.data");
  expectError(folderBody, Kind::fileNotReadable, folderBody / "Contents/Resources/Body.data");

  const fs::path linkedBody = dir_ / "LinkedBody.dictionary";
  writePlist(linkedBody / "Contents", "");
  fs::create_symlink(base / "Contents/Resources/Body.data", linkedBody / "Contents/Body.data");
  expectError(linkedBody, Kind::fileNotReadable, linkedBody / "Contents/Body.data");

  // The body is a good copy, which leaves the field size of -1 as the reason for the error.
  // KeyText.data need not exist for it to be reported.
  const fs::path negative = dir_ / "Negative.dictionary";
  writePlist(
      negative / "Contents",
      "<key>IDXDictionaryIndexes</key><array><dict><key>IDXIndexName</key><string>DCSKeywordIndex</string>"
      "<key>IDXIndexDataFields</key><dict><key>IDXFixedDataFields</key><array><dict>"
      "<key>IDXDataSize</key><integer>-1</integer></dict></array></dict></dict></array>");
  fs::copy_file(base / "Contents/Resources/Body.data", negative / "Contents/Body.data");
  expectError(negative, Kind::notAppleDictionary, negative);

  // The heap and its one section are well formed, but the text in it holds no d:entry element.
  const fs::path empty = dir_ / "Empty.dictionary";
  writePlist(empty / "Contents", "");
  testing::writeBytes(empty / "Contents/Body.data",
                      testing::apple::heapFile(testing::apple::bodySection("no entries", false), true));
  expectError(empty, Kind::noEntries, empty);
}

TEST_F(AppleDictionaryTest, PlistChoicesForNameAndStyleSheet) {
  const std::string body =
      "<key>IDXDictionaryIndexes</key><array><dict><key>IDXIndexPath</key><string>Body.data</string>"
      "<key>HeapDataCompressionType</key><string>1</string></dict></array>";
  struct Case {
    const char* keys;
    const char* name;
    bool css;
  };
  // A display name given as text wins even when it is empty. One given as a number is passed over
  // for CFBundleName. With neither key the folder name is used.
  const Case cases[] = {
      {"", "Sample", false},
      {"<key>CFBundleDisplayName</key><string></string><key>CFBundleName</key><string>B</string>", "", false},
      {"<key>CFBundleDisplayName</key><integer>3</integer><key>CFBundleName</key><string>B</string>", "B",
       false},
      {"<key>DCSDictionaryCSS</key><string>../../etc.css</string>", "Sample", false},
      {"<key>DCSDictionaryCSS</key><string>My.css</string>", "Sample", true},
  };
  int n = 0;
  for (const Case& c : cases) {
    // The number goes into a parent folder so that each bundle is still called Sample.dictionary,
    // the name expected when the plist gives none.
    const fs::path bundle = dir_ / std::to_string(n++) / "Sample.dictionary";
    writePlist(bundle / "Contents", std::string(c.keys) + body);
    // A stored body (the compression type given as text does not count) scanned for entries.
    testing::writeBytes(bundle / "Contents/Body.data",
                        testing::apple::heapFile(
                            testing::apple::bodySection("<d:entry d:title=\"a\">a</d:entry>", false), true));
    // Present in every case, though only the last one names it: a style sheet is not picked up
    // just because it lies in the folder.
    testing::writeText(bundle / "Contents/My.css", "p{}");
    testing::writeText(bundle / "etc.css", "outside");
    const AppleDictionary d(bundle);
    EXPECT_EQ(d.name(), c.name) << c.keys;
    EXPECT_EQ(d.css().has_value(), c.css) << c.keys;
    EXPECT_EQ(d.lookupExact("a").size(), 1u);
  }
}

TEST_F(AppleDictionaryTest, DamagedFilesNeverCrash) {
  // Needs at least 40 real entries. With 8 to a section they fill five sections, so damage to one
  // leaves others to read.
  std::vector<WriterEntry> few(realEntries().begin(), realEntries().begin() + 40);
  for (const bool keywords : {true, false}) {
    BundleOptions o;
    o.keywordIndex = keywords;
    o.entriesPerSection = 8;
    const fs::path bundle = testing::apple::writeBundle(dir_.path(), keywords ? "DamK" : "DamS", few, o);
    const fs::path body = bundle / "Contents/Resources/Body.data";
    const fs::path key = bundle / "Contents/Resources/KeyText.data";
    const Bytes bodyBytes = testing::readBytes(body);
    const Bytes keyBytes = keywords ? testing::readBytes(key) : Bytes{};
    for (int round = 0; round < 40; ++round) {
      // Each round starts again from the intact bytes, so damage does not add up and a failing
      // round can be repeated by its number.
      Bytes b = bodyBytes;
      Bytes k = keyBytes;
      if (round % 2 == 0) {
        // Round 0 leaves an empty file, round 20 half of it and round 38 95 percent. KeyText.data
        // stays whole in these rounds.
        b.resize(b.size() * static_cast<std::size_t>(round) / 40);  // truncated sections
      } else {
        // The remainder keeps the position behind the first 64 bytes and inside the file. The
        // large factor scatters the rounds over it without random numbers.
        const std::size_t at = 64 + (static_cast<std::size_t>(round) * 7919) % (b.size() - 64);
        b[at] = 0xFF, b[std::min(at + 1, b.size() - 1)] = 0xFF;  // absurd lengths or bad streams
        if (!k.empty()) k[64 + (static_cast<std::size_t>(round) * 104729) % (k.size() - 64)] ^= 0xFF;
      }
      testing::writeBytes(body, b);
      if (keywords) testing::writeBytes(key, k);
      // Opening may succeed or fail, and the answers may be anything. The one error accepted is
      // that no entries were left; an exception of another type would fail the test.
      try {
        const AppleDictionary d(bundle);
        for (const WriterEntry& e : few) (void)d.lookupExact(e.title);
        (void)d.indexEntries();
      } catch (const AppleDictionaryError& e) {
        EXPECT_EQ(e.kind(), Kind::noEntries) << round;
      }
    }
  }
}

TEST_F(AppleDictionaryTest, ThreadsShareTheSectionCache) {
  BundleOptions o;
  // At most 240 entries make no more than four sections, so the threads keep asking for the same
  // ones.
  o.entriesPerSection = 64;
  const fs::path bundle = testing::apple::writeBundle(dir_.path(), "Threads", realEntries(), o);
  const auto d = AppleDictionary::open(bundle);
  const auto expected = answers(*d, realEntries());
  // A second dictionary on the same bundle, because the first has already answered every look-up.
  // The threads thus start on one that has answered none and meet while it reads its sections.
  const auto fresh = AppleDictionary::open(bundle);
  std::vector<std::thread> threads;
  // Sized before the first thread starts and never resized, so each thread can write to its own
  // element without a lock.
  std::vector<std::vector<std::string>> got(4);
  for (std::size_t t = 0; t < got.size(); ++t) {
    // The index is captured by value because the loop goes on changing it while the thread runs.
    threads.emplace_back([&, t] { got[t] = answers(*fresh, realEntries()); });
  }
  // The results may be read only once all the threads have finished writing them.
  for (std::thread& t : threads) t.join();
  for (const auto& g : got) EXPECT_EQ(g, expected);
}

}  // namespace
}  // namespace tarnwick::apple
