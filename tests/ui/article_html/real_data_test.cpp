// Real and realistic articles in the real web view, light and dark (screenshots under
// <build>/screenshots): XDXF made from Debian's FreeDict, StarDict XMLittre when Debian's package
// is installed, an MDict with pictures and a sound in its .mdd, a ZIM page with its pictures and
// style. Links, sounds and find; and two dictionaries with the same title, each showing its own
// picture when the same page is shown for both.
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTimer>
#include <QTest>
#include <QWebEngineView>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "article_html_support.h"
#include "files.h"
#include "formats/stardict/stardict_dictionary.h"
#include "find/article_find_model.h"
#include "formats/xdxf/xdxf_dictionary.h"
#include "qt_test_support.h"
#include "run_tool.h"
#include "temp_dir.h"
#include "ui/qt_executor.h"
#include "ui/article/html/article_page_scripts.h"
#include "ui/article/html/article_scheme_handler.h"
#include "ui/article/html/article_web_page.h"
#include "xdxf_writer.h"
#include "installed.h"

namespace tarnwick::testing {
namespace {

namespace xw = xdxf_writer;

// The colour of the first picture's centre, read in the page: "r,g,b", or "" without a picture.
QString pictureColour(ui::HtmlArticleView& view) {
  return evaluate(view, R"JS((function () {
      var img = document.images[0];
      if (!img || !img.complete || img.naturalWidth === 0) return '';
      var c = document.createElement('canvas'); c.width = img.naturalWidth; c.height = img.naturalHeight;
      var g = c.getContext('2d'); g.drawImage(img, 0, 0);
      var d = g.getImageData(c.width >> 1, c.height >> 1, 1, 1).data;
      return d[0] + ',' + d[1] + ',' + d[2];
    })())JS")
      .toString();
}

// Waits until every picture of the page has loaded (or failed).
bool picturesSettled(ui::HtmlArticleView& view) {
  return waitFor([&] {
    return evaluate(view, "Array.prototype.every.call(document.images, function (i) { return i.complete; })").toBool();
  });
}

// Waits until the view shows the page background at its top-left corner (the page is painted
// into the widget, not only loaded).
bool showsBackground(ui::HtmlArticleView& view, const QColor& colour) {
  return waitFor([&] { return view.grab().toImage().pixelColor(2, 2) == colour; });
}

void screenshots(ui::HtmlArticleView& view, const ui::ArticleInput& input, const QString& name, bool ownColours = false) {
  ui::HtmlArticleAppearance light;
  view.setAppearance(light);
  ASSERT_TRUE(showAndWait(view, input)) << name.toStdString();
  picturesSettled(view);
  EXPECT_TRUE(showsBackground(view, ownColours ? QColor(Qt::white) : QColor(0xfe, 0xfd, 0xeb))) << name.toStdString();
  saveScreenshot(view, name + QStringLiteral("_light"));
  ui::HtmlArticleAppearance dark;
  dark.dark = true;
  QSignalSpy painted(&view, &ui::ArticleView::painted);
  view.setAppearance(dark);
  ASSERT_TRUE(waitFor([&] { return painted.count() > 0; })) << name.toStdString();
  picturesSettled(view);
  EXPECT_TRUE(showsBackground(view, ownColours ? QColor(Qt::white) : QColor(0x20, 0x1e, 0x16))) << name.toStdString();
  saveScreenshot(view, name + QStringLiteral("_dark"));
  view.setAppearance(light);
}

class ArticleWebRealData : public ::testing::Test {
 protected:
  void SetUp() override {
    view_.resize(800, 600);
    view_.show();
  }
  TempDir dir_;
  ui::HtmlArticleView view_;
};

