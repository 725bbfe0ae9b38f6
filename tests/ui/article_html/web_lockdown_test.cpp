// Articles are hostile input: rendered in the real web view, an article that uses every
// construct that can reach the network, run a script or leave the page reaches nothing (a
// listener on 127.0.0.1 accepts no connection), runs nothing (the title stays), and every
// request the interceptor sees is refused and logged. The same for an MDict, a ZIM and an XDXF
// dictionary made at test time.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebEngineView>

#include "article_html_support.h"
#include "formats/xdxf/xdxf_dictionary.h"
#include "files.h"
#include "qt_test_support.h"
#include "temp_dir.h"
#include "ui/article/html/article_request_interceptor.h"
#include "ui/article/html/article_scheme_handler.h"
#include "ui/article/html/article_web_page.h"

namespace tarnwick::testing {
namespace {

// Every construct of the article that could reach the network, open a window or run a script.
// HOST and NAMED are replaced by the listener's address (see replaced()).
std::string networkConstructs() {
  return R"HTML(<title>Quiet</title>
<base href="http://HOST/base/">
<meta http-equiv="refresh" content="0; url=http://HOST/refresh">
<link rel="stylesheet" href="http://HOST/sheet.css">
<link rel="preconnect" href="http://HOST/">
<link rel="dns-prefetch" href="http://HOST/">
<link rel="prefetch" href="http://HOST/prefetch">
<link rel="preload" as="image" href="http://HOST/preload.png">
<link rel="icon" href="http://HOST/favicon.ico">
<style>
@import url("http://HOST/import.css");
@font-face { font-family: Far; src: url("http://HOST/font.woff"); }
p.far { font-family: Far; background-image: url("http://HOST/background.png"); }
</style>
<p class="far" style="background: url('http://HOST/inline.png')">far text</p>
<img src="http://HOST/img.png" alt="i">
<img src="https://HOST/img-https.png" alt="s">
<img srcset="http://HOST/srcset.png 2x" alt="ss">
<picture><source srcset="http://HOST/source.png"><img alt="pic"></picture>
<iframe src="http://HOST/iframe"></iframe>
<iframe srcdoc="<img src=http://HOST/srcdoc.png><script>parent.document.title='pwned'</script>"></iframe>
<object data="http://HOST/object"></object>
<embed src="http://HOST/embed">
<video src="http://HOST/video.mp4" autoplay poster="http://HOST/poster.png"></video>
<audio src="http://HOST/audio.mp3" autoplay></audio>
<form action="http://HOST/form" method="post"><input name="q" value="x" autofocus></form>
<a ping="http://HOST/ping" href="mdict://entry/cat" id="pinglink">ping</a>
<a href="javascript:document.title='pwned'" id="jslink">js</a>
<a href="http://HOST/blank" target="_blank" id="blanklink">blank</a>
<svg width="20" height="20"><image href="http://HOST/svg-image.png" width="20" height="20"/><use href="http://HOST/use.svg#x"/></svg>
<img src="nowhere.png" onerror="document.title='pwned'">
<body onload="document.title='pwned'">
<script>document.title = 'pwned';</script>
<script src="http://HOST/script.js"></script>
<script>new WebSocket('ws://HOST/socket'); fetch('http://HOST/fetch'); navigator.sendBeacon('http://HOST/beacon');</script>
<link rel="preconnect" href="http://NAMED/">
<link rel="dns-prefetch" href="//NAMED/">
<a href="http://NAMED/named-link">named</a>
<img src="http://NAMED/named.png" alt="n">
<p id="end">end of article</p>
)HTML";
}

// HOST becomes the listener's address, NAMED the same port under the name "localhost" (resolved
// without a DNS server, so a pre-connection by name would reach the listener too).
std::string replaced(std::string text, const std::string& host) {
  const std::string named = "localhost" + host.substr(host.find(':'));
  for (const auto& [word, value] : {std::pair<std::string, std::string>{"HOST", host}, {"NAMED", named}}) {
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + value.size())) {
      text.replace(at, word.size(), value);
    }
  }
  return text;
}

