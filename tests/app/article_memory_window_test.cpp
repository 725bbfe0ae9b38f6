// What the reader window keeps of the articles it showed, over the shared library (dictd WordNet
// and GCIDE, the WordNet DSL): after a hundred look-ups the article pane owns no more documents
// than after the first (a view keeps only the article on show); and a DSL line of many
// cross-references, looked up through the window, costs the UI thread time that grows with the
// line, not faster (the thread's own CPU time, best of three, so a busy machine does not decide).
#include <gtest/gtest.h>

#include <time.h>

#include <QTextDocument>

#include <algorithm>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "app/app_delegate.h"
#include "lookup/lookup_view_model.h"
#include "qt_test_support.h"
#include "reader_library.h"
#include "ui/reader/article_pane.h"
#include "ui/reader/reader_root_view.h"

namespace tarnwick::app {
namespace {

using testing::waitFor;

class ArticleMemoryWindowTest : public ReaderLibraryTest {
 protected:
  // Looks `word` up through the search field and waits for its article to be painted.
  static bool lookUp(ui::ReaderRootView& view, const std::string& word) {
    submit(view, QString::fromStdString(word));
    return showsResultsFor(view, word);
  }

  // A DSL dictionary "Links" in the case's folder: "linksmall" a short card; "linkshort" and
  // "linklong" one line each of `links` and 4 × `links` cross-references ("r0", "r1", …). No
  // other dictionary holds these words.
  std::filesystem::path linkDictionary(std::size_t links) {
    const auto line = [](std::size_t count) {
      std::string out = "\t[m1]";
      for (std::size_t i = 0; i < count; ++i) out += "[ref]r" + std::to_string(i) + "[/ref] ";
      return out + "end[/m]\n";
    };
    const std::filesystem::path file = dir_.path() / "links.dsl";
    std::ofstream(file, std::ios::binary) << "#NAME \"Links\"\n#INDEX_LANGUAGE \"English\"\n"
                                             "#CONTENTS_LANGUAGE \"English\"\n\n"
                                             "linksmall\n\t[m1]a short card[/m]\n"
                                             "linkshort\n"
                                          << line(links) << "linklong\n"
                                          << line(4 * links);
    return file;
  }
};

double threadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The pane's documents now: the header's and the article view's (a view being replaced may still
// hold its own until the event loop deletes it).
qsizetype documentsOf(const ui::ArticlePane& pane) { return pane.findChildren<QTextDocument*>().size(); }

TEST_F(ArticleMemoryWindowTest, AHundredLookUpsKeepOnlyTheArticleOnShow) {
  auto delegate = start();
  auto* view = rootView(*delegate);
  ASSERT_NE(view, nullptr);
  const std::vector<std::string> words{"house", "tree",  "water", "light",  "stone", "river", "garden",
                                       "bread", "music", "letter", "animal", "bridge", "castle", "doctor",
                                       "engine", "forest", "island", "market", "number", "ocean", "pencil",
                                       "rabbit", "silver", "summer", "table"};
  ASSERT_TRUE(lookUp(*view, words.front()));
  const qsizetype first = documentsOf(*view->articlePane());
  qsizetype most = first;
  for (int i = 1; i < 100; ++i) {
    const std::string& word = words[static_cast<std::size_t>(i) % words.size()];
    ASSERT_TRUE(lookUp(*view, word)) << word;
    most = std::max(most, documentsOf(*view->articlePane()));
  }
  EXPECT_LE(most, first + 1) << "one article's document at a time (and a view on its way out)";
  quit(delegate);
}

TEST_F(ArticleMemoryWindowTest, ALineOfLinksCostsTheWindowItsLengthNotMore) {
  auto delegate = start();
  auto* view = rootView(*delegate);
  ASSERT_NE(view, nullptr);
  auto vm = view->viewModel();
  vm->addFiles({linkDictionary(32'000)});
  ASSERT_TRUE(waitFor([&] {
    for (const auto& d : *vm->published().loadedSources.get()) {
      if (d.title() == "Links") return true;
    }
    return false;
  }));
  // The least CPU time of the UI thread, over three look-ups, from Return to the article painted
  // (a short card in between, so that each look-up shows its article anew).
  const auto cost = [&](const std::string& word) {
    double best = std::numeric_limits<double>::max();
    for (int round = 0; round < 3; ++round) {
      EXPECT_TRUE(lookUp(*view, "linksmall"));
      type(*view, QString::fromStdString(word));
      const double start = threadCpuSeconds();
      QTest::keyClick(view->searchField(), Qt::Key_Return);
      EXPECT_TRUE(showsResultsFor(*view, word)) << word;
      best = std::min(best, threadCpuSeconds() - start);
    }
    return best;
  };
  const double shortLine = cost("linkshort");
  const double longLine = cost("linklong");
  // Four times the links cost less than eight times the time.
  EXPECT_LT(longLine, 8 * shortLine) << shortLine << " s, then " << longLine << " s";
  quit(delegate);
}

}  // namespace
}  // namespace tarnwick::app
