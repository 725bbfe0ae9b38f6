// The reader window's results over the shared indexed library (dictd WordNet and GCIDE,
// XMLittre, the WordNet DSL, FreeDict English-French): a full-text search lists every dictionary
// with hits and says when it shows only the best of them (light, dark, right to left), and names
// a dictionary whose full-text index it could not search; a ligature typed finds its headword and
// the headword typed comes first among the suggestions; a misspelling restored at the next start
// lists its near words as typed; removing a dictionary keeps the rest of
// the results, the article and back and forward. Screenshots go to <build>/screenshots.
#include <gtest/gtest.h>

#include <QLabel>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/appearance.h"
#include "indexes/checkpointed_build.h"
#include "indexes/index_storage.h"
#include "indexes/sqlite_database.h"
#include "indexing/indexing_managing.h"
#include "indexing/indexing_service.h"
#include "reader/indexing_policy.h"
#include "reader_library.h"
#include "session/reader_coordinator.h"
#include "session/reader_session.h"
#include "shell/host_language.h"
#include "ui/foreign_text.h"
#include "ui/reader/search_field.h"

namespace tarnwick::app {
namespace {

using testing::saveScreenshot;
using testing::waitFor;

class ReaderResultsTest : public ReaderLibraryTest {
 protected:
  // The dictionary titles of the result list's sections, in order.
  static QStringList sectionTitles(ui::ReaderRootView& view) {
    QStringList titles;
    for (const QString& section : view.resultList()->sectionTexts()) titles << section.section(": ", 0, 0);
    return titles;
  }
  // Types `text` into the empty search field key by key, letters beyond ASCII (which QTest's
  // key clicks do not take) as key events carrying their text.
  static void typeAnyText(ui::ReaderRootView& view, const QString& text) {
    view.searchField()->setFocus();
    view.searchField()->selectAll();
    for (const QChar c : text) {
      if (c.unicode() < 0x80) {
        QTest::keyClick(view.searchField(), c.toLatin1());
      } else {
        QTest::sendKeyEvent(QTest::Click, view.searchField(), Qt::Key_unknown, QString(c), Qt::NoModifier);
      }
    }
  }
  // dictd WordNet as the library shown holds it: its identifier and title.
  struct Shown {
    std::optional<dict::Uuid> id;
    QString title;
  };
  static Shown dictdWordNet(ui::ReaderRootView& view) {
    Shown wordNet;
    for (const auto& dictionary : *view.viewModel()->published().loadedSources.get()) {
      if (dictionary.sourceURL() == fs::path("/usr/share/dictd/wn.index")) {
        wordNet.id = dictionary.id();
        wordNet.title = QString::fromStdString(dictionary.title());
      }
    }
    return wordNet;
  }
  static void quit(std::unique_ptr<AppDelegate>& delegate) {
    QSignalSpy finished(delegate.get(), &AppDelegate::finished);
    delegate->quit();
    ASSERT_TRUE(waitFor([&] { return finished.count() == 1; }));
    delegate.reset();
  }
};

TEST_F(ReaderResultsTest, FullTextListsEveryDictionaryWithHitsAndSaysWhenItIsCut) {
  auto delegate = start();
  auto* view = rootView(*delegate);
  ASSERT_NE(view, nullptr);
  chooseFullText(*view);
  // "water" is in every article collection here, thousands of times: each dictionary's best hits
  // are listed, whatever the ranks of the others' files.
  submit(*view, "water");
  ASSERT_TRUE(showsResultsFor(*view, "water"));
  const QStringList titles = sectionTitles(*view);
  for (const auto& dictionary : *view->viewModel()->published().loadedSources.get()) {
    EXPECT_TRUE(titles.contains(QString::fromStdString(dictionary.title())))
        << dictionary.title() << " in " << titles.join(" | ").toStdString();
  }
  QLabel* note = view->searchPane()->resultsCutNote();
  ASSERT_TRUE(waitFor([&] { return note->isVisible(); }));
  const QRegularExpressionMatch match =
      QRegularExpression("^Showing the best 200 of ([0-9,]+) matches$").match(note->text());
  ASSERT_TRUE(match.hasMatch()) << note->text().toStdString();
  EXPECT_GT(match.captured(1).remove(',').toLongLong(), 200) << "the total, with the English digit grouping";
  saveScreenshot(delegate->readerWindow(), "reader-full-text-cut-light");
  delegate->appearance().select(HostTheme::dark);
  QTest::qWait(0);
  saveScreenshot(delegate->readerWindow(), "reader-full-text-cut-dark");
  delegate->appearance().select(HostTheme::light);

  // A search with fewer hits than the limit lists them all and says nothing more.
  submit(*view, "theodolite");
  ASSERT_TRUE(showsResultsFor(*view, "theodolite"));
  EXPECT_FALSE(note->isVisible());
  quit(delegate);

  // Right to left, in Hebrew: the line is translated, its numbers written in the language.
  delegate = start("he");
  view = rootView(*delegate);
  ASSERT_NE(view, nullptr);
  chooseFullText(*view);
  submit(*view, "water");
  ASSERT_TRUE(showsResultsFor(*view, "water"));
  note = view->searchPane()->resultsCutNote();
  ASSERT_TRUE(waitFor([&] { return note->isVisible(); }));
  EXPECT_TRUE(note->text().contains("200")) << note->text().toStdString();
  EXPECT_FALSE(note->text().startsWith("Showing")) << note->text().toStdString();
  saveScreenshot(delegate->readerWindow(), "reader-full-text-cut-rtl");
}

// A full-text index whose build did not reach its end (a kill leaves it "building") is not
// searched: the others' hits are listed, and the line under them names its dictionary (dictd
// WordNet), the title plain and isolated (light, dark, and in Hebrew right to left). An index
// switched on but never built (dictd GCIDE's) is named too, and when no index at all can be
// searched the word is said not to have been searched for.
TEST_F(ReaderResultsTest, FullTextNamesTheDictionaryWhoseIndexItCouldNotSearch) {
  auto delegate = start();
  auto* view = rootView(*delegate);
  ASSERT_NE(view, nullptr);
  chooseFullText(*view);
  const auto session = delegate->reader().coordinator()->currentSession();
  ASSERT_NE(session, nullptr);
  const Shown found = dictdWordNet(*view);
  const std::optional<dict::Uuid> wordNet = found.id;
  const QString title = found.title;
  ASSERT_TRUE(wordNet) << "dictd WordNet is in the shared library";
  // Stamped once the indexing policy has looked at WordNet (a build stopped midway is taken up
  // at that first look), so that no build resumed at the start races the search.
  ASSERT_TRUE(waitFor([&] { return session->indexingPolicy()->reconciled().contains(*wordNet); }));
  {
    const fs::path file =
        session->index()->indexStorage().url(library::IndexFamily::fullText, session->index()->indexKey(*wordNet));
    ASSERT_TRUE(fs::is_regular_file(file)) << file;
    library::sqlite::Database database(file, library::sqlite::Configuration::indexStore(),
                                       library::sqlite::OpenMode::readWrite);
    database.write([](library::sqlite::Connection& c) {
      library::writeMeta(c, library::MetaKey::buildState, library::kBuildStateBuilding);
    });
  }
  submit(*view, "water");
  ASSERT_TRUE(showsResultsFor(*view, "water"));
  EXPECT_FALSE(sectionTitles(*view).contains(title)) << sectionTitles(*view).join(" | ").toStdString();
  EXPECT_FALSE(sectionTitles(*view).isEmpty()) << "the other dictionaries' hits are listed";
  auto* note = view->searchPane()->findChild<QLabel*>("reader.results-unsearched");
  ASSERT_NE(note, nullptr);
  ASSERT_TRUE(waitFor([&] { return note->isVisible(); }))
      << "unsearched in the results shown: " << [&] {
           const auto state = view->viewModel()->published().searchState.get();
           const auto* shown = std::get_if<lookup::SearchShown>(&state);
           return shown ? shown->results.unsearched().size() : 99;
         }() << ", sections: " << sectionTitles(*view).join(" | ").toStdString();
  EXPECT_EQ(note->text(), QStringLiteral("Not searched (index not ready): ") + ui::isolated(title));
  EXPECT_EQ(note->textFormat(), Qt::PlainText);
  saveScreenshot(delegate->readerWindow(), "reader-full-text-unsearched-light");
  delegate->appearance().select(HostTheme::dark);
  QTest::qWait(0);
  saveScreenshot(delegate->readerWindow(), "reader-full-text-unsearched-dark");
  delegate->appearance().select(HostTheme::light);

  // In Hebrew: the line is translated, the English title kept whole between its isolates.
  delegate->language().select(shell::HostLanguage::hebrew);
  ASSERT_TRUE(waitFor([&] { return note->isVisible() && !note->text().startsWith("Not searched"); }))
      << note->text().toStdString();
  EXPECT_TRUE(note->text().contains(ui::isolated(title))) << note->text().toStdString();
  ASSERT_TRUE(waitFor([&] { return view->isRightToLeft(); }));
  saveScreenshot(delegate->readerWindow(), "reader-full-text-unsearched-rtl");
  delegate->language().select(shell::HostLanguage::english);

  // A word no article holds: under "No results" the line still says what was not searched.
  submit(*view, "qxzvjk");
  auto* noResults = view->searchPane()->findChild<QLabel*>("reader.no-results");
  ASSERT_NE(noResults, nullptr);
  ASSERT_TRUE(waitFor([&] { return noResults->isVisible() && view->viewModel()->currentQuery() == "qxzvjk"; }));
  EXPECT_TRUE(waitFor([&] {
    return note->isVisible() && note->text() == QStringLiteral("Not searched (index not ready): ") + ui::isolated(title);
  })) << note->text().toStdString();
  saveScreenshot(delegate->readerWindow(), "reader-full-text-unsearched-no-results-light");
  // The headline, over the list and in the article pane, says that not everything was searched:
  // the word may be in the dictionary left out, so never "No article contains".
  const QString notEverything = QStringLiteral("Not every dictionary was searched for \u201c\u2068qxzvjk\u2069\u201d.");
  EXPECT_TRUE(waitFor([&] { return noResults->text().startsWith(notEverything + QLatin1Char('\n')); }))
      << noResults->text().toStdString();
  EXPECT_TRUE(waitFor([&] { return view->articlePane()->placeholderText().startsWith(notEverything); }))
      << view->articlePane()->placeholderText().toStdString();
  delegate->language().select(shell::HostLanguage::hebrew);
  ASSERT_TRUE(waitFor([&] { return view->isRightToLeft() && !noResults->text().startsWith("Not every"); }))
      << noResults->text().toStdString();
  saveScreenshot(delegate->readerWindow(), "reader-full-text-unsearched-no-results-rtl");
  delegate->language().select(shell::HostLanguage::english);
  ASSERT_TRUE(waitFor([&] { return noResults->text().startsWith(notEverything); }));

  // A headword search says nothing of the full-text index.
  QTest::mouseClick(view->searchPane()->modePicker()->segment(0), Qt::LeftButton);
  submit(*view, "river");
  ASSERT_TRUE(showsResultsFor(*view, "river"));
  EXPECT_TRUE(waitFor([&] { return !note->isVisible(); }));

  // An index switched on but never built (no file, as before its first build: dictd GCIDE's) is
  // named beside the one not built to its end.
  QTest::mouseClick(view->searchPane()->modePicker()->segment(1), Qt::LeftButton);
  const auto fullTextFile = [&](const dict::Uuid& id) {
    return session->index()->indexStorage().url(library::IndexFamily::fullText, session->index()->indexKey(id));
  };
  std::optional<dict::Uuid> gcide;
  QString gcideTitle;
  std::vector<dict::Uuid> others;
  for (const auto& dictionary : *view->viewModel()->published().loadedSources.get()) {
    if (dictionary.sourceURL() == fs::path("/usr/share/dictd/gcide.index")) {
      gcide = dictionary.id();
      gcideTitle = QString::fromStdString(dictionary.title());
    } else if (dictionary.id() != *wordNet) {
      others.push_back(dictionary.id());
    }
  }
  ASSERT_TRUE(gcide) << "dictd GCIDE is in the shared library";
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(fullTextFile(*gcide).string() + suffix);
  submit(*view, "ocean");
  ASSERT_TRUE(showsResultsFor(*view, "ocean"));
  EXPECT_FALSE(sectionTitles(*view).contains(gcideTitle)) << sectionTitles(*view).join(" | ").toStdString();
  // GCIDE's long title is cut short on the line (the tooltip holds it whole).
  const QString gcideNamed = QChar(0x2068) + gcideTitle.left(24);
  EXPECT_TRUE(waitFor([&] {
    return note->isVisible() && note->text().contains(ui::isolated(title)) && note->text().contains(gcideNamed);
  })) << note->text().toStdString();
  saveScreenshot(delegate->readerWindow(), "reader-full-text-never-built-light");

  // No index that can be searched (the others' builds not at their end either): the word was not
  // searched for, and neither pane says that no article holds it.
  for (const dict::Uuid& id : others) {
    library::sqlite::Database database(fullTextFile(id), library::sqlite::Configuration::indexStore(),
                                       library::sqlite::OpenMode::readWrite);
    database.write([](library::sqlite::Connection& c) {
      library::writeMeta(c, library::MetaKey::buildState, library::kBuildStateBuilding);
    });
  }
  submit(*view, "harbour");
  const QString notSearched = QStringLiteral("No article was searched for \u201c\u2068harbour\u2069\u201d.");
  const QString why = QStringLiteral("The full-text index is not ready yet. Search again later, or try a headword search.");
  EXPECT_TRUE(waitFor([&] {
    return noResults->isVisible() && view->viewModel()->currentQuery() == "harbour" &&
           noResults->text() == notSearched + QLatin1Char('\n') + why;
  })) << noResults->text().toStdString();
  EXPECT_TRUE(waitFor([&] { return view->articlePane()->placeholderText().startsWith(notSearched); }))
      << view->articlePane()->placeholderText().toStdString();
  EXPECT_TRUE(waitFor([&] { return note->isVisible() && note->text().contains(gcideNamed); }))
      << note->text().toStdString();
  saveScreenshot(delegate->readerWindow(), "reader-full-text-nothing-searched-light");
  delegate->appearance().select(HostTheme::dark);
  QTest::qWait(0);
  saveScreenshot(delegate->readerWindow(), "reader-full-text-nothing-searched-dark");
  delegate->appearance().select(HostTheme::light);
  delegate->language().select(shell::HostLanguage::hebrew);
  ASSERT_TRUE(waitFor([&] { return noResults->isVisible() && !noResults->text().startsWith("No article"); }))
      << noResults->text().toStdString();
  ASSERT_TRUE(waitFor([&] { return view->isRightToLeft(); }));
  saveScreenshot(delegate->readerWindow(), "reader-full-text-nothing-searched-rtl");
  delegate->language().select(shell::HostLanguage::english);
  quit(delegate);
}

// A full-text index whose build failed (a folder stands where dictd WordNet's file goes): the line
// under the results says its index could not be built, not that it is not ready, and a word no
// article holds is told with the build's reason, as the index's card says it.
TEST_F(ReaderResultsTest, FullTextSaysWhyTheBuildOfAnIndexFailed) {
  auto delegate = start();
  auto* view = rootView(*delegate);
  ASSERT_NE(view, nullptr);
  chooseFullText(*view);
  const auto session = delegate->reader().coordinator()->currentSession();
  ASSERT_NE(session, nullptr);
  const Shown found = dictdWordNet(*view);
  const std::optional<dict::Uuid> wordNet = found.id;
  const QString title = found.title;
  ASSERT_TRUE(wordNet) << "dictd WordNet is in the shared library";
  ASSERT_TRUE(waitFor([&] { return session->indexingPolicy()->reconciled().contains(*wordNet); }));
  const fs::path file =
      session->index()->indexStorage().url(library::IndexFamily::fullText, session->index()->indexKey(*wordNet));
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(file.string() + suffix);
  fs::create_directory(file);
  session->indexingPolicy()->build(*wordNet, library::IndexType::fullText);
  ASSERT_TRUE(waitFor([&] {
    return session->indexing()->failureReason(*wordNet, library::IndexType::fullText).has_value();
  }));

  submit(*view, "water");
  ASSERT_TRUE(showsResultsFor(*view, "water"));
  auto* note = view->searchPane()->findChild<QLabel*>("reader.results-unsearched");
  ASSERT_NE(note, nullptr);
  EXPECT_TRUE(waitFor([&] {
    return note->isVisible() && note->text() == QStringLiteral("Not searched (index could not be built): ") +
                                                    ui::isolated(title);
  })) << note->text().toStdString();
  saveScreenshot(delegate->readerWindow(), "reader-full-text-build-failed-light");

  submit(*view, "qxzvjk");
  auto* noResults = view->searchPane()->findChild<QLabel*>("reader.no-results");
  ASSERT_NE(noResults, nullptr);
  const QString why = QStringLiteral("Build failed: The index file is a folder or device, not a file.");
  EXPECT_TRUE(waitFor([&] {
    return noResults->isVisible() && view->viewModel()->currentQuery() == "qxzvjk" && noResults->text().endsWith(why) &&
           !noResults->text().contains("later");
  })) << noResults->text().toStdString();
  saveScreenshot(delegate->readerWindow(), "reader-full-text-build-failed-no-results-light");
  delegate->language().select(shell::HostLanguage::hebrew);
  ASSERT_TRUE(waitFor([&] { return view->isRightToLeft() && noResults->isVisible() && !noResults->text().contains("Build"); }))
      << noResults->text().toStdString();
  saveScreenshot(delegate->readerWindow(), "reader-full-text-build-failed-no-results-rtl");
  delegate->language().select(shell::HostLanguage::english);
  fs::remove(file);
  quit(delegate);
}

// A misspelling searched (near words listed: dictd WordNet and GCIDE, the WordNet DSL), the
// program quit and started again: the restored search lists the same near words, not "No entry".
TEST_F(ReaderResultsTest, ARestoredMisspellingListsItsNearWordsAgain) {
  const std::string word = "definately";
  auto delegate = start();
  auto* view = rootView(*delegate);
  ASSERT_NE(view, nullptr);
  submit(*view, QString::fromStdString(word));
  ASSERT_TRUE(showsResultsFor(*view, word));
  const QStringList typed = view->resultList()->sectionTexts();
  const int rows = view->resultList()->rowCount();
  ASSERT_FALSE(typed.isEmpty());
  const std::string headword = shownHeadword(*view);
  EXPECT_NE(headword, word) << "a near word is shown";
  quit(delegate);

  delegate = start();
  view = rootView(*delegate);
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(showsResultsFor(*view, word)) << view->resultList()->sectionTexts().join(" | ").toStdString();
  EXPECT_EQ(view->resultList()->sectionTexts(), typed);
  EXPECT_EQ(view->resultList()->rowCount(), rows);
  EXPECT_EQ(shownHeadword(*view), headword);
  auto* noResults = view->searchPane()->findChild<QLabel*>("reader.no-results");
  ASSERT_NE(noResults, nullptr);
  EXPECT_FALSE(noResults->isVisible()) << noResults->text().toStdString();
  saveScreenshot(delegate->readerWindow(), "reader-restored-misspelling-light");
  quit(delegate);
}

// The near-word indexes gone between two runs (built again at the start): the misspelling
// restored while they are built answers what it can then, and is looked up again once the builds
// have ended, so it lists the near words the word typed listed, not "No entry".
TEST_F(ReaderResultsTest, ARestoredQueryIsLookedUpAgainWhenTheIndexBuildsAtTheStartEnd) {
  const std::string word = "definately";
  auto delegate = start();
  auto* view = rootView(*delegate);
  ASSERT_NE(view, nullptr);
  submit(*view, QString::fromStdString(word));
  ASSERT_TRUE(showsResultsFor(*view, word));
  const QStringList typed = view->resultList()->sectionTexts();
  quit(delegate);
  // The near-word indexes gone: built again at the start.
  for (const auto& key : std::filesystem::directory_iterator(data_ / "library" / "Index")) {
    for (const auto& file : std::filesystem::directory_iterator(key.path())) {
      if (file.path().filename().string().starts_with("fuzzy")) std::filesystem::remove(file.path());
    }
  }

  delegate = start();
  view = rootView(*delegate);
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(showsResultsFor(*view, word));
  EXPECT_TRUE(waitFor([&] { return view->resultList()->sectionTexts() == typed; }, std::chrono::minutes(3)))
      << view->resultList()->sectionTexts().join(" | ").toStdString();
  quit(delegate);
}

TEST_F(ReaderResultsTest, ALigatureTypedFindsItsHeadwordAndTheWordTypedIsSuggestedFirst) {
  auto delegate = start();
  auto* view = rootView(*delegate);
  ASSERT_NE(view, nullptr);
  ui::SearchPane& pane = *view->searchPane();
  const auto suggestionsFor = [&](const QString& text) {
    // Escape empties the field and its suggestions first, so the list waited for is the text's.
    QTest::keyClick(view->searchField(), Qt::Key_Escape);
    EXPECT_TRUE(waitFor([&] { return !pane.dropdown()->isVisible(); }));
    typeAnyText(*view, text);
    EXPECT_TRUE(waitFor([&] {
      return pane.dropdown()->isVisible() &&
             view->viewModel()->published().searchQuery.get() == text.toStdString();
    })) << text.toStdString();
    return pane.dropdown()->suggestions();
  };
  // "hou" is a headword (GCIDE): first, before the completions of the other dictionaries.
  const QStringList hou = suggestionsFor("hou");
  ASSERT_FALSE(hou.isEmpty());
  EXPECT_EQ(hou.front().toLower(), "hou") << hou.join(", ").toStdString();
  // "cœur" folds like XMLittre's COEUR: suggested first, and found.
  const QStringList coeur = suggestionsFor(QString::fromUtf8("cœur"));
  ASSERT_FALSE(coeur.isEmpty());
  EXPECT_EQ(coeur.front().toLower(), "coeur") << coeur.join(", ").toStdString();
  saveScreenshot(delegate->readerWindow(), "reader-ligature-suggestions-light");
  QTest::keyClick(view->searchField(), Qt::Key_Return);
  ASSERT_TRUE(showsResultsFor(*view, "cœur"));
  EXPECT_TRUE(view->resultList()->sectionTexts().contains("XMLittre: COEUR"))
      << view->resultList()->sectionTexts().join(" | ").toStdString();
}

TEST_F(ReaderResultsTest, RemovingADictionaryKeepsTheRestOfTheResultsTheArticleAndTheSteps) {
  auto delegate = start();
  auto* view = rootView(*delegate);
  ASSERT_NE(view, nullptr);
  auto vm = view->viewModel();
  submit(*view, "tree");
  ASSERT_TRUE(showsResultsFor(*view, "tree"));
  submit(*view, "house");
  ASSERT_TRUE(showsResultsFor(*view, "house"));
  // The first row of the second section is shown; the first section's dictionary is removed.
  const auto groups = vm->shownResultGroups();
  ASSERT_GE(groups.size(), 3u);
  ASSERT_TRUE(groups[0].sourceID);
  const dict::Uuid removed = *groups[0].sourceID;
  vm->setSelectedEntryID(lookup::LookupViewModel::deterministicID("house", groups[1].rows.front().index));
  ASSERT_TRUE(showsResultsFor(*view, "house"));
  const auto shown = view->articlePane()->shownEntry();
  ASSERT_TRUE(shown && shown->sourceID != removed);
  const QStringList sectionsBefore = view->resultList()->sectionTexts();

  vm->removeDictionaries({removed});
  ASSERT_TRUE(waitFor([&] { return view->resultList()->sectionTexts() == sectionsBefore.mid(1); }))
      << view->resultList()->sectionTexts().join(" | ").toStdString();
  ASSERT_TRUE(showsResultsFor(*view, "house"));
  EXPECT_EQ(view->articlePane()->shownEntry(), shown) << "the article stays";
  EXPECT_EQ(view->resultList()->selectedLabel().toStdString(), groups[1].rows.front().label);
  EXPECT_TRUE(view->searchPane()->backButton()->isEnabled());
  saveScreenshot(delegate->readerWindow(), "reader-dictionary-removed-light");

  // Back reaches "tree", without the removed dictionary's rows.
  QTest::mouseClick(view->searchPane()->backButton(), Qt::LeftButton);
  ASSERT_TRUE(showsResultsFor(*view, "tree"));
  const lookup::SearchState back = vm->published().searchState.get();
  for (const auto& entry : std::get<lookup::SearchShown>(back).results) EXPECT_NE(entry.sourceID, removed);
}

}  // namespace
}  // namespace tarnwick::app
