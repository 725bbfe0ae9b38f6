// The panes that host the reader (Indexing and Backup tabs, the setup wizard's import pane) over
// a reader whose start failed: the lifecycle's message and "Retry", never a wait without end;
// "Retry", or showing a pane again, loads the failed session anew.
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>

#include <atomic>

#include "app/auxiliary_windows.h"
#include "reader_library.h"
#include "ui/indexing/indexing_pane.h"
#include "ui/library/library_pane.h"
#include "ui/reader_state_page.h"
#include "ui/settings/backup_pane.h"
#include "ui/settings/settings_window.h"

namespace tarnwick::app {
namespace {

class HostViewsTest : public ReaderLibraryTest {
 protected:
  // Starts the application whose registry cannot be opened while `failing_` holds.
  std::unique_ptr<AppDelegate> startFailing(std::optional<std::string> language = std::nullopt) {
    auto failing = failing_;
    return start(std::move(language), [failing](AppOptions& options) {
      options.reader = [failing](lookup::LookupViewModel::Options& reader) {
        reader.registryOpener = [failing](const std::optional<fs::path>& path) -> std::shared_ptr<library::LibraryStoring> {
          if (failing->load()) return nullptr;
          return lookup::LookupViewModel::openLibraryStore(path);
        };
      };
    });
  }

