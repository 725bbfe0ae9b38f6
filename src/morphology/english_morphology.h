// EnglishMorphology: candidate base forms of an English word form ("running" -> "run").
//
// The word is folded (lower case, no diacritics). Candidates come first from a fixed table of
// irregular forms ("went" -> "go"), then from every regular suffix rule whose ending matches
// ("-ies", "-ves", "-es", "-s", "-ing", "-ied", "-ed", "-est", "-er", "-ily", "-ly"), each rule
// adding its candidates in turn, including the stem with a doubled final consonant undone
// ("stopped" -> "stop"). A candidate is dropped when it has fewer than two characters, equals
// the folded word or was already given. There is no word list behind it: most candidates are
// guesses that an exact look-up then confirms or discards.
//
// Threading: stateless; baseFormsOf() may run on any number of threads at once. The irregular
// table is built once, on first use, and only read afterwards. Never throws.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dict/morphology_provider.h"

namespace tarnwick::morphology {

class EnglishMorphology final : public dict::MorphologyProvider {
 public:
  EnglishMorphology() = default;

  // Candidate base forms in order of discovery, without repeats; possibly empty.
  std::vector<std::string> baseFormsOf(std::string_view word) const override;
};

}  // namespace tarnwick::morphology
