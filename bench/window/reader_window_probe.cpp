// The reader window's interactive latencies, in this process over a --data folder: for each
// word, the time from the last keystroke of its prefix to the suggestions dropdown painted with
// that prefix's suggestions (the service's 150 ms pause subtracted), and from Return on the
// whole word to its first article painted (the renderer's painted()). Prints one line per word
// and the percentiles. Usage: reader_window_probe DATA_DIR WORD...
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/app_delegate.h"
#include "probe_wait.h"
#include "app/reader_window.h"
#include "lookup/lookup_view_model.h"
#include "ui/reader/article_pane.h"
#include "ui/reader/reader_root_view.h"
#include "ui/reader/search_field.h"
#include "ui/reader/search_pane.h"
#include "ui/web_module.h"
#include "ui/reader_root_host.h"
#include "ui/web_processes.h"
#include "ui/web_rendering.h"

using namespace tarnwick;

namespace {

using bench::waitFor;

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

// Xvfb has no window manager: when the web view maps a window of its own, nothing gives the
// reader window its activation back (and the suggestions dropdown shows only in an active
// window). Play the window manager's part.
void keepActive(QWidget* window) {
  if (QApplication::activeWindow() == window) return;
  QApplication::setActiveWindow(window);
  waitFor([&] { return QApplication::activeWindow() == window; }, 5000);
}

}  // namespace

int main(int argc, char** argv) {
  ui::chooseWebRendering();  // before the application object, as the program does
  ui::chooseWebProcesses();
  QApplication application(argc, argv);
  ui::WebModule::provide(*tarnwick_web_module());  // the web views are linked in
  if (argc < 3) {
    std::fprintf(stderr, "usage: reader_window_probe DATA_DIR WORD...\n");
    return 2;
  }
  app::AppOptions options;
  options.dataFolder = argv[1];
  options.trayAvailable = [] { return false; };
  options.watchPortal = false;
  app::AppDelegate delegate(std::move(options));
  delegate.didFinishLaunching();
  delegate.activate(QString());
  ui::ReaderRootView* view = nullptr;
  if (!waitFor([&] {
        view = delegate.readerWindow().rootHost()->rootView();
        return view && view->searchField()->isEnabled();
      }, 120000)) {
    std::fprintf(stderr, "the reader did not come up\n");
    return 1;
  }
  int painted = 0;
  QObject::connect(view, &ui::ReaderRootView::articleShown, [&] { ++painted; });
  // The pane starts the web page once the library is loaded: the words are typed after that, as
  // a user's would be. The web view's window takes the activation away on a display without a
  // window manager: the window manager's part is played before each word.
  waitFor([&] { return !view->articlePane()->warmingUp(); });
  auto vm = view->viewModel();
  ui::SearchPane& pane = *view->searchPane();
  std::vector<double> suggest;
  std::vector<double> article;
  for (int i = 2; i < argc; ++i) {
    const QString word = QString::fromUtf8(argv[i]);
    const QString prefix = word.left(std::max<qsizetype>(2, word.size() - 1));
    keepActive(view->window());
    view->searchField()->setFocus();
    QTest::keyClick(view->searchField(), Qt::Key_Escape);
    waitFor([&] { return view->searchField()->text().isEmpty() && !pane.dropdown()->isVisible(); });
    QTest::keyClicks(view->searchField(), prefix);
    QElapsedTimer clock;
    clock.start();
    const bool shown = waitFor([&] {
      const auto list = vm->published().suggestions.get();
      return pane.dropdown()->isVisible() && !list.empty() &&
             QString::fromStdString(list.front()).startsWith(prefix, Qt::CaseInsensitive) &&
             pane.dropdown()->suggestions().size() == static_cast<int>(list.size());
    });
    if (shown) pane.dropdown()->repaint();
    const double suggestMs = static_cast<double>(clock.nsecsElapsed()) / 1e6 - 150.0;
    // The whole word, then Return: to the first article painted.
    QTest::keyClicks(view->searchField(), word.mid(prefix.size()));
    const int before = painted;
    clock.restart();
    QTest::keyClick(view->searchField(), Qt::Key_Return);
    // Where the time goes: the look-up until the pane has the entry, then the renderer.
    double handedMs = -1;
    const bool ok = waitFor([&] {
      const auto& entry = view->articlePane()->shownEntry();
      const bool handed = vm->currentQuery() == word.toStdString() && entry;
      if (handed && handedMs < 0) handedMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
      return painted > before && handed;
    });
    const double articleMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    std::printf("%-14s suggestions %s %7.1f ms   article %s %7.1f ms (entry in the pane after %5.1f ms)\n", argv[i],
                shown ? "ok" : "--", suggestMs, ok ? "ok" : "--", articleMs, handedMs);
    if (shown) suggest.push_back(suggestMs);
    if (ok) article.push_back(articleMs);
  }
  std::printf("keystroke to suggestions (after the 150 ms pause): n=%zu p50 %.1f p90 %.1f p99 %.1f max %.1f ms\n",
              suggest.size(), percentile(suggest, 0.5), percentile(suggest, 0.9), percentile(suggest, 0.99),
              percentile(suggest, 1.0));
  std::printf("Return to first article painted: n=%zu p50 %.1f p90 %.1f p99 %.1f max %.1f ms\n", article.size(),
              percentile(article, 0.5), percentile(article, 0.9), percentile(article, 0.99), percentile(article, 1.0));
  delegate.quit();
  waitFor([&] { return false; }, 200);
  return 0;
}