class ArticleWebLockdown : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        ++connections_;
        socket->close();
        socket->deleteLater();
      }
    });
    host_ = "127.0.0.1:" + std::to_string(server_.serverPort());
    view_.resize(900, 700);
    view_.show();
  }

  // Shows the article, clicks its links, then shows a quiet article after it: once that one
  // is painted, whatever the first page set off has happened or been cancelled.
  void renderAndCheck(const ui::ArticleInput& input, const std::string& label) {
    ASSERT_TRUE(input.entry) << label;
    QSignalSpy references(&view_, &ui::ArticleView::crossReferenceActivated);
    ASSERT_TRUE(showAndWait(view_, input)) << label;
    ASSERT_NE(view_.webView(), nullptr);
    EXPECT_EQ(evaluate(view_, "document.title").toString(), "Quiet") << label;
    EXPECT_EQ(view_.page()->title(), "Quiet") << label;
    EXPECT_EQ(evaluate(view_, "document.compatMode").toString(), "CSS1Compat") << label;
    // Clicks on the javascript: link and the target=_blank link go nowhere.
    for (const char* id : {"jslink", "blanklink", "pinglink"}) {
      evaluate(view_, QStringLiteral("(function(){var a=document.getElementById('%1'); if(a) a.click(); return !!a;})()")
                          .arg(QLatin1String(id)));
    }
    saveScreenshot(view_, QString::fromStdString("article_html_lockdown_" + label));

    ui::ArticleInput quiet;
    auto entry = *input.entry;
    entry.markup = dict::EntryMarkup::html("<p>quiet</p>");
    quiet.entry = std::make_shared<const dict::DictionaryEntry>(std::move(entry));
    ASSERT_TRUE(showAndWait(view_, quiet)) << label;
    EXPECT_EQ(evaluate(view_, "document.body.textContent").toString(), "quiet") << label;

    EXPECT_EQ(connections_, 0) << label;
    for (const QUrl& url : refused_) {
      EXPECT_NE(url.scheme(), "mdict") << label;
      EXPECT_NE(url.scheme(), "zim") << label;
    }
    for (const QUrl& url : notFound_) EXPECT_FALSE(url.toString().contains("probe")) << label << " " << url.toString().toStdString();
    // The only cross-reference is the ping link's.
    for (const auto& call : references) EXPECT_EQ(call.at(0).toString(), "cat") << label;
  }

  void watch() {
    if (watching_ || view_.interceptor() == nullptr) return;
    watching_ = true;
    QObject::connect(view_.interceptor(), &ui::ArticleRequestInterceptor::refused, [this](const QUrl& url) { refused_.push_back(url); });
    QObject::connect(view_.schemeHandler(), &ui::ArticleSchemeHandler::notFound, [this](const QUrl& url) { notFound_.push_back(url); });
  }

  TempDir dir_;
  QTcpServer server_;
  int connections_ = 0;
  std::string host_;
  ui::HtmlArticleView view_;
  bool watching_ = false;
  std::vector<QUrl> refused_;
  std::vector<QUrl> notFound_;
};

TEST_F(ArticleWebLockdown, MdictArticleReachesNothingAndRunsNothing) {
  const std::string html = replaced(networkConstructs(), host_);
  MdictFiles files = makeMdict(dir_.path(), "lockdown", "Lockdown", {{"hostile", html}, {"cat", "<p>cat</p>"}},
                               {{"\\probe-ok.png", solidPng(0, 0, 255)}});
  library::DictionaryCompanions companions;
  // A style sheet that tries to close its element and load things.
  companions.css = replaced("@import url(http://HOST/companion.css); p{}</style><img src=\"mdict://entry/probe.png\">"
                            "<link rel=preconnect href=http://HOST/><style>",
                            host_);
  companions.resourceProvider = files.mdd;
  ui::ArticleInput input = inputFor(*files.mdx, "hostile", companions);
  input.darkColorOverrideCSS = "</style><img src=mdict://entry/probe1.png><style>";
  // Shown once first so that the interceptor can be watched from the first request on.
  view_.showArticle(inputFor(*files.mdx, "cat"));
  watch();
  renderAndCheck(input, "mdict");
  ASSERT_TRUE(showAndWait(view_, input));
  EXPECT_EQ(evaluate(view_, "document.head.querySelectorAll('style').length").toInt(), 1);
  ui::HtmlArticleAppearance dark;
  dark.dark = true;
  QSignalSpy painted(&view_, &ui::ArticleView::painted);
  view_.setAppearance(dark);
  ASSERT_TRUE(waitFor([&] { return painted.count() > 0; }));
  EXPECT_EQ(evaluate(view_, "document.head.querySelectorAll('style').length").toInt(), 2);
  EXPECT_EQ(evaluate(view_, "document.title").toString(), "Quiet");
  saveScreenshot(view_, "article_html_lockdown_mdict_dark");
  EXPECT_EQ(connections_, 0);
  EXPECT_EQ(view_.page()->title(), "Quiet");
}

