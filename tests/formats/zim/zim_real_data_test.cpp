// Archives written by zimwriterfs from an HTML folder made of Debian's WordNet dictd data, read by
// our reader and compared with python3-libzim reading the same file.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "codec/data_store.h"
#include "files.h"
#include "formats/zim/zim_dictionary.h"
#include "run_tool.h"
#include "temp_dir.h"
#include "installed.h"

namespace tarnwick::zim {
namespace {

namespace fs = std::filesystem;
using tarnwick::testing::TempDir;
using Bytes = std::vector<std::uint8_t>;

// The tab-separated index of the WordNet data. The fixture takes its sample of headwords from it,
// and without the file no archive is built.
const fs::path kWordNetIndex = "/usr/share/dictd/wn.index";

// A small RGBA PNG of one colour: signature, IHDR, one zlib IDAT, IEND.
Bytes png(std::uint32_t width, std::uint32_t height) {
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const auto be32 = [](Bytes& b, std::uint32_t v) {
    // Most significant byte first, as PNG stores its integers: 48 becomes 0, 0, 0, 48.
    for (int i = 3; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  const auto chunk = [&](const char* type, const Bytes& data) {
    // The length field counts the data alone, while the checksum below also covers the four type
    // letters. That is why type and data are joined in one buffer first.
    be32(out, static_cast<std::uint32_t>(data.size()));
    Bytes typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    out.insert(out.end(), typed.begin(), typed.end());
    be32(out, static_cast<std::uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
  };
  Bytes header;
  be32(header, width);
  be32(header, height);
  // Eight bits per channel and colour type 6 (RGBA), then the default compression and filter
  // methods and no interlacing. The four bytes per pixel written below depend on this choice.
  header.insert(header.end(), {8, 6, 0, 0, 0});
  chunk("IHDR", header);
  Bytes raw;
  for (std::uint32_t y = 0; y < height; ++y) {
    // Each row starts with its filter byte, 0 for unfiltered. A 4 by 4 picture thus has rows of 1
    // + 16 bytes, 68 bytes in all before compression.
    raw.push_back(0);
    for (std::uint32_t x = 0; x < width; ++x) raw.insert(raw.end(), {200, 40, 40, 255});
  }
  // An upper bound for the buffer. compress() replaces it with the size really used, and the
  // resize then cuts off the unused tail so that it does not end up in the IDAT chunk.
  uLongf length = compressBound(static_cast<uLong>(raw.size()));
  Bytes packed(length);
  compress(packed.data(), &length, raw.data(), static_cast<uLong>(raw.size()));
  packed.resize(length);
  chunk("IDAT", packed);
  chunk("IEND", {});
  return out;
}

// Works in one pass over the input, so the ampersand of an entity just written is not escaped
// again. Quotes stay as they are: the result suits element text, not attribute values.
std::string escapeHtml(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '&')
      out += "&amp;";
    else
      out += c;
  }
  return out;
}

// Reads a base-64 number as the dictd index writes it, most significant digit first and without
// padding: "Ba" is 1 * 64 + 26 = 90. Every character must come from the alphabet; an empty string
// gives 0.
std::int64_t dictdNumber(const std::string& digits) {
  static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::int64_t value = 0;
  for (char c : digits) value = value * 64 + static_cast<std::int64_t>(kAlphabet.find(c));
  return value;
}

// Reads every entry of the archive with python3-libzim: ids, paths, titles, resolved content
// (written to files) and whether the entry is in the content namespace.
constexpr const char* kPeerScript = R"PY(
import json, sys, os
import libzim.reader as r
a = r.Archive(sys.argv[1])
out = sys.argv[2]
entries = []
for i in range(a.all_entry_count):
    e = a._get_entry_by_id(i)
    item = e.get_redirect_entry().get_item() if e.is_redirect else e.get_item()
    name = os.path.join(out, "%d.bin" % i)
    with open(name, "wb") as f:
        f.write(bytes(item.content))
    content_ns = a.has_entry_by_path(e.path) and a.get_entry_by_path(e.path)._index == i
    entries.append({"id": i, "path": e.path, "title": e.title, "redirect": e.is_redirect,
                    "mime": item.mimetype, "file": name, "content": content_ns})
icon = os.path.join(out, "icon.bin")
with open(icon, "wb") as f:
    f.write(bytes(a.get_illustration_item(48).content))
print(json.dumps({"entries": entries, "icon": icon}))
)PY";

// Writes the HTML folder with python3-libzim (Zstandard clusters): every file as an entry under its
// relative path (titles from the pages), a redirect "Pomme" to "Apple.html" and the illustration.
constexpr const char* kWriterScript = R"PY(
import os, re, sys
import libzim.writer as w
folder, target = sys.argv[1], sys.argv[2]
class Item(w.Item):
    def __init__(self, path, title, mime, data):
        super().__init__()
        self.p, self.t, self.m, self.d = path, title, mime, data
    def get_path(self): return self.p
    def get_title(self): return self.t
    def get_mimetype(self): return self.m
    def get_contentprovider(self): return w.StringProvider(self.d)
    def get_hints(self): return {w.Hint.FRONT_ARTICLE: self.m == "text/html"}
types = {".html": "text/html", ".png": "image/png", ".css": "text/css"}
with w.Creator(target).config_indexing(False, "eng").config_compression(w.Compression.zstd) as c:
    c.set_mainpath("index.html")
    for root, _, files in os.walk(folder):
        for name in sorted(files):
            full = os.path.join(root, name)
            path = os.path.relpath(full, folder)
            data = open(full, "rb").read()
            mime = types[os.path.splitext(name)[1]]
            title = path
            if mime == "text/html":
                title = re.search(rb"<title>(.*?)</title>", data).group(1).decode().replace("&lt;", "<").replace("&gt;", ">").replace("&amp;", "&")
            c.add_item(Item(path, title, mime, data))
    c.add_redirection("Pomme", "Pomme", "Apple.html", {w.Hint.FRONT_ARTICLE: True})
    c.add_illustration(48, open(os.path.join(folder, "icon.png"), "rb").read())
    c.add_metadata("Title", "WordNet sample")
)PY";

bool havePythonLibzim() {
  // The interpreter is looked for first, so nothing is started when it is absent. Both modules are
  // imported because the peer script needs the reader and the other script the writer.
  return fs::exists("/usr/bin/python3") &&
         tarnwick::testing::runTool({"/usr/bin/python3", "-c", "import libzim.reader, libzim.writer"})
                 .exitCode == 0;
}

// Builds one folder of pages and one archive from it for the whole suite, since running the tool
// for each test would be slow. An empty zimPath_ is the sign that there is no archive, whether a
// package is absent or the tool failed, and SetUp acts on it before a test body touches dir_.
class ZimRealDataTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!tarnwick::testing::haveTool("zimwriterfs") || !fs::exists(kWordNetIndex)) return;
    dir_ = new TempDir();
    const fs::path html = *dir_ / "html";
    // Only .html, .png and .css files may go into this folder: the libzim writer script looks the
    // MIME type up by extension and fails on others. It also expects a title element in every
    // page.
    fs::create_directories(html / "img");
    // 48 by 48 is the illustration size that the peer script asks for and the writer script
    // declares.
    tarnwick::testing::writeBytes(html / "icon.png", png(48, 48));
    tarnwick::testing::writeBytes(html / "img" / "a.png", png(4, 4));
    tarnwick::testing::writeText(html / "style.css", "pre { color: #333 }\n");
    tarnwick::testing::writeText(html / "index.html",
                                 "<html><head><title>WordNet sample</title></head><body>"
                                 "<a href=\"Apple.html\">Apple</a></body></html>");
    tarnwick::testing::writeText(
        html / "Apple.html",
        "<html><head><title>Apple</title><link rel=\"stylesheet\" href=\"style.css\">"
        "</head><body><img src=\"img/a.png\"><p>An apple</p></body></html>");
    const auto data = codec::DictDataStore::openDictBase("/usr/share/dictd/wn");
    std::ifstream in(kWordNetIndex);
    std::string line;
    // Names already taken, so that a sampled headword cannot overwrite the hand-written pages: a
    // headword "Apple" would go to Apple_.html.
    std::set<std::string> names = {"Apple", "index", "style"};
    for (int n = 0; std::getline(in, line); ++n) {
      // Takes one line in 300 (numbers 7, 307, 607 and so on, counted from 0) to keep the archive
      // small, and leaves out the entries that describe the database itself.
      if (line.starts_with("00-database") || n % 300 != 7) continue;
      // A line holds the headword, the article's offset and its length, separated by tabs; both
      // numbers are in base 64.
      const auto tab1 = line.find('\t');
      const auto tab2 = line.find('\t', tab1 + 1);
      const std::string headword = line.substr(0, tab1);
      const auto article = data->bytes(dictdNumber(line.substr(tab1 + 1, tab2 - tab1 - 1)),
                                       dictdNumber(line.substr(tab2 + 1)));
      std::string name;
      // File names keep only letters and digits, so different headwords can meet in one name: "hot
      // dog" and "hot-dog" both give hot_dog, and the later one gets a further underscore. The
      // char is unsigned because std::isalnum is undefined for negative values.
      for (unsigned char c : headword) name += std::isalnum(c) ? static_cast<char>(c) : '_';
      while (!names.insert(name).second) name += "_";
      // The exact headword survives only in the title, which is what the look-ups by headword rely
      // on.
      tarnwick::testing::writeText(html / (name + ".html"),
                                   "<html><head><title>" + escapeHtml(headword) +
                                       "</title><link rel=\"stylesheet\" href=\"style.css\">"
                                       "</head><body><pre>" +
                                       escapeHtml(std::string(article->begin(), article->end())) +
                                       "</pre></body></html>");
      headwords_.push_back(headword);
    }
    zimPath_ = *dir_ / "wordnet-sample.zim";
    const auto result = tarnwick::testing::runTool({"zimwriterfs",
                                                    "-w",
                                                    "index.html",
                                                    "-I",
                                                    "icon.png",
                                                    "-l",
                                                    "eng",
                                                    "-t",
                                                    "WordNet sample",
                                                    "-d",
                                                    "sample",
                                                    "-c",
                                                    "Princeton",
                                                    "-p",
                                                    "Tarnwick tests",
                                                    "-n",
                                                    "wordnet-sample",
                                                    "-j",
                                                    html.string(),
                                                    zimPath_.string()});
    // A failed run is treated like an absent tool: the tests see an empty path.
    if (result.exitCode != 0) zimPath_.clear();
  }
  // Reads `archive` with python3-libzim and compares every entry with our reader.
  static void compareWithPeer(const fs::path& archive, const fs::path& out) {
    // The peer script opens its output files in this folder and does not create it.
    fs::create_directories(out);
    const auto result =
        tarnwick::testing::runTool({"/usr/bin/python3", "-c", kPeerScript, archive.string(), out.string()});
    // A fatal failure leaves only this helper, not the calling test, so callers should do nothing
    // after it that needs its success.
    ASSERT_EQ(result.exitCode, 0);
    const auto peer = nlohmann::json::parse(result.output);
    const auto zim = ZimDictionary::open(archive);
    EXPECT_EQ(zim->embeddedIconData(), tarnwick::testing::readBytes(peer["icon"].get<std::string>()));

    // A multiset, because several entries may share a title and a lost duplicate should show.
    std::multiset<std::string> peerTitles;
    std::size_t compared = 0;
    for (const auto& e : peer["entries"]) {
      const auto id = e["id"].get<std::int64_t>();
      const Bytes bytes = tarnwick::testing::readBytes(e["file"].get<std::string>());
      const std::string mime = e["mime"].get<std::string>();
      // Asked by the peer's own id, so both readers must number the entries alike. For a redirect
      // the peer wrote the target's content, hence the resolving call here.
      const auto ours = zim->archive().resolveContent(id);
      ASSERT_TRUE(ours.has_value()) << id;
      EXPECT_EQ(ours->bytes, bytes) << e["path"];
      EXPECT_EQ(ours->mimeType, mime) << e["path"];
      // Entries that the peer cannot reach by their path are compared by id only; the look-ups by
      // path and title below do not apply to them.
      if (!e["content"].get<bool>()) continue;
      const std::string path = e["path"].get<std::string>();
      const std::string title = e["title"].get<std::string>();
      const auto resource = zim->resourceForPath(path);
      ASSERT_TRUE(resource.has_value()) << path;
      EXPECT_EQ(resource->data, bytes) << path;
      // Pages and redirects are expected as headwords; pictures and style sheets are reachable
      // only as resources.
      if (e["redirect"].get<bool>() || mime.starts_with("text/html")) {
        peerTitles.insert(title);
        bool found = false;
        // The look-up ignores case, so it may also return other titles. One entry with this exact
        // title and these exact bytes is enough.
        for (const auto& entry : zim->lookupExact(title)) {
          found |= entry.headwords[0] == title &&
                   entry.markup == dict::EntryMarkup::html(std::string(bytes.begin(), bytes.end()));
        }
        EXPECT_TRUE(found) << title;
      }
      ++compared;
    }
    // Keeps the comparison from passing on an archive that is nearly empty.
    EXPECT_GT(compared, 200u);
    const auto ourTitles = zim->allHeadwords();
    // Order is not compared, but the number of times each title occurs is.
    EXPECT_EQ(std::multiset<std::string>(ourTitles.begin(), ourTitles.end()), peerTitles);
  }

  static void TearDownTestSuite() {
    // dir_ is still null when the set-up returned early, and deleting null does nothing.
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    if (zimPath_.empty()) TARNWICK_SKIP_OUTSIDE_CI("needs the packages zim-tools and dict-wn");
  }

  static TempDir* dir_;
  static fs::path zimPath_;
  // The sampled headwords as the index spells them, not the file names made from them.
  static std::vector<std::string> headwords_;
};

