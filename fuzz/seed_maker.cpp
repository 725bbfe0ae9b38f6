// Writes seed inputs for the fuzz targets with the test suites' own writers (Apple, Babylon,
// LSD, MDict, Sdict, Slob, ZIM, the stored-body blob), and the regression inputs that show an
// amplification: a ZIM and a Slob whose one article inflates to tens of MiB of HTML. Run by
// fuzz/make-seeds.sh; usage: fuzz_seed_maker OUT_FOLDER (writes OUT_FOLDER/<target>/...).
#include <lzma.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "apple_bundle_writer.h"
#include "bgl_writer.h"
#include "codec/blob.h"
#include "fuzz_support.h"
#include "lsd_writer.h"
#include "mdict_writer.h"
#include "sdict_writer.h"
#include "slob_writer.h"
#include "zim_writer.h"

namespace fs = std::filesystem;
using namespace tarnwick;

namespace {

fs::path out;

// The size of the amplified articles, MiB (TARNWICK_SEED_ARTICLE_MIB, default 24: tens of MiB,
// slow enough to show, quick enough to replay in every CI run).
std::size_t amplifiedMiB() {
  const char* value = std::getenv("TARNWICK_SEED_ARTICLE_MIB");
  return value ? std::strtoull(value, nullptr, 10) : 24;
}

template <typename Container>
void put(const std::string& target, const std::string& name, const Container& bytes) {
  const fs::path path = out / target / name;
  fs::create_directories(path.parent_path());
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::uint8_t> joined(const std::vector<std::vector<std::uint8_t>>& parts) {
  std::vector<std::uint8_t> all;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) all.insert(all.end(), fuzz::kSplit.begin(), fuzz::kSplit.end());
    all.insert(all.end(), parts[i].begin(), parts[i].end());
  }
  return all;
}

const std::vector<std::pair<std::string, std::string>> kWords = {
    {"house", "a building for living in"},
    {"Haus", "<b>das</b> Haus"},
    {"caf\xC3\xA9", "a small restaurant"},
    {"hello world", "a greeting &amp; more"},
    {"\xD0\xB4\xD0\xBE\xD0\xBC", "house (Russian)"},
};

// HTML whose plain text is nearly as long as itself: tags, entities and words, `mib` MiB.
std::string hugeHtml(std::size_t mib) {
  const std::string unit = "<p>word &amp; <b>more</b></p>\n";
  std::string html;
  html.reserve(mib << 20);
  while (html.size() + unit.size() <= (mib << 20)) html += unit;
  return html;
}

codec::Bytes rawLzma2(const std::string& text) {
  lzma_options_lzma options;
  lzma_lzma_preset(&options, 6);
  const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  codec::Bytes packed(text.size() / 8 + 4096);
  std::size_t written = 0;
  if (lzma_raw_buffer_encode(filters, nullptr, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
                             packed.data(), &written, packed.size()) != LZMA_OK) {
    throw std::runtime_error("lzma2 failed");
  }
  packed.resize(written);
  return packed;
}

void appleSeeds() {
  namespace aw = testing::apple;
  std::vector<aw::WriterEntry> entries;
  for (const auto& [word, body] : kWords) {
    entries.push_back({{{word, 0}, {word + "s", 1}}, word, "<span class=\"hw\">" + word + "</span> " + body});
  }
  const fs::path dir = fs::temp_directory_path() / ("tarnwick-seeds-" + std::to_string(::getpid()));
  struct Variant {
    const char* name;
    bool compressed;
  };
  // The target's fixed Info.plist is that of compressed heaps: only such bundles open.
  for (const Variant v : {Variant{"zlib", true}, Variant{"sections-of-one", true}}) {
    aw::BundleOptions options;
    options.bodyCompressed = v.compressed;
    options.keyTextCompressed = v.compressed;
    options.entriesPerSection = v.name == std::string("zlib") ? 2 : 1;
    const fs::path bundle = aw::writeBundle(dir, v.name, entries, options);
    const fs::path resources = bundle / "Contents" / "Resources";
    put("apple", std::string(v.name) + ".bundle",
        joined({slurp(resources / "Body.data"), slurp(resources / "KeyText.data")}));
    if (v.name == std::string("zlib")) put("apple", "Info.plist.fixed", slurp(bundle / "Contents" / "Info.plist"));
  }
  fs::remove_all(dir);
}

void babylonSeeds() {
  testing::BglWriter writer;
  writer.property(0x01, testing::bglBytes("Sample"));
  writer.property(0x07, {0, 0, 0, 0});
  writer.defaultCharset(0x41);
  for (const auto& [word, body] : kWords) writer.entry(testing::bglBytes(word), testing::bglBytes(body));
  writer.longEntry(testing::bglBytes("long"), testing::bglBytes("a long entry"), {testing::bglBytes("longer")});
  put("babylon", "sample.bgl", writer.file());
}

void lsdSeeds() {
  namespace lw = testing::lsd;
  std::vector<lw::Entry> entries;
  for (const auto& [word, body] : kWords) entries.push_back({word, body});
  entries.push_back({"{(}shown{)} sorted", "braces"});
  lw::Options options;
  put("lsd", "sample.lsd", lw::writeDictionary(entries, options));
  options.version = 0x110001;
  options.prefix = "a building";
  put("lsd", "v11.lsd", lw::writeDictionary(entries, options));
}

