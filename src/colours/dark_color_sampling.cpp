/*
 * Collects colours from a style sheet and a small sample of a dictionary's articles, then hands
 * them to ArticleColorAnalyzer. analyze() calls detect(), which takes its sample words from
 * firstHeadwords() and looks each one up. Failures of the source narrow the sample instead of
 * ending the run. A stop request makes the two inner steps return what they have so far, and
 * analyze() turns that partial result into nothing.
 */
#include "colours/dark_color_sampling.h"

#include "base/error.h"

namespace tarnwick::colours {

std::vector<std::string> DarkColorSampling::firstHeadwords(const dict::DictionarySource& source, std::size_t limit,
                                                           std::stop_token stop) {
  std::vector<std::string> words;
  if (limit == 0) return words;
  // The caller's token can only be observed, not triggered from here, so the walk gets its own
  // stop source. It fires when the limit is reached or, through the callback, when the caller asks
  // to stop; a stop requested earlier is forwarded at once.
  std::stop_source enough;
  std::stop_callback forward(stop, [&enough] { enough.request_stop(); });
  try {
    source.forEachHeadword(
        [&](std::string_view word) {
          // Reached when the walk delivers another word after the stop request. With a limit of
          // 40, the 40th word requests the stop and a 41st call throws, leaving exactly 40 words.
          if (words.size() >= limit) throw base::OperationCancelled();  // the walk ends here at once
          words.emplace_back(word);
          if (words.size() >= limit) enough.request_stop();
        },
        enough.get_token());
  } catch (const base::OperationCancelled&) {
    // Stopped after enough headwords (or on request).
  } catch (const std::exception&) {
    // A damaged source: sample what was read.
  }
  if (words.size() > limit) words.resize(limit);
  return words;
}

std::vector<article::DetectedColor> DarkColorSampling::detect(const dict::DictionarySourcePtr& source,
                                                              const std::optional<std::string>& css,
                                                              std::stop_token stop) {
  std::vector<article::DetectedColor> found;
  if (css) found = article::ArticleColorScanner::colorsInCSS(*css, article::DetectedColor::Source::css);
  if (!source) return found;
  for (const std::string& word : firstHeadwords(*source, kSampledHeadwords, stop)) {
    if (stop.stop_requested()) return found;
    std::vector<dict::DictionaryEntry> entries;
    try {
      entries = source->lookupExact(word);
    } catch (const std::exception&) {
      // One failed look-up costs only that headword; colours already found are kept and the next
      // word is tried.
      continue;
    }
    for (const auto& entry : entries) {
      if (const auto* html = std::get_if<dict::EntryMarkup::Html>(&entry.markup.body())) {
        auto colors = article::ArticleColorScanner::colorsInHTML(html->html);
        found.insert(found.end(), colors.begin(), colors.end());
      }
    }
  }
  return found;
}

std::optional<std::vector<ArticleColorFinding>> DarkColorSampling::analyze(dict::DictionarySourcePtr source,
                                                                           std::optional<std::string> css,
                                                                           std::string darkBackgroundHex,
                                                                           std::stop_token stop) {
  const auto detected = detect(source, css, stop);
  // detect() returns a partial list when stopped, so the token is tested again before that list
  // can pass for a full result.
  if (stop.stop_requested()) return std::nullopt;
  return ArticleColorAnalyzer::findings(detected, darkBackgroundHex);
}

}  // namespace tarnwick::colours