TEST_F(ArticleWebRealData, XdxfFromFreeDict) {
  const std::filesystem::path text = dir_.path() / "freedict.dict";
  ASSERT_EQ(runTool({"gzip", "-dc", "/usr/share/dictd/freedict-eng-deu.dict.dz"}, std::nullopt, {}, text).exitCode, 0);
  const auto articles = xw::readDictd("/usr/share/dictd/freedict-eng-deu.index", readText(text),
                                      [](const std::string& key) { return key.rfind("hou", 0) == 0; });
  writeText(dir_.path() / "eng-deu.xdxf", xw::toXdxf(articles, "English-German FreeDict"));
  auto source = xdxf::XdxfDictionary::open(dir_.path() / "eng-deu.xdxf");
  const ui::ArticleInput input = inputFor(*source, "house");
  ASSERT_TRUE(input.entry);
  screenshots(view_, input, "article_html_xdxf_freedict");
  EXPECT_TRUE(evaluate(view_, "document.body.textContent").toString().contains("Familie"));
  // Drawn in software with no graphics driver in the process: an OpenGL context the toolkit makes
  // even when nothing draws with it loads Mesa and LLVM (some 55 MiB resident).
  const std::string maps = readText("/proc/self/maps");
  EXPECT_EQ(maps.find("_dri.so"), std::string::npos);
  EXPECT_EQ(maps.find("libLLVM"), std::string::npos);
}

TEST_F(ArticleWebRealData, StarDictXMLittre) {
  const std::filesystem::path ifo = "/usr/share/stardict/dic/XMLittre.ifo";
  if (!std::filesystem::exists(ifo)) TARNWICK_SKIP_OUTSIDE_CI("stardict-xmlittre is not installed");
  auto source = stardict::StarDictDictionary::open(ifo);
  const ui::ArticleInput input = inputFor(*source, "chat");
  ASSERT_TRUE(input.entry);
  screenshots(view_, input, "article_html_stardict_xmlittre");
  EXPECT_GT(evaluate(view_, "document.body.textContent.length").toInt(), 100);
}