void mdictSeeds() {
  namespace mw = testing::mdict_writer;
  std::vector<mw::Record> records;
  for (const auto& [word, body] : kWords) records.push_back({word, mw::recordText(body)});
  records.push_back({"link", mw::recordText("@@@LINK=house")});
  put("mdict", "sample.mdx", mw::write(records).bytes);
  mw::Options encrypted;
  encrypted.encrypted = "2";
  encrypted.utf16Keys = true;
  encrypted.encoding = "UTF-16";
  std::vector<mw::Record> utf16;
  for (const auto& [word, body] : kWords) utf16.push_back({word, mw::recordText(body, true)});
  put("mdict", "utf16-encrypted.mdx", mw::write(utf16, encrypted).bytes);
}

void sdictSeeds() {
  for (std::uint8_t method : {0, 1, 2}) {
    testing::SdictContents contents;
    contents.compression = method;
    for (const auto& [word, body] : kWords) contents.words.push_back({word, body});
    contents.words.push_back({"shared", "", 0});
    put("sdict", "method" + std::to_string(method) + ".dct", testing::sdictFile(contents));
  }
}

slob::testing::SlobContents slobContents(const std::string& compression) {
  slob::testing::SlobContents contents;
  contents.compression = compression;
  contents.tags = {{"label", "Sample"}};
  contents.contentTypes = {"text/html; charset=utf-8", "image/png"};
  std::vector<slob::testing::SlobItem> bin;
  for (const auto& [word, body] : kWords) bin.push_back({0, "<p>" + body + "</p>"});
  bin.push_back({1, "\x89PNG\r\n\x1a\n"});
  contents.bins = {bin};
  std::uint16_t item = 0;
  for (const auto& [word, body] : kWords) contents.refs.push_back({word, 0, item++, ""});
  contents.refs.push_back({"a.png", 0, item, ""});
  return contents;
}

void slobSeeds() {
  put("slob", "stored.slob", slob::testing::writeSlob(slobContents("")));
  put("slob", "zlib.slob", slob::testing::writeSlob(slobContents("zlib")));
  // The amplification: one raw LZMA2 bin of a few KiB holding 24 MiB of HTML. The writer stores
  // an unknown compression's block as is, so it writes a one-item placeholder bin (the last
  // thing in the file), whose block is then replaced by the packed one.
  slob::testing::SlobContents huge;
  huge.compression = "lzma2";
  huge.tags = {{"label", "Amplified"}};
  huge.bins = {{{0, "x"}}};
  huge.refs = {{"a", 0, 0, ""}};
  slob::testing::SlobLayout layout;
  codec::Bytes file = slob::testing::writeSlob(huge, &layout);
  const std::uint64_t oldSize = file.size();
  const std::string html = hugeHtml(amplifiedMiB());
  std::string content;
  auto be = [](auto& s, std::uint64_t v, int width) {
    for (int i = width - 1; i >= 0; --i) s.push_back(static_cast<char>(v >> (8 * i)));
  };
  be(content, 0, 4);            // item 0 at offset 0 of the bodies
  be(content, html.size(), 4);  // its length, then the item
  content += html;
  const codec::Bytes packed = rawLzma2(content);
  file.resize(layout.binHeaders.at(0) + 4 + 1);  // item count, one content type byte
  be(file, packed.size(), 4);
  file.insert(file.end(), packed.begin(), packed.end());
  // The header's file size: the one 8-byte big-endian field holding the old size.
  codec::Bytes oldField;
  be(oldField, oldSize, 8);
  const auto at = std::search(file.begin(), file.end(), oldField.begin(), oldField.end());
  if (at == file.end()) throw std::runtime_error("slob file size field not found");
  for (int i = 0; i < 8; ++i) at[i] = static_cast<std::uint8_t>(file.size() >> (8 * (7 - i)));
  put("slob/regressions", "amplified-article.slob", file);
}

void zimSeeds() {
  namespace zw = zim::testing;
  for (std::uint8_t method : {1, 2, 4, 5}) {
    zw::ZimContents contents;
    contents.mimeTypes = {"text/html", "image/png"};
    zw::ZimCluster cluster{method, false, {}};
    std::uint32_t blob = 0;
    for (const auto& [word, body] : kWords) {
      cluster.blobs.push_back("<p>" + body + "</p>");
      contents.entries.push_back({'C', word, word, 0, 0, blob++});
    }
    cluster.blobs.push_back("\x89PNG\r\n\x1a\n");
    contents.entries.push_back({'C', "a.png", "", 1, 0, blob++});
    contents.entries.push_back(zw::ZimEntry::redirect('C', "zz", "zz", 0));
    std::sort(contents.entries.begin(), contents.entries.end(),
              [](const zw::ZimEntry& a, const zw::ZimEntry& b) { return a.url < b.url; });
    contents.clusters = {cluster};
    put("zim", "method" + std::to_string(method) + ".zim", zw::writeZim(contents));
  }
  // The amplification: one xz cluster of a few KiB holding 24 MiB of HTML.
  zw::ZimContents huge;
  huge.clusters = {{4, false, {hugeHtml(amplifiedMiB())}}};
  huge.entries = {{'C', "a", "a", 0, 0, 0}};
  put("zim/regressions", "amplified-article.zim", zw::writeZim(huge));
}

void blobSeeds() {
  for (const auto& [word, body] : kWords) {
    if (auto packed = codec::Deflate::compress(codec::ByteView(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()))) {
      put("blob", word == "house" ? "house.blob" : "entry" + std::to_string(body.size()) + ".blob", *packed);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT_FOLDER\n", argv[0]);
    return 2;
  }
  out = argv[1];
  appleSeeds();
  babylonSeeds();
  lsdSeeds();
  mdictSeeds();
  sdictSeeds();
  slobSeeds();
  zimSeeds();
  blobSeeds();
  return 0;
}
