// Loads the lemmas of Debian's wordnet-base (/usr/share/wordnet/index.*) as benchmark input.
// Underscores in multi-word lemmas become spaces. Returns an empty list when the package is missing.
#pragma once

#include <string>
#include <vector>

namespace tarnwick::bench {

std::vector<std::string> wordnetLemmas(const std::string& folder = "/usr/share/wordnet");

}  // namespace tarnwick::bench