TempDir* ZimRealDataTest::dir_ = nullptr;
fs::path ZimRealDataTest::zimPath_;
std::vector<std::string> ZimRealDataTest::headwords_;

TEST_F(ZimRealDataTest, ZimwriterfsArchiveAnswersTitlesResourcesAndIcon) {
  const auto zim = ZimDictionary::open(zimPath_);
  // The expected title is the value given with -n, which is also the file's stem, and not the
  // "WordNet sample" given with -t.
  EXPECT_EQ(zim->title(), "wordnet-sample");
  const auto apple = zim->lookupExact("apple");
  ASSERT_EQ(apple.size(), 1u);
  EXPECT_EQ(apple[0].headwords, std::vector<std::string>{"Apple"});
  EXPECT_NE(apple[0].markup.plainText().find("An apple"), std::string::npos);
  EXPECT_EQ(zim->lookupExact("Apple.html").size(), 1u);  // under its URL too
  // Prefix matches come back in folded form, so the page titled "Apple" is listed as "apple".
  EXPECT_EQ(zim->prefixMatching("app", 3).at(0), "apple");

  const auto picture = zim->resourceForPath("img/a.png");
  ASSERT_TRUE(picture.has_value());
  EXPECT_EQ(picture->data, tarnwick::testing::readBytes(*dir_ / "html" / "img" / "a.png"));
  EXPECT_EQ(picture->mimeType, "image/png");
  // A leading slash is accepted and leads to the same entry as the bare path.
  EXPECT_EQ(zim->resourceForPath("/style.css")->mimeType, "text/css");
  EXPECT_EQ(zim->embeddedIconData(), tarnwick::testing::readBytes(*dir_ / "html" / "icon.png"));

  // Without this check an empty sample would let the loop pass with nothing tested.
  ASSERT_GT(headwords_.size(), 200u);
  for (const auto& headword : headwords_) {
    const auto entries = zim->lookupExact(headword);
    ASSERT_FALSE(entries.empty()) << headword;
    EXPECT_EQ(entries[0].headwords[0], headword);
    EXPECT_NE(entries[0].markup.plainText().find(headword), std::string::npos) << headword;
  }
}

