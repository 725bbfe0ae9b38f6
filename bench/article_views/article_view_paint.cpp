// From ArticleView::showArticle to the article's first paint, for the structured text view, the
// paragraph view, the plain-text view and the styled-HTML view, over a short article (WordNet DSL
// "house" and XMLittre "maison", else generated ones of the same size) and a 1 MB one, in a warm
// view (one view, articles alternated so every show rebuilds). Prints p50 and p99 in milliseconds.
// `long` measures instead articles of many runs or characters on one line, at growing sizes (the
// build must grow linearly with them).
//
//   QT_QPA_PLATFORM=offscreen build/bench/article_view_paint [RUNS]     (default 200; 1 MB: RUNS/10)
//   QT_QPA_PLATFORM=offscreen build/bench/article_view_paint long [RUNS] [WORD]  (default 5; WORD: only
//   the cases whose name holds it)
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "find/article_find_model.h"
#include "indexes/index_storage.h"
#include "library/format_loads.h"
#include "runtime/task_pool.h"
#include "ui/article/structured/simple_html_view.h"
#include "ui/article/structured/structured_paragraph_view.h"
#include "ui/article/structured/structured_text_view.h"
#include "ui/article/text/plain_text_view.h"
#include "ui/qt_executor.h"

namespace {

using namespace tarnwick;
namespace fs = std::filesystem;

// The first entry of `word` in the dictionary `file`, opened by `load`; none when it lacks it.
std::shared_ptr<const dict::DictionaryEntry> firstEntry(library::LoadFunction load, const fs::path& file,
                                                        const std::string& word) {
  library::LoadSpec request;
  request.id = dict::Uuid::random();
  request.url = file;
  request.openingSnapshots = false;
  const auto loaded = load(request, library::IndexStorage(fs::temp_directory_path() / "tarnwick-article-bench"), {});
  const auto entries = loaded.source->lookupExact(word);
  // A failed look-up gives null, which the callers take as the cue to try another file or a
  // generated article. Otherwise the first entry is copied into its own shared pointer.
  return entries.empty() ? nullptr : std::make_shared<const dict::DictionaryEntry>(entries.front());
}

std::shared_ptr<const dict::DictionaryEntry> wordnetHouse() {
  // With an error code the iterator does not throw on a missing folder; it is simply at its end,
  // and the function returns null.
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/usr/share/goldendict-wordnet", error)) {
    if (!entry.path().string().ends_with(".dsl.dz")) continue;
    if (auto house = firstEntry(library::FormatLoads::dsl, entry.path(), "house")) return house;
  }
  return nullptr;
}

// XMLittre's "maison" (StarDict, Pango markup read into HTML), when stardict-xmlittre is installed.
std::shared_ptr<const dict::DictionaryEntry> littreMaison() {
  const fs::path ifo = "/usr/share/stardict/dic/XMLittre.ifo";
  return fs::exists(ifo) ? firstEntry(library::FormatLoads::starDict, ifo, "maison") : nullptr;
}

// Styled HTML of about `bytes`: lines of bold numbers, coloured quotations and small italics.
std::shared_ptr<const dict::DictionaryEntry> styledHtml(std::size_t bytes, const std::string& seed) {
  std::string html;
  // Whole lines are added until the size is reached, so the result exceeds the requested bytes by
  // less than one line.
  for (int i = 0; html.size() < bytes; ++i) {
    html += "<b>" + std::to_string(i) + "°</b> " + seed + " <span style=\"color:#0000cd\">a dwelling that serves as "
            "living quarters</span>, <span style=\"color:#b22222\">CORN.</span>, <i><small>Cid, III, 1</small></i>.<br>\n";
  }
  return std::make_shared<const dict::DictionaryEntry>(std::vector<std::string>{"x"}, dict::EntryMarkup::html(html),
                                                       dict::DictionaryFormat::stardict, "Bench");
}