  static ui::SettingsWindow& openSettings(AppDelegate& delegate) {
    delegate.readerWindow().preferencesAction()->trigger();
    auto* window = qobject_cast<ui::SettingsWindow*>(delegate.windows().window("settings"));
    EXPECT_NE(window, nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    return *window;
  }

  // The visible state page of `pane` once it shows the failed start.
  static ui::ReaderStatePage* failurePage(QWidget& pane) {
    ui::ReaderStatePage* page = nullptr;
    waitFor([&] {
      for (auto* candidate : pane.findChildren<ui::ReaderStatePage*>())
        if (candidate->isVisible() && candidate->showsFailure()) page = candidate;
      return page != nullptr;
    });
    return page;
  }

  std::shared_ptr<std::atomic<bool>> failing_ = std::make_shared<std::atomic<bool>>(true);
};

// The failed start's message and "Retry" as each look's interface language writes them (the
// process's own language is English).
struct FailureTexts {
  QString message;
  QString retry;
  QString loadError;  // the reader window's heading over the message
};
FailureTexts failureTexts(const std::optional<std::string>& language) {
  if (language == "he") {
    return {QStringLiteral("לא ניתן לפתוח את רשם המילונים"), QStringLiteral("ניסיון חוזר"), QStringLiteral("שגיאת טעינה")};
  }
  if (language == "fr") {
    return {QStringLiteral("Impossible d’ouvrir le registre des dictionnaires"), QStringLiteral("Réessayer"),
            QStringLiteral("Erreur de chargement")};
  }
  return {QStringLiteral("Failed to open dictionary registry"), QStringLiteral("Retry"), QStringLiteral("Load error")};
}

TEST_F(HostViewsTest, AFailedStartShowsItsMessageAndRetryInEveryHostedPane) {
  for (const Look& look : kLooks) {
    SCOPED_TRACE(look.name);
    failing_->store(true);
    auto delegate = startFailing(look.language);
    applyTheme(*delegate, look);
    ASSERT_TRUE(waitFor([&] { return delegate->reader().lifecycle().phase().kind == session::ReaderPhase::Kind::failed; }));
    const FailureTexts expected = failureTexts(look.language);
    // The reader window says it in the interface language, as the panes do.
    EXPECT_EQ(QString::fromStdString(delegate->reader().lifecycle().phase().message), expected.message);
    auto* loadError = delegate->readerWindow().findChild<QLabel*>("reader.load-error");
    ASSERT_NE(loadError, nullptr);
    EXPECT_TRUE(waitFor([&] { return loadError->isVisible() && loadError->text().contains(expected.message); }))
        << loadError->text().toStdString();
    EXPECT_TRUE(loadError->text().contains(expected.loadError)) << loadError->text().toStdString();
    tarnwick::testing::saveScreenshot(delegate->readerWindow(), QString("host-failed-reader-%1").arg(look.name));

    ui::SettingsWindow& settings = openSettings(*delegate);
    for (const char* tab : {"indexing", "backup"}) {
      SCOPED_TRACE(tab);
      QWidget* pane = std::string(tab) == "backup" ? static_cast<QWidget*>(settings.backupPane())
                                                   : settings.findChild<ui::IndexingPane*>();
      ASSERT_NE(pane, nullptr);
      for (int i = 0; i < settings.tabs()->count(); ++i)
        if (settings.tabs()->widget(i) == pane || settings.tabs()->widget(i)->isAncestorOf(pane)) settings.tabs()->setCurrentIndex(i);
      ui::ReaderStatePage* page = failurePage(*pane);
      ASSERT_NE(page, nullptr);
      EXPECT_EQ(page->message()->text(), expected.message);
      EXPECT_EQ(page->message()->textFormat(), Qt::PlainText);
      EXPECT_TRUE(page->retry()->isVisible());
      EXPECT_EQ(page->retry()->text(), expected.retry);
      if (auto* backup = qobject_cast<ui::settings_panes::BackupPane*>(pane)) {
        EXPECT_FALSE(backup->exportButton()->isEnabled());
        for (QLabel* label : backup->findChildren<QLabel*>())  // the wait without end is gone
          EXPECT_FALSE(label->isVisible() && label->text() == QStringLiteral("Loading library\u2026"));
      }
      tarnwick::testing::saveScreenshot(settings, QString("host-failed-%1-%2").arg(tab, look.name));
    }

    // A change of the interface language reaches the pages at once.
    if (look.language) {
      delegate->language().select(shell::HostLanguage::french);
      for (QWidget* pane : {static_cast<QWidget*>(settings.backupPane()), static_cast<QWidget*>(settings.findChild<ui::IndexingPane*>())}) {
        for (auto* page : pane->findChildren<ui::ReaderStatePage*>()) {
          EXPECT_TRUE(waitFor([&] { return page->retry()->text() == failureTexts("fr").retry; })) << page->retry()->text().toStdString();
          EXPECT_EQ(page->message()->text(), failureTexts("fr").message);
        }
      }
      auto* loadError = delegate->readerWindow().findChild<QLabel*>("reader.load-error");
      EXPECT_TRUE(waitFor([&] { return loadError->text().contains(failureTexts("fr").message); }))
          << loadError->text().toStdString();
    }

    // The library loads now; "Retry" of the Backup tab brings the reader up and the tab ready.
    failing_->store(false);
    ui::ReaderStatePage* page = failurePage(*settings.backupPane());
    ASSERT_NE(page, nullptr);
    QTest::mouseClick(page->retry(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return delegate->reader().lifecycle().isActive(); }));
    ASSERT_TRUE(waitFor([&] { return settings.backupPane()->exportButton()->isEnabled(); }));
    EXPECT_FALSE(page->isVisible());
    quit(delegate);
  }
}

// Showing a pane again is enough: each showing activates the reader, not only the first.
TEST_F(HostViewsTest, ShowingAPaneAgainLoadsAFailedStartAnew) {
  auto delegate = startFailing();
  ASSERT_TRUE(waitFor([&] { return delegate->reader().lifecycle().phase().kind == session::ReaderPhase::Kind::failed; }));
  ui::LibraryPane pane(delegate->reader().coordinator(), {"/usr/share/dictd/wn.index"});
  pane.resize(500, 300);
  pane.show();
  ASSERT_NE(failurePage(pane), nullptr);
  pane.hide();
  failing_->store(false);
  pane.show();
  ASSERT_TRUE(waitFor([&] { return delegate->reader().lifecycle().isActive() && pane.view() != nullptr; }));
  pane.hide();
  quit(delegate);
}

// The icon style the application sets on the reader reaches the reader window's root view, which
// tells the views that draw symbols.
TEST_F(HostViewsTest, TheHostsIconStyleReachesTheReadersRootView) {
  auto delegate = start();
  ui::ReaderRootView* view = rootView(*delegate);
  ASSERT_NE(view, nullptr);
  // The view starts with the style the application applied at launch (its stored choice).
  const auto launched = delegate->reader().lifecycle().iconStyle().get();
  EXPECT_EQ(view->iconStyle(), launched);
  const auto other = launched == session::ReaderIconStyle::classic ? session::ReaderIconStyle::playful
                                                                   : session::ReaderIconStyle::classic;
  QSignalSpy changed(view, &ui::ReaderRootView::iconStyleChanged);
  delegate->reader().setIconStyle(other);
  ASSERT_TRUE(waitFor([&] { return view->iconStyle() == other; }));
  EXPECT_EQ(changed.count(), 1);
  quit(delegate);
}

}  // namespace
}  // namespace tarnwick::app