TEST_F(ArticleWebRealData, MdictPicturesSoundLinksAndFind) {
  const std::string article =
      "<div class=\"entry\"><h3 class=\"hw\">cat</h3><img src=\"img/cat.png\" width=\"64\" height=\"64\">"
      "<a href=\"sound://cat.wav\" id=\"sound\">▶ cat</a>"
      "<p class=\"def\">A small domesticated carnivore. Cats and more cats; see "
      "<a href=\"entry://dog\" id=\"dog\">dog</a>, <a href=\"and%2For\" id=\"andor\">and/or</a>, "
      "<a href=\"50%2525\" id=\"percent\">50%25</a>, <a href=\"#sense2\" id=\"inpage\">below</a>, "
      "<a href=\"https://example.com/\" id=\"web\">the web</a>.</p>"
      "<p id=\"sense2\" style=\"margin-top:900px\">Sense two: a cat-o'-nine-tails.</p></div>";
  MdictFiles files = makeMdict(dir_.path(), "pets", "Pets", {{"cat", article}, {"dog", "<p>dog</p>"}},
                               {{"\\img\\cat.png", solidPng(200, 40, 40)}, {"\\cat.wav", {'R', 'I', 'F', 'F', 1, 2, 3}}});
  library::DictionaryCompanions companions;
  companions.css = ".hw { color: #8b4513; font-size: 150%; } .def { font-style: italic; }";
  companions.resourceProvider = files.mdd;
  const ui::ArticleInput input = inputFor(*files.mdx, "cat", companions);
  screenshots(view_, input, "article_html_mdict_pictures");

  ASSERT_TRUE(showAndWait(view_, input));
  ASSERT_TRUE(picturesSettled(view_));
  EXPECT_EQ(pictureColour(view_), "200,40,40");
  EXPECT_EQ(evaluate(view_, "getComputedStyle(document.querySelector('.hw')).color").toString(), "rgb(139, 69, 19)");

  // Clicks: cross-references arrive decoded once and whole; the sound plays from the .mdd; an
  // in-page link scrolls; a web link does nothing; the page never navigates.
  QSignalSpy references(&view_, &ui::ArticleView::crossReferenceActivated);
  QSignalSpy sounds(&view_, &ui::HtmlArticleView::soundActivated);
  const QUrl before = view_.page()->url();
  for (const char* id : {"dog", "andor", "percent", "web", "sound", "inpage"}) {
    evaluate(view_, QStringLiteral("document.getElementById('%1').click()").arg(QLatin1String(id)));
  }
  ASSERT_TRUE(waitFor([&] { return references.count() >= 3 && sounds.count() >= 1; }));
  EXPECT_EQ(references.at(0).at(0).toString(), "dog");
  EXPECT_EQ(references.at(1).at(0).toString(), "and/or");
  EXPECT_EQ(references.at(2).at(0).toString(), "50%25");
  EXPECT_EQ(sounds.at(0).at(0).toByteArray(), QByteArray("RIFF\x01\x02\x03", 7));
  EXPECT_EQ(sounds.at(0).at(1).toString(), "/cat.wav");
  EXPECT_TRUE(waitFor([&] { return evaluate(view_, "window.scrollY").toDouble() > 100; }));
  EXPECT_EQ(view_.page()->url(), before);
  EXPECT_EQ(references.count(), 3);  // the web link and the sound are no cross-references

  // Alt+click asks for the link menu; ctrl- and middle-clicks open nothing and go nowhere.
  evaluate(view_, "document.getElementById('dog').dispatchEvent(new MouseEvent('click', "
                  "{ bubbles: true, cancelable: true, altKey: true, button: 0 }))");
  evaluate(view_, "document.getElementById('web').dispatchEvent(new MouseEvent('auxclick', "
                  "{ bubbles: true, cancelable: true, button: 1 }))");
  ASSERT_TRUE(waitFor([&] { return references.count() >= 4; }));
  EXPECT_EQ(references.at(3).at(0).toString(), "dog");
  EXPECT_TRUE(references.at(3).at(1).toBool());
  EXPECT_EQ(view_.page()->url(), before);

  // Scrolling reports the header progress: 10 px is half of it.
  QSignalSpy scrolled(&view_, &ui::HtmlArticleView::headerScrollChanged);
  evaluate(view_, "window.scrollTo(0, 10)");
  EXPECT_TRUE(waitFor([&] { return scrolled.count() > 0 && scrolled.last().at(0).toDouble() == 0.5; }));

  // The selection is read from the page when asked, so a new page never offers the old one's.
  evaluate(view_, "getSelection().selectAllChildren(document.querySelector('.def'))");
  ASSERT_TRUE(waitFor([&] { return view_.selectedText().contains("domesticated"); }));
  ASSERT_TRUE(showAndWait(view_, inputFor(*files.mdx, "dog", companions)));
  EXPECT_TRUE(view_.selectedText().isEmpty());
  ASSERT_TRUE(showAndWait(view_, input));

  // The link under the pointer is reported as its word; plain text reports none.
  QSignalSpy hovered(&view_, &ui::ArticleView::crossReferenceHovered);
  evaluate(view_, "window.scrollTo(0, 0)");
  const QVariantList box = evaluate(view_, "(function(){var r=document.getElementById('andor').getBoundingClientRect();"
                                           "return [r.left + r.width / 2, r.top + r.height / 2];})()").toList();
  ASSERT_EQ(box.size(), 2);
  QWidget* surface = view_.webView()->focusProxy();
  ASSERT_NE(surface, nullptr);
  const double zoom = view_.webView()->zoomFactor();
  QTest::mouseMove(surface, QPoint(static_cast<int>(box[0].toDouble() * zoom), static_cast<int>(box[1].toDouble() * zoom)));
  ASSERT_TRUE(waitFor([&] { return hovered.count() > 0 && hovered.last().at(0).toString() == "and/or"; }));
  QTest::mouseMove(surface, QPoint(400, 560));
  EXPECT_TRUE(waitFor([&] { return hovered.last().at(0).toString().isEmpty(); }));

  // Find, driven by the find model: the page's texts are searched with the model's rule, the
  // matches wrapped, the current one coloured, and the page put back exactly when cleared.
  const QString original = evaluate(view_, "document.body.innerHTML").toString();
  ui::QtUiExecutor executor;
  find::ArticleFindModel model(executor);
  view_.attachFindModel(&model);
  model.setQuery("CAT");
  ASSERT_TRUE(waitFor([&] { return model.matchCount.get() == 6; }));  // cat ×2, domestiCATed, Cats, cats, cat-o
  EXPECT_EQ(evaluate(view_, "document.querySelectorAll('[data-tarnwick-find]').length").toInt(), 6);
  model.next();
  EXPECT_TRUE(waitFor([&] {
    return evaluate(view_, "getComputedStyle(document.querySelectorAll('[data-tarnwick-find]')[1]).backgroundColor")
               .toString() == "rgb(255, 154, 61)";
  }));
  EXPECT_EQ(model.counterText("en"), "2 / 6");
  model.clear();
  ASSERT_TRUE(waitFor([&] { return evaluate(view_, "document.body.innerHTML").toString() == original; }));
  view_.attachFindModel(nullptr);
}