std::shared_ptr<const dict::DictionaryEntry> structured(std::size_t bytes, const std::string& seed) {
  using S = dict::DSLRun::Styles;
  std::vector<dict::DSLParagraph> paragraphs;
  std::size_t size = 0;
  for (int i = 0; size < bytes; ++i) {
    std::vector<dict::DSLRun> runs{
        dict::DSLRun(std::to_string(i) + ". ", S::bold, {}, {}, {}, {}),
        dict::DSLRun(seed + " a dwelling that serves as living quarters for one or more families ", S{}, {}, {}, {}, {}),
        dict::DSLRun("house", S{}, "house", {}, {}, {}),
        dict::DSLRun(" — he has a house on Cape Cod", S::example, {}, {}, {}, {}),
    };
    // Counted before the runs are moved into the paragraph. Only the text counts towards the size,
    // not the styles or the paragraph structure.
    for (const auto& r : runs) size += r.text.size();
    // The first argument cycles through 1, 2 and 3, so neighbouring paragraphs differ in it.
    paragraphs.emplace_back(1 + i % 3, std::move(runs));
  }
  return std::make_shared<const dict::DictionaryEntry>(std::vector<std::string>{"x"},
                                                       dict::EntryMarkup::structured(std::move(paragraphs)),
                                                       dict::DictionaryFormat::dsl, "Bench");
}

std::shared_ptr<const dict::DictionaryEntry> plain(std::size_t bytes, const std::string& seed) {
  std::string text;
  for (int i = 0; text.size() < bytes; ++i) {
    text += std::to_string(i) + ". " + seed + " a dwelling that serves as living quarters for one or more families\n";
  }
  return std::make_shared<const dict::DictionaryEntry>(std::vector<std::string>{"x"}, dict::EntryMarkup::rawText(text),
                                                       dict::DictionaryFormat::dictd, "Bench");
}

// `<b>a</b><i>b</i>` `pairs` times on one line.
std::shared_ptr<const dict::DictionaryEntry> styledLine(int pairs) {
  std::string html;
  // Each pair adds 16 bytes of markup for two visible letters, so the cost here is dominated by
  // style changes rather than text.
  for (int i = 0; i < pairs; ++i) html += "<b>a</b><i>b</i>";
  return std::make_shared<const dict::DictionaryEntry>(std::vector<std::string>{"x"}, dict::EntryMarkup::html(html),
                                                       dict::DictionaryFormat::stardict, "Bench");
}

// One bold word of `letters` letters.
std::shared_ptr<const dict::DictionaryEntry> boldWord(std::size_t letters) {
  // The word has no space in it, so the view gets one long run without an ordinary place to break
  // the line.
  return std::make_shared<const dict::DictionaryEntry>(std::vector<std::string>{"x"},
                                                       dict::EntryMarkup::html("<b>" + std::string(letters, 'x') + "</b>"),
                                                       dict::DictionaryFormat::stardict, "Bench");
}

// One DSL paragraph of `runs` runs, bold and plain in turn.
std::shared_ptr<const dict::DictionaryEntry> longParagraph(int runs) {
  using S = dict::DSLRun::Styles;
  std::vector<dict::DSLRun> line;
  // Four runs give "ab ab ": the space follows only the plain run, so each word spans a change of
  // style.
  for (int i = 0; i < runs; ++i) line.emplace_back(i % 2 ? "b " : "a", i % 2 ? S{} : S::bold, std::nullopt,
                                                   std::nullopt, std::nullopt, std::nullopt);
  std::vector<dict::DSLParagraph> paragraphs;
  paragraphs.emplace_back(0, std::move(line));
  return std::make_shared<const dict::DictionaryEntry>(std::vector<std::string>{"x"},
                                                       dict::EntryMarkup::structured(std::move(paragraphs)),
                                                       dict::DictionaryFormat::dsl, "Bench");
}

// A DSL card of one paragraph of `runs` runs "w0 ", "w1 ", … bold and plain in turn (130,000: 930 KB
// of text).
std::shared_ptr<const dict::DictionaryEntry> numberedParagraph(int runs) {
  using S = dict::DSLRun::Styles;
  std::vector<dict::DSLRun> line;
  for (int i = 0; i < runs; ++i) {
    dict::DSLRun run;
    // Here each run is a whole word with its own trailing space, and no two runs have the same
    // text, unlike in longParagraph.
    run.text = "w" + std::to_string(i) + " ";
    if (i % 2 == 0) run.styles = S::bold;
    line.push_back(std::move(run));
  }
  std::vector<dict::DSLParagraph> paragraphs;
  paragraphs.emplace_back(0, std::move(line));
  return std::make_shared<const dict::DictionaryEntry>(std::vector<std::string>{"x"},
                                                       dict::EntryMarkup::structured(std::move(paragraphs)),
                                                       dict::DictionaryFormat::dsl, "Bench");
}

