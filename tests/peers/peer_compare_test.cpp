// Our readers against independent programs reading the same real files: WordNet through
// Debian's dictd server (started here on 127.0.0.1, stopped at the end) and its dict client,
// and XMLittre through sdcv. Article texts must agree once both sides are reduced to plain
// text: tags removed, entities decoded, the dictd markers { } \ dropped, white space collapsed.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "files.h"
#include "formats/dictd/dictd_dictionary.h"
#include "formats/stardict/stardict_dictionary.h"
#include "indexes/index_build.h"
#include "indexes/near_word_suggestions.h"
#include "indexes/phonetic_index_store.h"
#include "indexes/trigram_index_store.h"
#include "loopback_dictd.h"
#include "run_tool.h"
#include "temp_dir.h"
#include "installed.h"

namespace tarnwick {
namespace {

using peers::DictConnection;
using peers::LoopbackDictd;

// Plain text for comparison: tags out, the five XML entities decoded, dictd's { } \ markers
// out, every run of white space one blank, ends trimmed.
std::string comparable(std::string_view text) {
  std::string noTags;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '<') {
      const std::size_t close = text.find('>', i);
      if (close != std::string_view::npos) {
        i = close;
        continue;
      }
    }
    noTags.push_back(text[i]);
  }
  std::string decoded;
  for (std::size_t i = 0; i < noTags.size(); ++i) {
    bool done = false;
    for (auto [entity, ch] :
         {std::pair{"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&amp;", '&'}}) {
      if (std::string_view(noTags).substr(i).starts_with(entity)) {
        decoded.push_back(ch);
        i += std::string_view(entity).size() - 1;
        done = true;
        break;
      }
    }
    if (!done) decoded.push_back(noTags[i]);
  }
  std::string out;
  bool blank = false;
  for (char c : decoded) {
    if (c == '{' || c == '}' || c == '\\') continue;
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
      blank = !out.empty();
      continue;
    }
    if (blank) out.push_back(' ');
    blank = false;
    out.push_back(c);
  }
  return out;
}

// The article texts dict prints, one string for all definitions of a word.
std::string dictClientArticles(const std::string& output) {
  std::istringstream lines(output);
  std::string line;
  std::string text;
  bool inArticle = false;
  while (std::getline(lines, line)) {
    if (line.starts_with("From ") && line.ends_with("[wn]:")) {
      inArticle = true;
      continue;
    }
    if (inArticle) text += line + "\n";
  }
  return comparable(text);
}

