/*
 * Builds dictionaries on disk at test time and turns their entries into input for the article
 * view. The MDict and ZIM makers sort what they are given, write the file, then open it through
 * the real reader, so a test exercises the same parsing as the program. An entry looked up there,
 * or one made directly from HTML, becomes an ArticleInput, which is then shown while the event
 * loop runs until the view reports a paint.
 */
#include "article_html_support.h"

#include <QBuffer>
#include <QImage>
#include <QSignalSpy>

#include <algorithm>

#include "files.h"
#include "formats/mdict/mdict_dictionary.h"
#include "formats/zim/zim_dictionary.h"
#include "mdict_writer.h"
#include "qt_test_support.h"
#include "zim_writer.h"

namespace tarnwick::testing {

namespace w = mdict_writer;

MdictFiles makeMdict(const std::filesystem::path& dir, const std::string& name, const std::string& title,
                     const std::vector<std::pair<std::string, std::string>>& articles,
                     const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& resources) {
  std::vector<w::Record> records;
  for (const auto& [word, html] : articles) records.push_back({word, w::recordText(html)});
  // Sorted by the headword's bytes, so callers may list articles in any order; entries with equal
  // headwords end up in no fixed order.
  std::sort(records.begin(), records.end(), [](const auto& a, const auto& b) { return a.headword < b.headword; });
  w::Options options;
  options.title = title;
  writeBytes(dir / (name + ".mdx"), w::write(records, options).bytes);
  MdictFiles files;
  files.mdx = mdict::MDictDictionary::open(dir / (name + ".mdx"));
  // Without resources no .mdd is written and files.mdd stays null.
  if (!resources.empty()) {
    std::vector<w::Record> items;
    // Paths become keys unchanged, so callers pass them with backslashes, as in "\img\cat.png".
    for (const auto& [path, data] : resources) items.push_back({path, data});
    std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.headword < b.headword; });
    w::Options mdd;
    mdd.encoding = "";
    mdd.format = "";
    mdd.title = std::nullopt;
    mdd.utf16Keys = true;
    writeBytes(dir / (name + ".mdd"), w::write(items, mdd).bytes);
    files.mdd = mdict::MDictDictionary::open(dir / (name + ".mdd"));
  }
  return files;
}

std::shared_ptr<const dict::DictionarySource> makeZim(const std::filesystem::path& dir, const std::string& name,
                                                      const std::vector<std::tuple<std::string, int, std::string>>& entries) {
  auto sorted = entries;
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return std::get<0>(a) < std::get<0>(b); });
  zim::testing::ZimContents contents;
  contents.mimeTypes = {"text/html", "text/css", "image/png"};
  contents.clusters.push_back({1, false, {}});
  // Blob i is stored in the same pass as entry i, so the sorted position serves as the blob number
  // in the single cluster, number 0.
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    const auto& [url, mime, content] = sorted[i];
    contents.clusters.back().blobs.push_back(content);
    // "A/Cat" gives "Cat"; without a slash, npos + 1 wraps to 0 and the whole url is the title.
    std::string title = url.substr(url.rfind('/') + 1);
    contents.entries.push_back({'C', url, title, static_cast<std::uint16_t>(mime), 0, static_cast<std::uint32_t>(i)});
  }
  writeBytes(dir / (name + ".zim"), zim::testing::writeZim(contents));
  return zim::ZimDictionary::open(dir / (name + ".zim"));
}

ui::ArticleInput inputFor(const dict::DictionarySource& source, const std::string& word,
                          std::optional<library::DictionaryCompanions> companions) {
  auto entries = source.lookupExact(word);
  // An unknown word gives an input with a null entry, which callers can test for.
  if (entries.empty()) return {};
  dict::DictionaryEntry entry = entries.front();
  if (!entry.sourceID) entry.sourceID = dict::Uuid::random();
  ui::ArticleInput input;
  input.entry = std::make_shared<const dict::DictionaryEntry>(std::move(entry));
  input.companions = std::move(companions);
  return input;
}

ui::ArticleInput htmlInput(const std::string& word, std::string html) {
  ui::ArticleInput input;
  input.entry = std::make_shared<const dict::DictionaryEntry>(
      dict::DictionaryEntry{{word}, dict::EntryMarkup::html(std::move(html)), dict::DictionaryFormat::mdict, word, dict::Uuid::random()});
  return input;
}

bool showAndWait(ui::HtmlArticleView& view, const ui::ArticleInput& input) {
  // The spy must exist before showArticle, or an early paint would be missed and the wait would
  // time out.
  QSignalSpy painted(&view, &ui::ArticleView::painted);
  view.showArticle(input);
  return waitFor([&] { return painted.count() > 0; });
}

std::vector<std::uint8_t> solidPng(int r, int g, int b) {
  // Opaque pixels and lossless PNG let a test compare the colour read back exactly.
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(QColor(r, g, b));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return {bytes.begin(), bytes.end()};
}

}  // namespace tarnwick::testing