TEST_F(ZimRealDataTest, AgreesWithPythonLibzim) {
  if (!havePythonLibzim()) TARNWICK_SKIP_OUTSIDE_CI("python3-libzim is not installed: peer comparison skipped");
  // Each comparison gets its own output folder, as the peer names its files by entry id and two
  // archives would overwrite each other's.
  compareWithPeer(zimPath_, *dir_ / "peer-zimwriterfs");
}

TEST_F(ZimRealDataTest, PythonLibzimArchiveWithRedirectAgrees) {
  if (!havePythonLibzim()) TARNWICK_SKIP_OUTSIDE_CI("python3-libzim is not installed: peer comparison skipped");
  // Placed beside the html folder, not in it, because the script packs every file it finds there.
  const fs::path archive = *dir_ / "written-by-libzim.zim";
  const auto result = tarnwick::testing::runTool(
      {"/usr/bin/python3", "-c", kWriterScript, (*dir_ / "html").string(), archive.string()});
  ASSERT_EQ(result.exitCode, 0);
  const auto zim = ZimDictionary::open(archive);
  const auto pomme = zim->lookupExact("pomme");
  // The redirect counts as an entry with its own headword, while its markup is that of the page it
  // points to.
  ASSERT_EQ(pomme.size(), 1u);
  EXPECT_EQ(pomme[0].headwords, std::vector<std::string>{"Pomme"});
  EXPECT_EQ(pomme[0].markup, zim->lookupExact("Apple").at(0).markup);
  EXPECT_EQ(zim->resourceForPath("img/a.png")->data,
            tarnwick::testing::readBytes(*dir_ / "html" / "img" / "a.png"));
  compareWithPeer(archive, *dir_ / "peer-libzim");
}

}  // namespace
}  // namespace tarnwick::zim
