// The classic WordNet database files (data.*, index.*, *.exc) of an archive's database layout.
#include <charconv>
#include <string_view>
#include <unordered_map>

#include "formats/wordnet/wordnet_archive.h"
#include "formats/wordnet/wordnet_input.h"
#include "text/decode.h"
#include "text/unicode.h"

namespace tarnwick::wordnet {
namespace {

// The length of the Unicode white space character at `i`, else 0.
std::size_t whiteSpaceAt(std::string_view s, std::size_t i) {
  // `i` must be below s.size().
  const auto c = static_cast<unsigned char>(s[i]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  if (c < 0x80) return 0;
  // The lead byte gives the length of the sequence: C2 A0 (no-break space) is 2 bytes, E3 80 80
  // (ideographic space) is 3. The length is then cut to what is left of the string, so a sequence
  // broken off at the end is not read past it.
  std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  n = std::min(n, s.size() - i);
  const std::u32string cp = text::toCodePoints(s.substr(i, n));
  return cp.size() == 1 && text::isWhiteSpace(cp[0]) ? n : 0;
}

// Maximal runs of non-white-space characters, as views into `line`.
void splitFields(std::string_view line, std::vector<std::string_view>& fields) {
  fields.clear();
  std::size_t i = 0;
  while (i < line.size()) {
    // `n` is set by the test in the loop below before it is used, and stepping by it passes a
    // multi-byte space whole. Leading, trailing and repeated spaces give no empty fields.
    std::size_t n;
    while (i < line.size() && (n = whiteSpaceAt(line, i)) != 0) i += n;
    const std::size_t start = i;
    while (i < line.size() && whiteSpaceAt(line, i) == 0) ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
}

// Calls `visit` with each non-empty line of `text` (cut at line feeds).
template <typename Visit>
void forEachLine(std::string_view text, Visit&& visit) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    // Carriage-return line ends are accepted too: the CR belongs to no field or gloss.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) visit(line);
    // Steps over the line feed. After a last line without one, `pos` becomes text.size() + 1,
    // which ends the loop as well.
    pos = end + 1;
  }
}

// An optional sign and decimal digits within 64 bits.
std::optional<std::int64_t> decimal(std::string_view field) {
  // from_chars takes a minus sign but no plus, so a plus is removed first. "+-5" keeps its plus
  // and is refused, as is a lone "+".
  if (field.size() > 1 && field.front() == '+' && field[1] != '-') field.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  // The whole field must be used up: "12a" stops early and gives nullopt, and so does a number too
  // large for 64 bits.
  if (ec != std::errc() || end != field.data() + field.size() || field.empty()) return std::nullopt;
  return value;
}

std::string underscoresToSpaces(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c == '_') c = ' ';
  }
  return out;
}

// The letter keeps equal offsets from different data files apart, as in "n:00001740" and
// "v:00001740". The offset is kept as written, so the data and index files must agree on leading
// zeros.
std::string synsetKey(std::string_view letter, std::string_view offset) {
  std::string key(letter);
  key.push_back(':');
  key.append(offset);
  return key;
}

}  // namespace