// A copy of `entry` that differs in its first run, so that showing it rebuilds.
std::shared_ptr<const dict::DictionaryEntry> variant(const std::shared_ptr<const dict::DictionaryEntry>& entry) {
  auto copy = std::make_shared<dict::DictionaryEntry>(*entry);
  return copy;
}

// Both values are in milliseconds.
struct Result {
  double p50 = 0;
  double p99 = 0;
};

// Shows the two entries in turn in the same view and times each show up to the painted signal. The
// view must already be visible, because the wait ends only with that signal. At least one run is
// needed, or there would be no sample to pick a percentile from; main clamps the count
// accordingly.
Result measure(ui::ArticleView& view, const std::shared_ptr<const dict::DictionaryEntry>& a,
               const std::shared_ptr<const dict::DictionaryEntry>& b, int runs) {
  std::vector<double> ms;
  bool painted = false;
  QObject::connect(&view, &ui::ArticleView::painted, &view, [&] { painted = true; });
  // The remainder of a negative odd number is -1, not 0, so the warm-up shows b, a, b and the
  // first timed show is a: the alternation carries on across zero.
  for (int i = -3; i < runs; ++i) {  // three warm-up shows
    // Cleared before the show, so that a paint signalled from inside showArticle is not lost.
    painted = false;
    QElapsedTimer timer;
    timer.start();
    view.showArticle(ui::ArticleInput{i % 2 == 0 ? a : b, std::nullopt, {}});
    while (!painted) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    // Read after the event loop pass that delivered the paint, so other events handled in that
    // pass are part of the time.
    if (i >= 0) ms.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
  }
  // The lambda refers to local variables while the view lives on in the caller, so the connection
  // has to go before returning.
  QObject::disconnect(&view, &ui::ArticleView::painted, &view, nullptr);
  std::sort(ms.begin(), ms.end());
  // Rounds to the nearest rank. For 200 samples p50 is index 100 and p99 index 197; for 5 samples
  // they are indexes 2 and 4, so p99 is then simply the slowest show.
  const auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * (ms.size() - 1) + 0.5))]; };
  return {at(0.5), at(0.99)};
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const bool longLines = argc > 1 && std::string(argv[1]) == "long";
  const int argument = longLines ? 2 : 1;
  // atoi gives 0 for text that is not a number, and the lower bound catches it: "long abc" runs
  // once per case, a plain "5" is raised to 10.
  const int runs = argc > argument ? std::max(longLines ? 1 : 10, std::atoi(argv[argument])) : (longLines ? 5 : 200);
  ui::QtUiExecutor executor;
  runtime::TaskPool pool(2);
  find::ArticleFindModel findModel(executor);
  // Holds pointers to the three objects above, which therefore have to outlive every view made
  // from it. The views live only inside report, so they are gone first.
  const ui::ArticleEnvironment environment{&executor, &pool, &findModel, nullptr, "en"};

  // Factories rather than views, so each case starts with a view that has not held another case's
  // article.
  const auto textView = [&] { return std::make_unique<ui::StructuredTextView>(environment); };
  const auto paragraphView = [&] { return std::make_unique<ui::StructuredParagraphView>(environment); };
  const auto plainView = [&] { return std::make_unique<ui::PlainTextView>(environment); };
  const auto htmlView = [&] { return std::make_unique<ui::SimpleHtmlView>(environment); };
  // Stays empty without a third argument, and an empty string is found in any name, so nothing is
  // filtered out.
  const std::string only = longLines && argc > 3 ? argv[3] : "";
  // Runs one case in a view of its own and prints its line. The entry is an argument, so it has
  // been built even when the name filter then skips the case.
  const auto report = [&only](const char* name, const std::function<std::unique_ptr<ui::ArticleView>()>& make,
                         const std::shared_ptr<const dict::DictionaryEntry>& entry, int count) {
    if (std::string(name).find(only) == std::string::npos) return;
    auto view = make();
    // The same size for all cases, so that line breaking and the visible area are comparable.
    view->resize(720, 560);
    view->show();
    const Result r = measure(*view, entry, variant(entry), count);
    std::printf("%-48s %8.1f %8.1f %6d\n", name, r.p50, r.p99, count);
    // Makes each line appear as soon as its case is done, also when the output goes to a pipe or
    // file.
    std::fflush(stdout);
  };
  if (longLines) {
    std::printf("%-48s %8s %8s %6s\n", "case", "p50 ms", "p99 ms", "runs");
    // The largest size makes 65,000 x 16 = 1,040,000 bytes of HTML, just under 1 MiB (1,048,576).
    for (const int pairs : {2'500, 5'000, 10'000, 20'000, 65'000}) {
      const std::string name = "styled-HTML, <b>a</b><i>b</i> x " + std::to_string(pairs);
      report(name.c_str(), htmlView, styledLine(pairs), runs);
    }
    for (const int count : {5'000, 10'000, 20'000}) {
      const std::string name = "text view, DSL paragraph of " + std::to_string(count) + " runs";
      report(name.c_str(), textView, longParagraph(count), runs);
    }
    // The sizes are a factor of 13 apart, so with a linear build the second time should be about
    // 13 times the first.
    for (const int count : {10'000, 130'000}) {
      const std::string name = "DSL card of " + std::to_string(count) + " numbered runs, ";
      // The joined name is a temporary that lives until the end of the statement, long enough for
      // the call to use its characters.
      report((name + "text view").c_str(), textView, numberedParagraph(count), runs);
      report((name + "paragraph view").c_str(), paragraphView, numberedParagraph(count), runs);
    }
    // The same letter counts go through the styled-HTML view and the plain-text view, which
    // separates the cost of the long word from that of the markup.
    for (const std::size_t letters : {25'000, 100'000, 500'000}) {
      const std::string name = "styled-HTML, one bold word of " + std::to_string(letters);
      report(name.c_str(), htmlView, boldWord(letters), runs);
      const std::string plainName = "plain-text, one word of " + std::to_string(letters);
      const auto word = std::make_shared<const dict::DictionaryEntry>(
          std::vector<std::string>{"x"}, dict::EntryMarkup::rawText(std::string(letters, 'x')),
          dict::DictionaryFormat::stardict, "Bench");
      report(plainName.c_str(), plainView, word, runs);
    }
    // The long cases use generated articles only, so the installed dictionaries are not opened in
    // this mode.
    return 0;
  }

  auto shortDsl = wordnetHouse();
  // Noted before the fallback fills the pointer; afterwards a generated article could not be told
  // from the real one, and the case name depends on it.
  const bool real = shortDsl != nullptr;
  if (!shortDsl) shortDsl = structured(6 * 1024, "short");
  const auto bigDsl = structured(1 << 20, "big");
  // Sized after the short DSL article's plain text, so that the short cases of the different views
  // carry a similar amount of text.
  const auto shortText = plain(shortDsl->markup.plainText().size(), "short");
  const auto bigText = plain(1 << 20, "big");
  auto shortHtml = littreMaison();
  const bool realHtml = shortHtml != nullptr;
  if (!shortHtml) shortHtml = styledHtml(6 * 1024, "short");
  // 1,040,000 bytes leave 8,576 below the limit, more than the generator's overshoot of less than
  // one line (under 200 bytes).
  const auto bigHtml = styledHtml(1040 * 1000, "big");  // within the 1 MiB the native view takes

  // One line of the default table. The name is a bare pointer, which works because the names below
  // are string literals.
  struct Case {
    const char* name;
    std::function<std::unique_ptr<ui::ArticleView>()> make;
    std::shared_ptr<const dict::DictionaryEntry> entry;
    int runs;
  };
  // The large articles get fewer runs, but at least 10: the default 200 becomes 20, and for the
  // paragraph view 200 / 20 = 10.
  const std::vector<Case> cases{
      {real ? "text view, WordNet DSL \"house\"" : "text view, short DSL", textView, shortDsl, runs},
      {"text view, 1 MB DSL", textView, bigDsl, std::max(10, runs / 10)},
      {real ? "paragraph view, WordNet DSL \"house\"" : "paragraph view, short DSL", paragraphView, shortDsl, runs},
      {"paragraph view, 1 MB DSL", paragraphView, bigDsl, std::max(10, runs / 20)},
      {"plain-text view, short text", plainView, shortText, runs},
      {"plain-text view, 1 MB text", plainView, bigText, std::max(10, runs / 10)},
      {realHtml ? "styled-HTML view, XMLittre \"maison\"" : "styled-HTML view, short", htmlView, shortHtml, runs},
      {"styled-HTML view, 1 MB", htmlView, bigHtml, std::max(10, runs / 10)},
  };
  std::printf("%-48s %8s %8s %6s\n", "case", "p50 ms", "p99 ms", "runs");
  // The cases run one after another, and each view is destroyed before the next is made, so no two
  // are alive at once.
  for (const auto& c : cases) report(c.name, c.make, c.entry, c.runs);
  return 0;
}
