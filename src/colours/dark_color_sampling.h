// DarkColorSampling: what the dark colours sheet analyses for one dictionary — the colours of its
// companion style sheet and of the HTML articles of its first 40 headwords — run as a background
// task. Bounded: the headwords are walked one at a time and the walk stops after 40 (a streaming
// reader never lists its million headwords to use 40). The task holds the source itself, so a
// dictionary removed meanwhile stays alive until the sampling ends; a stop request ends it early
// (between look-ups) with nothing.
#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "colours/article_color_analyzer.h"
#include "dict/dictionary_source.h"

namespace tarnwick::colours {

struct DarkColorSampling {
  static constexpr std::size_t kSampledHeadwords = 40;

  // The first `limit` headwords of `source`, in its order, without listing the rest.
  static std::vector<std::string> firstHeadwords(const dict::DictionarySource& source, std::size_t limit,
                                                 std::stop_token stop = {});
  // Every colour occurrence of the style sheet and of the sampled HTML articles.
  static std::vector<article::DetectedColor> detect(const dict::DictionarySourcePtr& source,
                                                    const std::optional<std::string>& css, std::stop_token stop = {});
  // detect() analysed against `darkBackgroundHex`; nothing when stopped.
  static std::optional<std::vector<ArticleColorFinding>> analyze(dict::DictionarySourcePtr source,
                                                                 std::optional<std::string> css,
                                                                 std::string darkBackgroundHex, std::stop_token stop = {});
};

}  // namespace tarnwick::colours
