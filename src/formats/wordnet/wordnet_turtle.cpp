/*
 * Reads WordNet's Turtle form line by line, knowing only the predicates it needs. An unindented
 * subject line opens a record, the lines below fill its fields, and the next subject or the end of
 * the data files it as a lexical entry, a written form, a sense or a synset. Entries are joined to
 * their forms and senses only after the last line, so the records may come in any order.
 */
#include "formats/wordnet/wordnet_turtle.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <unordered_map>
#include <utility>

#include "formats/wordnet/wordnet_input.h"
#include "text/decode.h"
#include "text/fold.h"
#include "text/unicode.h"

namespace tarnwick::wordnet::WordNetTurtle {
namespace {

constexpr std::size_t kMaxLine = 262'144;

// The fields are optional because a record's kind is unknown until it ends; Scan::finish decides
// it by which of them were filled.
struct Record {
  std::string id;
  std::string part;
  std::optional<std::string> canonicalForm;
  std::vector<std::string> senses;
  std::optional<std::string> writtenForm;
  std::optional<std::string> conceptID;
  WordNetGroup group;
  std::uint64_t glossBytes = 0;
  bool collectingExample = false;
  bool collectingGloss = false;
};

std::string partCode(std::string_view name) {
  static const std::pair<std::string_view, std::string_view> kParts[] = {
      {"noun", "n"},   {"verb", "v"},        {"adjective", "a"}, {"adjective_satellite", "s"},
      {"adverb", "r"}, {"conjunction", "c"}, {"adposition", "p"},
  };
  for (const auto& [n, code] : kParts) {
    if (n == name) return std::string(code);
  }
  // An unknown name gives an empty code, and the entry is kept.
  return {};
}

// substr stops at the end of s, so a text shorter than the prefix simply compares unequal.
bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The length of the Unicode white space character at `i`, else 0.
std::size_t whiteSpaceAt(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  if (c < 0x80) return 0;
  // The lead byte gives the sequence length: E2 80 83, an em space, starts with E2 and so takes 3
  // bytes. The next line clips a sequence cut off by the end of the text.
  std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  n = std::min(n, s.size() - i);
  const std::u32string cp = text::toCodePoints(s.substr(i, n));
  return cp.size() == 1 && text::isWhiteSpace(cp[0]) ? n : 0;
}

std::string_view dropLeadingWhiteSpace(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t n = whiteSpaceAt(s, i);
    if (n == 0) break;
    i += n;
  }
  return s.substr(i);
}

struct Scan {
  std::optional<Record> current;
  std::vector<Record> lexicalEntries;
  std::unordered_map<std::string, std::string> forms;
  std::unordered_map<std::string, std::string> senses;
  WordNetContent content;

  void finish() {
    if (!current) return;
    Record& r = *current;
    // The order decides when several fields are set: a canonical form makes the record an entry
    // whatever else it holds. A repeated form or sense id replaces the earlier one, while a
    // repeated synset id fails the read. A record with none of these fields is dropped.
    if (r.canonicalForm) {
      lexicalEntries.push_back(std::move(r));
    } else if (r.writtenForm) {
      forms[r.id] = std::move(*r.writtenForm);
    } else if (r.conceptID) {
      senses[r.id] = std::move(*r.conceptID);
    } else if (!r.group.definitions.empty() || !r.group.examples.empty()) {
      if (!content.groups.emplace(r.id, std::move(r.group)).second) {
        throw WordNetException(WordNetError::invalidExport);
      }
    }
    current.reset();
  }

  void predicate(std::string_view rest) {
    Record& r = *current;
    auto after = [&](std::string_view prefix) -> std::optional<std::string_view> {
      if (!startsWith(rest, prefix)) return std::nullopt;
      return rest.substr(prefix.size());
    };
    if (auto v = after("ontolex:canonicalForm ")) {
      r.canonicalForm = token(*v);
    } else if (auto v = after("ontolex:sense ")) {
      // A later sense line replaces the list. In "wnid:a , wnid:b ;" the pieces "," and ";" give
      // empty tokens, so two senses remain.
      r.senses.clear();
      std::size_t i = 0;
      while (i < v->size()) {
        const std::size_t space = v->find(' ', i);
        const std::string_view piece = v->substr(i, space == std::string_view::npos ? std::string_view::npos : space - i);
        if (!piece.empty()) {
          std::string t = token(piece);
          if (!t.empty()) r.senses.push_back(std::move(t));
        }
        if (space == std::string_view::npos) break;
        i = space + 1;
      }
    } else if (auto v = after("ontolex:writtenRep ")) {
      r.writtenForm = literal(*v);
    } else if (auto v = after("ontolex:isLexicalizedSenseOf ")) {
      r.conceptID = token(*v);
    } else if (auto v = after("wn:partOfSpeech wn:")) {
      r.part = partCode(token(*v));
    } else if (startsWith(rest, "wn:definition ") || startsWith(rest, "wn:example ")) {
      // This line only sets the state; the text comes from the rdf:value lines that follow.
      r.collectingGloss = true;
      r.collectingExample = startsWith(rest, "wn:example ");
    } else if (auto v = after("rdf:value "); v && r.collectingGloss) {
      std::string value = literal(*v);
      if (value.empty()) return;
      // Definitions and examples of one record share this sum.
      r.glossBytes += value.size();
      if (r.glossBytes > kMaxSynsetText) throw WordNetException(WordNetError::articleBudgetExceeded);
      (r.collectingExample ? r.group.examples : r.group.definitions).push_back(std::move(value));
    } else if (startsWith(rest, "wn:")) {
      // Must stay behind the longer "wn:" prefixes, which it would otherwise swallow. It ends the
      // gloss, so a later rdf:value is ignored.
      r.collectingGloss = false;
    }
  }
};

}  // namespace