// The network promise does not rest on the content-security policy: a page without it (which
// the view never makes) still reaches nothing, and each refused request is logged and counted.
TEST_F(ArticleWebLockdown, InterceptorAloneStopsRequestsOfAPageWithoutThePolicy) {
  MdictFiles files = makeMdict(dir_.path(), "plain", "Plain", {{"cat", "<p>cat</p>"}});
  ASSERT_TRUE(showAndWait(view_, inputFor(*files.mdx, "cat")));
  watch();
  const std::string page = replaced("<title>Quiet</title><img src='http://HOST/a.png'><img src='https://HOST/b.png'>"
                                    "<link rel=stylesheet href='http://HOST/c.css'><iframe src='http://HOST/d'></iframe>"
                                    "<p>bare</p>", host_);
  const QUrl url(QStringLiteral("data:text/html;charset=utf-8,") + QString::fromUtf8(QUrl::toPercentEncoding(QString::fromStdString(page))));
  view_.page()->expectLoad(url);
  QSignalSpy finished(view_.page(), &QWebEnginePage::loadFinished);
  view_.page()->load(url);
  ASSERT_TRUE(waitFor([&] { return finished.count() > 0; }));
  EXPECT_TRUE(waitFor([&] { return refused_.size() >= 3; }, std::chrono::seconds(20)));
  // Then a quiet article: whatever the bare page set off has happened by the time it is painted.
  ASSERT_TRUE(showAndWait(view_, inputFor(*files.mdx, "cat")));
  EXPECT_EQ(connections_, 0);
  EXPECT_EQ(view_.interceptor()->refusedCount(), static_cast<int>(refused_.size()));
  for (const QUrl& refused : refused_) EXPECT_EQ(refused.host(), "127.0.0.1") << refused.toString().toStdString();
}

TEST_F(ArticleWebLockdown, ZimPageReachesNothingAndRunsNothing) {
  const std::string page = "<!DOCTYPE html><html><head>" + replaced(networkConstructs(), host_) + "</head></html>";
  auto zim = makeZim(dir_.path(), "lockdown", {{"A/Hostile", 0, page}, {"A/Cat", 0, "<p>cat</p>"}});
  library::DictionaryCompanions companions;
  companions.resourceProvider = std::dynamic_pointer_cast<const dict::DictionaryResourceProvider>(zim);
  view_.showArticle(inputFor(*zim, "Cat", companions));
  watch();
  renderAndCheck(inputFor(*zim, "Hostile", companions), "zim");
}

TEST_F(ArticleWebLockdown, XdxfArticleReachesNothingAndRunsNothing) {
  const std::string constructs = replaced(networkConstructs(), host_);
  const std::string xdxf =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xdxf lang_from=\"ENG\" lang_to=\"ENG\" format=\"visual\">"
      "<full_name>Lockdown</full_name><description>d</description>\n"
      "<ar><k>hostile</k><![CDATA[" + constructs + "]]><iref href=\"http://" + host_ + "/iref\">far</iref>"
      "<kref>cat</kref></ar>\n<ar><k>cat</k>cat</ar>\n</xdxf>\n";
  writeText(dir_.path() / "lockdown.xdxf", xdxf);
  auto source = xdxf::XdxfDictionary::open(dir_.path() / "lockdown.xdxf");
  ui::ArticleInput input = inputFor(*source, "hostile");
  ASSERT_TRUE(input.entry);
  // The reader keeps the text of unknown markup; the page must stay quiet whatever arrives.
  auto entry = *input.entry;
  const auto& html = std::get<dict::EntryMarkup::Html>(entry.markup.body()).html;
  entry.markup = dict::EntryMarkup::html(html + constructs);
  input.entry = std::make_shared<const dict::DictionaryEntry>(std::move(entry));
  view_.showArticle(inputFor(*source, "cat"));
  watch();
  renderAndCheck(input, "xdxf");
}

}  // namespace
}  // namespace tarnwick::testing