WordNetContent WordNetArchive::readDatabase(const std::string& prefix, std::stop_token stop) const {
  // bytes() adds to this counter with each member and tests it against the archive's size, so a
  // second read must start from zero.
  inflated_ = 0;
  WordNetContent content;
  content.title = WordNetContent::exportTitle(archive_.url(), "WordNet Database");
  content.language = "en";
  // One budget serves the members of all four parts; it is not renewed for each file.
  std::int64_t budget = static_cast<std::int64_t>(kMaxWordNetInput);
  std::vector<std::string_view> fields;

  // adj, adv, noun, verb: the parts in the order of their suffixes.
  static constexpr Part kOrdered[4] = {kParts[2], kParts[3], kParts[0], kParts[1]};
  for (const Part& part : kOrdered) {
    const std::string suffix(part.suffix);

    // Glosses of the synsets.
    {
      // The lines and fields are views into `text`, so it has to live until the walk is over. The
      // enclosing block frees it before the next member is inflated.
      const std::string text = text::decodeUtf8Lenient(bytes(prefix + "data." + suffix, budget, stop));
      forEachLine(text, [&](std::string_view line) {
        throwIfCancelled(stop);
        if (whiteSpaceAt(line, 0) != 0) return;  // header lines
        // Bars at the start of the line are passed over, so the one found next has fields before
        // it. A line of bars alone is refused, as is one with nothing after the separating bar.
        std::size_t start = line.find_first_not_of('|');
        if (start == std::string_view::npos) throw WordNetException(WordNetError::invalidExport);
        const std::size_t bar = line.find('|', start);
        if (bar == std::string_view::npos || bar + 1 >= line.size()) throw WordNetException(WordNetError::invalidExport);
        splitFields(line.substr(start, bar - start), fields);
        if (fields.empty() || !decimal(fields.front())) throw WordNetException(WordNetError::invalidExport);
        // The letter comes from the part being read, not from the line, so that the keys built
        // from the index file below match these.
        std::string key = synsetKey(part.letter, fields.front());

        const std::string_view gloss = text::trim(line.substr(bar + 1));
        std::vector<std::string> definition;
        std::vector<std::string> examples;
        constexpr std::string_view kExampleStart = "; \"";
        std::size_t pieceStart = 0;
        // The first piece is the definition and each later one an example. The gloss `a pet; "it
        // barks"; "good dog"` is cut at each `; "` into `a pet`, `it barks"` and `good dog"`, and
        // the closing quotes are then removed. An empty gloss gives one empty definition, which
        // WordNetGroup::checked drops.
        for (bool firstPiece = true;; firstPiece = false) {
          const std::size_t next = gloss.find(kExampleStart, pieceStart);
          std::string_view piece = gloss.substr(pieceStart, next == std::string_view::npos ? std::string_view::npos
                                                                                            : next - pieceStart);
          if (firstPiece) {
            definition.emplace_back(piece);
          } else {
            if (!piece.empty() && piece.back() == '"') piece.remove_suffix(1);
            examples.emplace_back(piece);
          }
          if (next == std::string_view::npos) break;
          pieceStart = next + kExampleStart.size();
        }
        // emplace would silently keep the first of two synsets with the same key, so a repeat is
        // tested for and refused.
        if (content.groups.count(key) != 0) throw WordNetException(WordNetError::invalidExport);
        content.groups.emplace(std::move(key), WordNetGroup::checked(std::move(definition), std::move(examples)));
      });
    }

    // Inflected forms of base forms.
    std::unordered_map<std::string, std::vector<std::string>> exceptions;
    // The exception file is optional, so its presence is tested first: bytes() throws for an
    // absent member.
    const std::string excName = prefix + suffix + ".exc";
    if (archive_.entryNamed(excName)) {
      const std::string text = text::decodeUtf8Lenient(bytes(excName, budget, stop));
      forEachLine(text, [&](std::string_view line) {
        splitFields(line, fields);
        if (fields.size() < 2) return;
        const std::string inflected = underscoresToSpaces(fields[0]);
        // A line holds the inflected form and then its base forms: "geese goose" files "geese"
        // under "goose". Keys keep their underscores because they are looked up with the raw first
        // field of an index line. The map is rebuilt for each part, so noun forms do not reach
        // verbs.
        for (std::size_t i = 1; i < fields.size(); ++i) exceptions[std::string(fields[i])].push_back(inflected);
      });
    }

    // Lemmas and their synsets.
    {
      const std::string text = text::decodeUtf8Lenient(bytes(prefix + "index." + suffix, budget, stop));
      forEachLine(text, [&](std::string_view line) {
        throwIfCancelled(stop);
        if (whiteSpaceAt(line, 0) != 0) return;
        splitFields(line, fields);
        const auto invalid = [] { return WordNetException(WordNetError::invalidExport); };
        if (fields.size() < 6 || fields[1] != part.letter) throw invalid();
        const std::optional<std::int64_t> synsets = decimal(fields[2]);
        const std::optional<std::int64_t> pointers = decimal(fields[3]);
        // Six fields are fixed: lemma, letter, synset count and pointer count, then two more
        // counts after the pointer symbols. The rest must be exactly the pointers and the synset
        // offsets. "dog n 2 1 @ 2 1 00000001 00000002" has 9 fields, so 3 are available, and 3 - 1
        // pointer leaves the 2 synsets stated.
        const auto available = static_cast<std::int64_t>(fields.size()) - 6;
        if (!synsets || *synsets < 1 || !pointers || *pointers < 0 || *pointers > available ||
            *synsets != available - *pointers) {
          throw invalid();
        }
        WordNetEntry entry;
        entry.words.push_back(underscoresToSpaces(fields[0]));
        if (const auto found = exceptions.find(std::string(fields[0])); found != exceptions.end()) {
          entry.words.insert(entry.words.end(), found->second.begin(), found->second.end());
        }
        entry.partOfSpeech = std::string(part.letter);
        // The offsets are the last fields of the line: with 9 fields and 2 synsets the loop starts
        // at 7. The count check above keeps that start at 6 or later.
        for (std::size_t i = fields.size() - static_cast<std::size_t>(*synsets); i < fields.size(); ++i) {
          entry.senses.push_back(synsetKey(part.letter, fields[i]));
        }
        content.entries.push_back(std::move(entry));
      });
    }
  }
  return content;
}

}  // namespace tarnwick::wordnet
