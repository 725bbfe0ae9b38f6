// Time from HtmlArticleView::showArticle to the page loaded (painted()), for a short article
// (of the same dictionary as the one before, and of another dictionary each time) and a 1 MB
// one, and one line of 10,000 styled runs (`<b>a</b><i>b</i>` × 5,000 after a number: the reader
// gives HTML with a line of more than 1,000 runs to this view) with the UI thread's own CPU time
// during each, in a warm view (the web engine already started), with p50 and p99; the first
// article's time (the engine's start included); and the memory (PSS) of this process and of the
// web engine's processes once the pages are shown.
//
//   QTWEBENGINE_DISABLE_SANDBOX=1 xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/html_article_timing [SHORT_RUNS [LARGE_RUNS]]
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ui/article/html/html_article_view.h"
#include "ui/web_module.h"
#include "ui/web_processes.h"
#include "ui/web_rendering.h"

namespace {

using tarnwick::dict::DictionaryEntry;
using tarnwick::dict::DictionaryFormat;
using tarnwick::dict::EntryMarkup;

tarnwick::ui::ArticleInput article(std::string html, const tarnwick::dict::Uuid& source) {
  tarnwick::ui::ArticleInput input;
  input.entry = std::make_shared<const DictionaryEntry>(
      DictionaryEntry{{"word"}, EntryMarkup::html(std::move(html)), DictionaryFormat::mdict, "Bench", source});
  return input;
}

std::string shortArticle(int n) {
  return "<div class=\"entry\"><b>house</b> <i>n.</i> (" + std::to_string(n) +
         ")<ol><li>A building for human habitation, especially one that is lived in by a family.</li>"
         "<li>A building in which animals live or in which things are kept: <a href=\"entry://henhouse\">henhouse</a>."
         "</li><li>A dynasty: <span class=\"ex\">the House of Windsor</span>.</li></ol></div>";
}

std::string largeArticle(int n) {
  std::string html = "<div>" + std::to_string(n) + "</div>";
  int i = 0;
  while (html.size() < 1'000'000) {
    html += "<p><b>sense " + std::to_string(++i) +
            "</b> A building for human habitation, especially one that is lived in by a family or small group "
            "of people. <a href=\"entry://home\">home</a>, <i>dwelling</i>.</p>";
  }
  return html;
}

double showAndTime(tarnwick::ui::HtmlArticleView& view, const tarnwick::ui::ArticleInput& input) {
  QEventLoop loop;
  auto connection = QObject::connect(&view, &tarnwick::ui::ArticleView::painted, &loop, &QEventLoop::quit);
  QTimer::singleShot(120'000, &loop, &QEventLoop::quit);
  QElapsedTimer timer;
  timer.start();
  view.showArticle(input);
  loop.exec();
  const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
  QObject::disconnect(connection);
  return ms;
}

double threadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}

// PSS in KiB of one process (smaps_rollup), 0 when unreadable.
long pssKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Pss:", 0) == 0) return std::strtol(line.c_str() + 4, nullptr, 10);
  }
  return 0;
}

pid_t parentOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(stat.substr(close + 2));
  char state = 0;
  pid_t parent = 0;
  rest >> state >> parent;
  return parent;
}

// The PSS of every descendant process of this one (the web engine's zygote, renderer, GPU …).
long descendantsPssKiB(int* count) {
  const pid_t self = ::getpid();
  long total = 0;
  *count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    for (pid_t p = parentOf(pid); p > 1; p = parentOf(p)) {
      if (p == self) {
        total += pssKiB(pid);
        ++*count;
        break;
      }
    }
  }
  return total;
}

// One line of `pairs` × `<b>a</b><i>b</i>`, after the number `n` so that each show loads anew.
std::string styledLine(int pairs, int n) {
  std::string html = std::to_string(n);
  for (int i = 0; i < pairs; ++i) html += "<b>a</b><i>b</i>";
  return html;
}

void report(const char* what, const std::vector<double>& ms) {
  if (ms.empty()) return;
  std::printf("%-34s runs %3zu  p50 %8.1f ms  p99 %8.1f ms  max %8.1f ms\n", what, ms.size(), percentile(ms, 0.5),
              percentile(ms, 0.99), *std::max_element(ms.begin(), ms.end()));
}

}  // namespace

int main(int argc, char** argv) {
  const int shortRuns = argc > 1 ? std::atoi(argv[1]) : 200;
  const int largeRuns = argc > 2 ? std::atoi(argv[2]) : 10;
  if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  tarnwick::ui::chooseWebRendering();
  tarnwick::ui::chooseWebProcesses();
  tarnwick_web_module();  // the web view is linked in: its schemes and drawing, as the module sets them
  QApplication application(argc, argv);
  tarnwick::ui::HtmlArticleView view;
  view.resize(900, 700);
  view.show();
  const auto source = tarnwick::dict::Uuid::random();

  std::printf("cores %u, load average:", std::thread::hardware_concurrency());
  std::ifstream loadavg("/proc/loadavg");
  std::string load;
  std::getline(loadavg, load);
  std::printf(" %s\n", load.c_str());

  const double first = showAndTime(view, article(shortArticle(-1), source));
  const auto other = tarnwick::dict::Uuid::random();
  std::printf("%-34s %8.1f ms (web engine start included)\n", "first short article, cold view", first);

  std::vector<double> shortMs;
  for (int i = 0; i < shortRuns; ++i) shortMs.push_back(showAndTime(view, article(shortArticle(i), source)));
  report("short article, same dictionary", shortMs);
  std::vector<double> switchMs;
  for (int i = 0; i < shortRuns / 4; ++i) {
    switchMs.push_back(showAndTime(view, article(shortArticle(i), i % 2 == 0 ? other : source)));
  }
  report("short article, other dictionary", switchMs);
  int processes = 0;
  const long shortWeb = descendantsPssKiB(&processes);
  std::printf("PSS after short articles: this process %ld MiB, web engine %d processes %ld MiB\n", pssKiB(::getpid()) / 1024,
              processes, shortWeb / 1024);

  std::vector<double> largeMs;
  for (int i = 0; i < largeRuns; ++i) largeMs.push_back(showAndTime(view, article(largeArticle(i), source)));
  report("1 MB article, warm view", largeMs);
  const long largeWeb = descendantsPssKiB(&processes);
  std::printf("PSS with a 1 MB article shown: this process %ld MiB, web engine %d processes %ld MiB\n",
              pssKiB(::getpid()) / 1024, processes, largeWeb / 1024);

  std::vector<double> lineMs;
  std::vector<double> lineCpuMs;
  for (int i = 0; i < largeRuns; ++i) {
    const auto input = article(styledLine(5'000, i), source);
    const double cpu = threadCpuMs();
    lineMs.push_back(showAndTime(view, input));
    lineCpuMs.push_back(threadCpuMs() - cpu);
  }
  report("10,000 runs on one line", lineMs);
  report("  its UI thread CPU time", lineCpuMs);
  return 0;
}
