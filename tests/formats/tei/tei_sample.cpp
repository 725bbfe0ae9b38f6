/*
 * Builds a TEI document in memory with one entry line for each headword, in the order given, and
 * writes it out in a single call; an empty list still gives a complete document with an empty
 * body.
 */
#include "tei_sample.h"

#include "files.h"

namespace tarnwick::testing {

namespace {

std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    // Escaping goes character by character, so the ampersand of an entity just written is not
    // escaped again: "a<b" becomes "a&lt;b".
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
  return out;
}

}  // namespace

std::filesystem::path makeTeiSample(const std::filesystem::path& dir, const std::vector<std::string>& headwords) {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TEI xmlns=\"http://www.tei-c.org/ns/1.0\"><teiHeader><fileDesc>"
      "<titleStmt><title>Sample TEI</title></titleStmt></fileDesc></teiHeader><text><body>\n";
  for (const std::string& word : headwords) {
    text += "<entry><form><orth>" + escaped(word) + "</orth></form><sense><def>article of " + escaped(word) +
            "</def></sense></entry>\n";
  }
  text += "</body></text></TEI>\n";
  const auto path = dir / "eng-deu.tei";
  writeText(path, text);
  return path;
}

}  // namespace tarnwick::testing