TEST(PeerComparison, WordNetAgreesWithDictdServer) {
  const std::filesystem::path index = "/usr/share/dictd/wn.index";
  if (!testing::haveTool("dictd") || !testing::haveTool("dict") || !std::filesystem::exists(index)) {
    TARNWICK_SKIP_OUTSIDE_CI("peer missing: packages dictd, dict and dict-wn are needed");
  }
  const dictd::DictdDictionary ours(index);
  std::vector<std::string> words;
  const auto all = ours.allHeadwords();
  for (std::size_t i = 0; i < all.size() && words.size() < 300; i += all.size() / 1000) {
    const std::string& w = all[i];
    if (!w.empty() && std::all_of(w.begin(), w.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
      words.push_back(w);
  }
  ASSERT_GE(words.size(), 250u);

  testing::TempDir dir;
  LoopbackDictd server(dir.path(), {"/usr/share/dictd/wn.index"});
  ASSERT_TRUE(server.running()) << "dictd did not start on 127.0.0.1";
  std::size_t agreed = 0;
  for (const auto& w : words) {
    const auto peer =
        testing::runTool({"dict", "-h", "127.0.0.1", "-p", std::to_string(server.port()), "-d", "wn", w});
    ASSERT_EQ(peer.exitCode, 0) << w;
    std::string mine;
    for (const auto& e : ours.lookupExact(w)) {
      const auto* html = std::get_if<dict::EntryMarkup::Html>(&e.markup.body());
      mine += (html != nullptr ? html->html : std::string("(unavailable)")) + "\n";
    }
    const std::string theirs = dictClientArticles(peer.output);
    EXPECT_EQ(comparable(mine), theirs) << w;
    agreed += comparable(mine) == theirs ? 1 : 0;
  }
  std::cout << agreed << " of " << words.size() << " WordNet articles agree with dictd\n";
}

TEST(PeerComparison, XMLittreAgreesWithSdcv) {
  const std::filesystem::path ifo = "/usr/share/stardict/dic/XMLittre.ifo";
  if (!testing::haveTool("sdcv") || !std::filesystem::exists(ifo)) {
    TARNWICK_SKIP_OUTSIDE_CI("peer missing: packages sdcv and stardict-xmlittre are needed");
  }
  const stardict::StarDictDictionary ours(ifo);
  // Headwords whose folded key belongs to them alone, so both programs answer one article.
  std::vector<std::string> words;
  const auto all = ours.allHeadwords();
  for (std::size_t i = 0; i < all.size() && words.size() < 300; i += all.size() / 1000) {
    const auto found = ours.lookupExact(all[i]);
    if (found.size() == 1 && found[0].headwords[0] == all[i] && all[i].find(' ') == std::string::npos) {
      words.push_back(all[i]);
    }
  }
  ASSERT_GE(words.size(), 250u);
  // sdcv reads its own copy of the dictionary, in a folder of this test, and finds no other: it
  // writes its cache files beside the index it reads (or under the home folder, here the same
  // temporary one), never into the system's StarDict folder. It reads its arguments in the
  // locale's character set: a UTF-8 one (C.UTF-8, always there), whatever the machine's is.
  testing::TempDir dir;
  std::filesystem::create_directories(dir / "dic");
  for (const char* ext : {".ifo", ".idx", ".dict.dz"}) {
    std::filesystem::copy_file(ifo.parent_path() / (std::string("XMLittre") + ext), dir / "dic" / (std::string("XMLittre") + ext));
  }
  std::vector<std::string> argv = {"env", "HOME=" + dir.path().string(), "XDG_CACHE_HOME=" + (dir / "cache").string(),
                                   "LC_ALL=C.UTF-8", "sdcv", "--data-dir", dir.path().string(), "-n", "-j", "-e", "-u", "XMLittre"};
  argv.insert(argv.end(), words.begin(), words.end());
  const auto peer = testing::runTool(argv);
  ASSERT_EQ(peer.exitCode, 0);
  std::istringstream lines(peer.output);
  std::string line;
  std::size_t index = 0;
  std::size_t agreed = 0;
  while (std::getline(lines, line) && index < words.size()) {
    if (!line.starts_with("[")) continue;
    const auto results = nlohmann::json::parse(line);
    const std::string& w = words[index++];
    std::string theirs;
    for (const auto& r : results) {
      if (r.at("word") == w) theirs += r.at("definition").get<std::string>() + "\n";
    }
    const auto found = ours.lookupExact(w);
    const std::string mine = std::get<dict::EntryMarkup::Html>(found.at(0).markup.body()).html;
    EXPECT_EQ(comparable(mine), comparable(theirs)) << w;
    agreed += comparable(mine) == comparable(theirs) ? 1 : 0;
  }
  EXPECT_EQ(index, words.size());
  std::cout << agreed << " of " << words.size() << " XMLittre articles agree with sdcv\n";
}



// One random edit (insert, delete, substitute, swap two neighbours) of a lower-case a-z word,
// from a seeded generator so that every run tests the same words.
std::string misspell(const std::string& word, std::mt19937& random) {
  std::string out = word;
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  const char letter = static_cast<char>('a' + pick(26));
  switch (pick(4)) {
    case 0: out.insert(out.begin() + static_cast<std::ptrdiff_t>(pick(out.size() + 1)), letter); break;
    case 1: out.erase(pick(out.size()), 1); break;
    case 2: {
      const std::size_t i = pick(out.size());
      out[i] = out[i] == letter ? static_cast<char>('a' + (letter - 'a' + 1) % 26) : letter;
      break;
    }
    default: {
      const std::size_t i = pick(out.size() - 1);
      std::swap(out[i], out[i + 1]);
      if (out == word) out.insert(out.begin(), letter);
      break;
    }
  }
  return out;
}

TEST(PeerComparison, NearWordsFindWhatDictdLevenshteinFinds) {
  const std::filesystem::path index = "/usr/share/dictd/wn.index";
  if (!testing::haveTool("dictd") || !std::filesystem::exists(index)) {
    TARNWICK_SKIP_OUTSIDE_CI("peer missing: packages dictd and dict-wn are needed");
  }
  const dictd::DictdDictionary wn(index);
  const std::vector<std::string> all = wn.allHeadwords();
  testing::TempDir dir;
  library::TrigramIndexStore trigrams(dir / "fuzzy.sqlite");
  library::PhoneticIndexStore phonetics(dir / "phonetic.sqlite");
  const library::IndexBuildToken token;
  trigrams.build(all, index, "dictd", token, 10000, {});
  phonetics.build(all, index, "dictd", token, 10000, {});

  // Single words of at least three letters a-z, spread over the whole list. (A one- or
  // two-letter word has dozens of neighbours one edit away: dictd lists them all, a list of
  // suggestions shows its first 20.)
  std::vector<std::string> words;
  for (std::size_t i = 0; i < all.size() && words.size() < 300; i += all.size() / 600) {
    const std::string& w = all[i];
    if (w.size() >= 3 && std::all_of(w.begin(), w.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
      words.push_back(w);
  }
  ASSERT_GE(words.size(), 250u);

  LoopbackDictd server(dir.path(), {"/usr/share/dictd/wn.index"});
  ASSERT_TRUE(server.running()) << "dictd did not start on 127.0.0.1";
  DictConnection dict(server.port());
  ASSERT_TRUE(dict.connected());
  std::mt19937 random(20261214);
  std::size_t peerFound = 0, oursFound = 0;
  std::vector<std::string> missed;
  for (const std::string& w : words) {
    const std::string typo = misspell(w, random);
    const auto peer = dict.match("wn", "lev", typo);
    peerFound += std::find(peer.begin(), peer.end(), w) != peer.end() ? 1 : 0;
    const auto ours = library::NearWordSuggestions::near(&trigrams, &phonetics, typo, 20);
    const bool found =
        std::any_of(ours.begin(), ours.end(), [&](const auto& s) { return s.headword == w; });
    oursFound += found ? 1 : 0;
    if (!found) missed.push_back(typo + "->" + w);
  }
  std::cout << "of " << words.size() << " misspelt words, dictd lev finds the word for " << peerFound
            << ", our near (top 20) for " << oursFound << "\n";
  for (std::size_t i = 0; i < missed.size() && i < 20; ++i) std::cout << "  missed " << missed[i] << "\n";
  EXPECT_GE(oursFound, peerFound);
}

}  // namespace
}  // namespace tarnwick