TEST_F(ArticleWebRealData, FindFoldsCaseWithoutShiftingMatches) {
  MdictFiles files = makeMdict(dir_.path(), "fold", "Fold",
                               {{"fold", "<p>İstanbul and Straße and ﬁne and café and cafe\u0301 and abab and aaa and 👍🏽👍🏽</p>"}});
  ASSERT_TRUE(showAndWait(view_, inputFor(*files.mdx, "fold")));
  QSignalSpy counts(&view_, &ui::HtmlArticleView::findCountChanged);
  struct Case {
    const char* query;
    int count;
    const char* first;  // the text of the first match
  };
  const Case cases[] = {{"STRASSE", 1, "Straße"}, {"straße", 1, "Straße"}, {"FINE", 1, "ﬁne"}, {"café", 2, "café"},
                        {"ab", 2, "ab"},          {"aa", 1, "aa"},         {"👍🏽", 2, "👍🏽"}, {"İSTANBUL", 1, "İstanbul"}};
  for (const Case& c : cases) {
    const int before = counts.count();
    view_.setFindQuery(QString::fromUtf8(c.query), false, false);
    ASSERT_TRUE(waitFor([&] { return counts.count() > before; })) << c.query;
    EXPECT_EQ(counts.last().at(0).toInt(), c.count) << c.query;
    EXPECT_EQ(evaluate(view_, "(document.querySelector('[data-tarnwick-find]') || {}).textContent || ''").toString(),
              QString::fromUtf8(c.first))
        << c.query;
  }
}

TEST_F(ArticleWebRealData, ZimPageWithPicturesAndStyle) {
  const std::string page =
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Cat</title>"
      "<link rel=\"stylesheet\" href=\"../-/style.css\"></head><body><h1 class=\"title\">Cat</h1>"
      "<img src=\"../I/cat.png\" width=\"96\" height=\"96\"><p>The cat is a small carnivorous mammal.</p>"
      "<p><a href=\"Dog\" id=\"dog\">Dog</a></p></body></html>";
  auto zim = makeZim(dir_.path(), "wiki",
                     {{"A/Cat", 0, page}, {"A/Dog", 0, "<p>dog</p>"}, {"-/style.css", 1, "h1.title { color: rgb(0, 128, 0); }"},
                      {"I/cat.png", 2, [] { auto p = solidPng(30, 90, 200); return std::string(p.begin(), p.end()); }()}});
  library::DictionaryCompanions companions;
  companions.resourceProvider = std::dynamic_pointer_cast<const dict::DictionaryResourceProvider>(zim);
  const ui::ArticleInput input = inputFor(*zim, "Cat", companions);
  ASSERT_TRUE(input.entry);
  screenshots(view_, input, "article_html_zim_page", true);  // a ZIM page keeps its own colours
  ASSERT_TRUE(showAndWait(view_, input));
  ASSERT_TRUE(picturesSettled(view_));
  EXPECT_EQ(pictureColour(view_), "30,90,200");
  EXPECT_EQ(evaluate(view_, "getComputedStyle(document.querySelector('h1')).color").toString(), "rgb(0, 128, 0)");
  EXPECT_EQ(evaluate(view_, "document.compatMode").toString(), "CSS1Compat");
  QSignalSpy references(&view_, &ui::ArticleView::crossReferenceActivated);
  evaluate(view_, "document.getElementById('dog').click()");
  ASSERT_TRUE(waitFor([&] { return references.count() > 0; }));
  EXPECT_EQ(references.at(0).at(0).toString(), "Dog");  // relative to the page, as the base names it
}

