#include "wordnet_lemmas.h"

#include <algorithm>
#include <fstream>

namespace tarnwick::bench {

std::vector<std::string> wordnetLemmas(const std::string& folder) {
  std::vector<std::string> lemmas;
  for (const char* part : {"noun", "verb", "adj", "adv"}) {
    std::ifstream in(folder + "/index." + part);
    std::string line;
    while (std::getline(in, line)) {
      // License header lines start with two spaces; entries start with the lemma.
      if (line.empty() || line[0] == ' ') continue;
      std::string lemma = line.substr(0, line.find(' '));
      std::replace(lemma.begin(), lemma.end(), '_', ' ');
      lemmas.push_back(std::move(lemma));
    }
  }
  return lemmas;
}

}  // namespace tarnwick::bench
