/*
 * Builds the XML text in memory and writes it in one go. A headword's position ties its records
 * together: the first gets entry e0, sense s0 and synset sample-0-n, so repeated headwords still
 * have separate articles.
 */
#include "wordnet_sample.h"

#include <fstream>
#include <stdexcept>

namespace tarnwick::testing {
namespace {

std::string escaped(const std::string& s) {
  std::string out;
  for (const char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::filesystem::path makeWordNetSample(const std::filesystem::path& dir, const std::vector<std::string>& headwords) {
  const std::filesystem::path path = dir / "sample.xml";
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<LexicalResource>\n"
      "<Lexicon id=\"sample\" label=\"Sample WordNet\" language=\"en\" version=\"1\">\n";
  // Collected apart because the synsets follow all the entries, while one loop produces both.
  std::string synsets;
  for (std::size_t i = 0; i < headwords.size(); ++i) {
    const std::string n = std::to_string(i);
    text += "<LexicalEntry id=\"e" + n + "\"><Lemma writtenForm=\"" + escaped(headwords[i]) +
            "\" partOfSpeech=\"n\"/><Sense id=\"s" + n + "\" synset=\"sample-" + n + "-n\"/></LexicalEntry>\n";
    synsets += "<Synset id=\"sample-" + n + "-n\" partOfSpeech=\"n\"><Definition>article of " +
               escaped(headwords[i]) + "</Definition></Synset>\n";
  }
  text += synsets + "</Lexicon>\n</LexicalResource>\n";
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Flushing here brings out write errors while they can still be reported; the stream's
  // destructor would drop them. A failed open is caught here too.
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
  return path;
}

}  // namespace tarnwick::testing