// Two dictionaries with the same title and the same article HTML, each with its own picture:
// switching between them always shows the dictionary's own picture.
TEST_F(ArticleWebRealData, SameTitleDictionariesShowTheirOwnPictures) {
  const std::string html = "<p>cat</p><img src=\"a.png\" width=\"32\" height=\"32\">";
  std::filesystem::create_directories(dir_.path() / "one");
  std::filesystem::create_directories(dir_.path() / "two");
  MdictFiles one = makeMdict(dir_.path() / "one", "same", "Same", {{"cat", html}}, {{"\\a.png", solidPng(255, 0, 0)}});
  MdictFiles two = makeMdict(dir_.path() / "two", "same", "Same", {{"cat", html}}, {{"\\a.png", solidPng(0, 0, 255)}});
  const auto companionsOf = [](const MdictFiles& files) {
    library::DictionaryCompanions companions;
    companions.resourceProvider = files.mdd;
    return companions;
  };
  const ui::ArticleInput first = inputFor(*one.mdx, "cat", companionsOf(one));
  const ui::ArticleInput second = inputFor(*two.mdx, "cat", companionsOf(two));
  for (int round = 0; round < 3; ++round) {
    for (const auto* input : {&first, &second}) {
      ASSERT_TRUE(showAndWait(view_, *input));
      ASSERT_TRUE(picturesSettled(view_));
      EXPECT_EQ(pictureColour(view_), input == &first ? "255,0,0" : "0,0,255") << "round " << round;
    }
  }
  saveScreenshot(view_, "article_html_same_title_second");

  // A late request naming the first dictionary's pages, made while the second is shown, is
  // answered "not found" rather than from the second dictionary.
  ASSERT_TRUE(showAndWait(view_, first));
  const QUrl firstPicture = view_.page()->url().resolved(QUrl("a.png?late"));  // not in the page cache
  ASSERT_TRUE(showAndWait(view_, second));
  QSignalSpy notFound(view_.schemeHandler(), &ui::ArticleSchemeHandler::notFound);
  evaluate(view_, QStringLiteral("var late = new Image(); late.src = %1; 0").arg(ui::page_scripts::scriptString(firstPicture.toString())));
  EXPECT_TRUE(waitFor([&] { return evaluate(view_, "late.complete").toBool(); }));
  EXPECT_EQ(evaluate(view_, "late.naturalWidth").toInt(), 0);
  ASSERT_GE(notFound.count(), 1);
  EXPECT_EQ(notFound.last().at(0).toUrl(), firstPicture);
}

// An article over 1 MiB of HTML is shown as plain text with a notice, and a fresh view then
// never starts the web engine.
TEST(ArticleWebLargeArticle, ShownAsPlainTextWithANotice) {
  ui::HtmlArticleView view;
  view.resize(600, 400);
  view.show();
  std::string html;
  while (html.size() <= ui::HtmlArticleView::kLargestPage) html += "<p>a long <b>article</b> line</p>";
  ASSERT_TRUE(showAndWait(view, htmlInput("long", html)));
  EXPECT_TRUE(view.showsPlainText());
  EXPECT_EQ(view.webView(), nullptr);
  const auto labels = view.findChildren<QLabel*>();
  ASSERT_FALSE(labels.empty());
  EXPECT_EQ(labels.front()->text(), "This article is too large to show as a page; it is shown as plain text.");
  const auto texts = view.findChildren<QPlainTextEdit*>();
  ASSERT_EQ(texts.size(), 1);
  EXPECT_TRUE(texts.front()->toPlainText().startsWith("a long article line"));
  saveScreenshot(view, "article_html_large_as_text");
}

