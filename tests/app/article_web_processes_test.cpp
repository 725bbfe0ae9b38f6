// The web engine's processes under the reader window (real dictionaries, reader_library.h): a
// FreeDict English-French article runs without the unsandboxed zygote, and the web view put aside
// for a WordNet article is released after its keep time together with its page process; the next
// web article starts them again and shows.
#include <gtest/gtest.h>

#include "reader_library.h"
#include "ui/reader/article_pane.h"
#include "web_engine_processes.h"
#include "installed.h"

namespace tarnwick::app {
namespace {

class ArticleWebProcessesTest : public ReaderLibraryTest {};

TEST_F(ArticleWebProcessesTest, PutAsideWebViewIsReleasedWithItsPageProcessAndStartsAgain) {
  if (!webArticleDictionaryInstalled()) TARNWICK_SKIP_OUTSIDE_CI(kNoWebArticleDictionary);
  auto delegate = start();
  auto* view = rootView(*delegate);
  ASSERT_NE(view, nullptr);
  ui::ArticlePane* pane = view->articlePane();
  auto* html = showWebArticle(*view, "alarm");
  ASSERT_NE(html, nullptr);
  ASSERT_TRUE(waitFor([&] { return pane->articlePainted(); }));
  const QStringList withPage = webEngineProcesses();
  EXPECT_FALSE(withPage.join('\n').contains(QStringLiteral("--no-zygote-sandbox"))) << withPage.join('\n').toStdString();

  pane->setWebViewKeepTime(std::chrono::milliseconds(50));
  submit(*view, QStringLiteral("house"));
  ASSERT_TRUE(showsResultsFor(*view, "house"));
  ASSERT_TRUE(selectEntryOfFormat(*view, dict::DictionaryFormat::dsl));
  EXPECT_TRUE(waitFor([&] { return !pane->keepsWebView() && webEngineProcesses().size() < withPage.size(); }))
      << "kept: " << pane->keepsWebView() << "; " << webEngineProcesses().join('\n').toStdString();

  ASSERT_NE(showWebArticle(*view, "alarm"), nullptr);
  EXPECT_TRUE(waitFor([&] { return pane->articlePainted(); }));
  EXPECT_EQ(webEngineProcesses().size(), withPage.size());
  quit(delegate);
}

}  // namespace
}  // namespace tarnwick::app