// Subjects and references both pass through here and are later matched as text, so angle brackets
// are kept on both sides. A bracketed term may contain commas and semicolons; other terms end at
// them or at white space.
std::string token(std::string_view piece) {
  if (piece.empty()) return {};
  if (piece.front() == '<') {
    const std::size_t close = piece.find('>');
    if (close != std::string_view::npos) return std::string(piece.substr(0, close + 1));
  }
  std::size_t end = 0;
  while (end < piece.size() && piece[end] != ',' && piece[end] != ';' && whiteSpaceAt(piece, end) == 0) ++end;
  const std::string_view term = piece.substr(0, end);
  if (term == ".") return {};
  return std::string(term);
}

// Returns what stands between the quotes and ignores the rest: for "cat"@en ; the scan stops at
// index 4 and gives cat. A missing opening or closing quote throws.
std::string literal(std::string_view piece) {
  if (piece.empty() || piece.front() != '"') throw WordNetException(WordNetError::invalidExport);
  std::size_t i = 1;
  bool escaped = false;
  while (i < piece.size()) {
    if (piece[i] == '\\') {
      escaped = true;
      // Steps over the escaped character so that \" does not end the literal. A backslash as the
      // last byte moves i past the end, which the test below rejects.
      i += 2;
      continue;
    }
    if (piece[i] == '"') break;
    ++i;
  }
  if (i >= piece.size()) throw WordNetException(WordNetError::invalidExport);
  const std::string_view quoted = piece.substr(0, i + 1);
  if (!escaped) return std::string(quoted.substr(1, quoted.size() - 2));
  return toNfc(nlohmann::json::parse(quoted).get<std::string>());
}

WordNetContent parse(const std::filesystem::path& url, std::span<const std::uint8_t> data, std::stop_token stop) {
  Scan scan;
  scan.content.title = WordNetContent::exportTitle(url, "WordNet RDF");
  scan.content.language = "en";
  const std::string_view all(reinterpret_cast<const char*>(data.data()), data.size());
  std::size_t pos = 0;
  while (pos < all.size()) {
    std::size_t end = all.find('\n', pos);
    if (end == std::string_view::npos) end = all.size();
    const std::string_view raw = all.substr(pos, end - pos);
    // For a last line without a newline this passes the end of the data and stops the loop.
    pos = end + 1;
    throwIfCancelled(stop);
    if (raw.empty() || startsWith(raw, "    lime:entry ") || startsWith(raw, "    lime:conceptID ") || raw[0] == '@') {
      continue;
    }
    // Tested after the skip above, so a long `lime:entry` line does not fail the read.
    if (raw.size() > kMaxLine) throw WordNetException(WordNetError::invalidExport);
    const std::string line = text::isAscii(raw) ? std::string(raw) : text::decodeUtf8Lenient(text::asBytes(raw));
    if (startsWith(line, "<") || startsWith(line, "wnid:")) {
      scan.finish();
      scan.current.emplace();
      scan.current->id = token(line);
      continue;
    }
    if (scan.current) scan.predicate(dropLeadingWhiteSpace(line));
  }
  // No subject line follows the last record, so without this call it would be lost.
  scan.finish();

  for (const Record& r : scan.lexicalEntries) {
    throwIfCancelled(stop);
    const auto form = scan.forms.find(*r.canonicalForm);
    // An entry whose written form is not found is left out; an unresolved sense is dropped alone,
    // so an entry can leave here with no senses.
    if (form == scan.forms.end()) continue;
    WordNetEntry entry;
    entry.words = {form->second};
    entry.partOfSpeech = r.part;
    for (const std::string& sense : r.senses) {
      if (const auto conceptID = scan.senses.find(sense); conceptID != scan.senses.end()) {
        entry.senses.push_back(conceptID->second);
      }
    }
    scan.content.entries.push_back(std::move(entry));
  }
  return std::move(scan.content);
}

WordNetContent read(const std::filesystem::path& url, std::stop_token stop) {
  const codec::Bytes data = readWordNetInput(url, stop);
  return parse(url, data, std::move(stop));
}

}  // namespace tarnwick::wordnet::WordNetTurtle