// Dark pages: grey publisher text on the dark page is lifted to a readable contrast; dark text on
// a light panel of the publisher and text on a gradient stay; a colour the user chose stays.
class ArticleWebDarkContrast : public ::testing::Test {
 protected:
  void SetUp() override {
    view.resize(700, 400);
    view.show();
    ui::HtmlArticleAppearance dark;
    dark.dark = true;
    view.setAppearance(dark);
  }
  ui::HtmlArticleView view;
};

TEST_F(ArticleWebDarkContrast, LiftsOnlyUnreadableText) {
  ui::ArticleInput input =
      htmlInput("grey", "<p id='grey' style='color: rgb(60, 60, 60)'>grey text</p>"
                        "<div style='background: rgb(250, 250, 250)'><p id='panel' style='color: rgb(20, 20, 20)'>panel</p></div>"
                        "<div style='background-image: linear-gradient(#000, #111)'><p id='gradient' style='color: rgb(30, 30, 30)'>g</p></div>"
                        "<p class='mine' id='mine' style='color: rgb(50, 50, 50)'>mine</p>");
  input.darkColorOverrideCSS = ".mine { color: #323232 !important; }";
  ASSERT_TRUE(showAndWait(view, input));
  const auto colour = [&](const char* id) {
    return evaluate(view, QStringLiteral("getComputedStyle(document.getElementById('%1')).color").arg(QLatin1String(id))).toString();
  };
  ASSERT_TRUE(waitFor([&] { return colour("grey") != "rgb(60, 60, 60)"; }));
  // The lifted grey reaches 4.5:1 against the page's #201e16.
  const double ratio = evaluate(view, R"JS((function () {
      function lum(c) { return c.map(function (v) { v /= 255; return v <= 0.04045 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4); })
                         .reduce(function (s, v, i) { return s + v * [0.2126, 0.7152, 0.0722][i]; }, 0); }
      var c = getComputedStyle(document.getElementById('grey')).color.match(/\d+/g).map(Number);
      var a = lum(c), b = lum([0x20, 0x1e, 0x16]);
      return (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05); })())JS").toDouble();
  EXPECT_GE(ratio, 4.5);
  EXPECT_LT(ratio, 5.5);  // no more than needed
  EXPECT_EQ(colour("panel"), "rgb(20, 20, 20)");
  EXPECT_EQ(colour("gradient"), "rgb(30, 30, 30)");
  EXPECT_EQ(colour("mine"), "rgb(50, 50, 50)");
  saveScreenshot(view, "article_html_dark_contrast");
}

// Find's highlights are pale on a dark page too: every match, current or not, keeps dark text on
// them (the page's light text would vanish there).
TEST_F(ArticleWebDarkContrast, FindHighlightsKeepDarkText) {
  ASSERT_TRUE(showAndWait(view, htmlInput("cat", "<p>cat and cat</p><p style='color: #eee'>a cat</p>")));
  ui::QtUiExecutor executor;
  find::ArticleFindModel model(executor);
  view.attachFindModel(&model);
  model.setQuery("cat");
  ASSERT_TRUE(waitFor([&] { return model.matchCount.get() == 3; }));
  EXPECT_EQ(evaluate(view, "Array.prototype.map.call(document.querySelectorAll('[data-tarnwick-find]'),"
                           " function (s) { return getComputedStyle(s).color; }).join(' ')")
                .toString(),
            "rgb(0, 0, 0) rgb(0, 0, 0) rgb(0, 0, 0)");
  saveScreenshot(view, "article_html_dark_find");
  view.attachFindModel(nullptr);
}

}  // namespace
}  // namespace tarnwick::testing

namespace tarnwick::testing {
namespace {

// An element of the page that takes typing holds the keys while it has the focus — as the engine
// tells its input method, with no page script — and the article text does not. The zoom reaches
// the page.
TEST(ArticleWebPageState, EditableFocusAndZoom) {
  ui::HtmlArticleView view;
  view.resize(600, 400);
  view.show();
  ASSERT_TRUE(showAndWait(view, htmlInput("field", "<p id='text' tabindex='0'>text</p><input id='field' value='x'>"
                                                   "<input id='secret' type='password'><textarea id='area'></textarea>"
                                                   "<div id='editable' contenteditable='true'>edit</div>"
                                                   "<input id='box' type='checkbox'>")));
  view.activateWindow();
  view.webView()->setFocus();
  ASSERT_TRUE(waitFor([&] { return evaluate(view, "document.hasFocus()").toBool(); }));
  EXPECT_FALSE(view.hasEditableFocus());
  EXPECT_FALSE(view.property(ui::kEditableFocusProperty).toBool());
  const std::pair<const char*, bool> cases[] = {{"field", true},     {"text", false}, {"secret", true}, {"box", false},
                                                {"area", true},      {"text", false}, {"editable", true}};
  for (const auto& [id, editable] : cases) {
    SCOPED_TRACE(id);
    evaluate(view, QStringLiteral("document.getElementById('%1').focus()").arg(QLatin1String(id)));
    EXPECT_TRUE(waitFor([&, editable = editable] { return view.hasEditableFocus() == editable; }));
    EXPECT_EQ(view.property(ui::kEditableFocusProperty).toBool(), editable);
  }
  // The focus leaves the web view (the page's field keeps its own): the page holds no keys.
  view.webView()->clearFocus();
  EXPECT_FALSE(view.hasEditableFocus());
  view.setZoom(1.5);
  EXPECT_DOUBLE_EQ(view.webView()->zoomFactor(), 1.5);
}

}  // namespace
}  // namespace tarnwick::testing

namespace tarnwick::testing {
namespace {

// Serves one picture, but only once the test lets it: stands for a slow decompression.
class HeldProvider final : public dict::DictionaryResourceProvider {
 public:
  std::optional<dict::DictionaryResource> resourceForPath(std::string_view path) const override {
    entered = true;
    std::unique_lock lock(mutex);
    released.wait(lock, [this] { return open; });
    if (path != "/slow.png") return std::nullopt;
    return dict::DictionaryResource{solidPng(0, 160, 0), "image/png"};
  }
  void release() {
    {
      std::lock_guard lock(mutex);
      open = true;
    }
    released.notify_all();
  }
  mutable std::atomic<bool> entered{false};

 private:
  mutable std::mutex mutex;
  mutable std::condition_variable released;
  bool open = false;
};

// Resources are looked up off the UI thread: while a look-up is held, the window keeps working.
TEST(ArticleWebResources, ALookUpNeverHoldsTheWindow) {
  ui::HtmlArticleView view;
  view.resize(400, 300);
  view.show();
  auto provider = std::make_shared<HeldProvider>();
  struct ReleaseAtEnd {  // a failed check must not leave a pool thread waiting
    HeldProvider& held;
    ~ReleaseAtEnd() { held.release(); }
  } releaseAtEnd{*provider};
  ui::ArticleInput input = htmlInput("slow", "<p>slow</p><img src='slow.png'>");
  input.companions = library::DictionaryCompanions{};
  input.companions->resourceProvider = provider;
  QSignalSpy painted(&view, &ui::ArticleView::painted);
  view.showArticle(input);
  ASSERT_TRUE(waitFor([&] { return provider->entered.load(); }));
  bool ticked = false;
  QTimer::singleShot(0, [&] { ticked = true; });
  EXPECT_TRUE(waitFor([&] { return ticked; }));  // the event loop runs while the look-up waits
  EXPECT_EQ(painted.count(), 0);
  provider->release();
  ASSERT_TRUE(waitFor([&] { return painted.count() > 0; }));
  ASSERT_TRUE(picturesSettled(view));
  EXPECT_EQ(pictureColour(view), "0,160,0");
}

}  // namespace
}  // namespace tarnwick::testing
