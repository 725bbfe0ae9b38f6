// Test-side writers: the classic WordNet database files (Princeton's data.*, index.*, *.exc, as
// published with WordNet 3.0) turned into the other published encodings of the same data —
// WordNet LMF XML, the RDF Turtle export (ontolex/lime with wn: terms) and the JSON export
// (entries-*.json and <pos>.<lexfile>.json). Written from the formats' descriptions; shares
// no code with the readers. Header-only so that the benchmark can use it too.
#pragma once

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace tarnwick::testing::wordnet_export {

struct Synset {
  std::string pos;     // n v a r (satellites are listed with the adjectives)
  std::string offset;  // eight digits as written
  int lexFile = 0;
  std::vector<std::string> definitions;
  std::vector<std::string> examples;
};

struct Lemma {
  std::string lemma;  // spaces, not underscores
  std::string pos;
  std::vector<std::string> forms;    // inflected forms from the exception list
  std::vector<std::string> offsets;  // synset offsets in index order
};

struct Database {
  std::vector<Synset> synsets;  // data files adj, adv, noun, verb, each in file order
  std::vector<Lemma> lemmas;    // index files adj, adv, noun, verb, each in file order
};

inline std::vector<std::string> splitWords(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

inline std::string spaced(std::string s) {
  std::replace(s.begin(), s.end(), '_', ' ');
  return s;
}

inline std::string trimmed(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// Reads the database files of `folder`. With `withExceptions` false the *.exc files are ignored.
// A predicate on the lemma can keep a subset (only the synsets it reaches are kept then).
template <typename Keep>
Database readDatabase(const std::filesystem::path& folder, bool withExceptions, Keep keep) {
  Database db;
  const std::pair<const char*, const char*> parts[] = {{"adj", "a"}, {"adv", "r"}, {"noun", "n"}, {"verb", "v"}};
  std::map<std::string, bool> wanted;  // pos:offset
  for (const auto& [suffix, pos] : parts) {
    std::map<std::string, std::vector<std::string>> exceptions;
    if (withExceptions) {
      std::ifstream exc(folder / (std::string(suffix) + ".exc"));
      for (std::string line; std::getline(exc, line);) {
        const auto w = splitWords(line);
        for (std::size_t i = 1; i < w.size(); ++i) exceptions[w[i]].push_back(spaced(w[0]));
      }
    }
    std::ifstream index(folder / ("index." + std::string(suffix)));
    for (std::string line; std::getline(index, line);) {
      if (line.empty() || line[0] == ' ') continue;
      const auto w = splitWords(line);
      if (!keep(w[0])) continue;
      Lemma lemma{spaced(w[0]), pos, {}, {}};
      if (auto e = exceptions.find(w[0]); e != exceptions.end()) lemma.forms = e->second;
      const std::size_t count = std::stoul(w[2]);
      for (std::size_t i = w.size() - count; i < w.size(); ++i) {
        lemma.offsets.push_back(w[i]);
        wanted[std::string(pos) + ":" + w[i]] = true;
      }
      db.lemmas.push_back(std::move(lemma));
    }
  }
  for (const auto& [suffix, pos] : parts) {
    std::ifstream data(folder / ("data." + std::string(suffix)));
    for (std::string line; std::getline(data, line);) {
      if (line.empty() || line[0] == ' ') continue;
      const auto bar = line.find(" | ");
      Synset s;
      s.pos = pos;
      s.offset = line.substr(0, line.find(' '));
      if (!wanted.count(std::string(pos) + ":" + s.offset)) continue;
      s.lexFile = std::stoi(line.substr(9, 2));
      // The gloss: a definition, then examples each introduced by `; "` and closed by `"`.
      std::string gloss = trimmed(line.substr(bar + 3));
      std::size_t start = 0;
      for (bool first = true;; first = false) {
        const std::size_t next = gloss.find("; \"", start);
        std::string piece = gloss.substr(start, next == std::string::npos ? std::string::npos : next - start);
        if (first) {
          if (!trimmed(piece).empty()) s.definitions.push_back(piece);
        } else {
          if (!piece.empty() && piece.back() == '"') piece.pop_back();
          if (!trimmed(piece).empty()) s.examples.push_back(piece);
        }
        if (next == std::string::npos) break;
        start = next + 3;
      }
      db.synsets.push_back(std::move(s));
    }
  }
  return db;
}

inline Database readDatabase(const std::filesystem::path& folder, bool withExceptions) {
  return readDatabase(folder, withExceptions, [](const std::string&) { return true; });
}

inline std::string xmlEscaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

inline std::string synsetID(const std::string& pos, const std::string& offset) { return "oewn-" + offset + "-" + pos; }

// WordNet LMF XML: one Lexicon with LexicalEntry (Lemma, Form, Sense) and Synset (Definition,
// Example) elements.
inline std::string toLmfXml(const Database& db, const std::string& label = "Test WordNet",
                            const std::string& version = "3.0") {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE LexicalResource SYSTEM \"http://globalwordnet.github.io/schemas/WN-LMF-1.1.dtd\">\n"
      "<LexicalResource xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
      "  <Lexicon id=\"oewn\" label=\"" + xmlEscaped(label) + "\" language=\"en\" email=\"x@example.org\" "
      "license=\"https://wordnet.princeton.edu/license-and-commercial-use\" version=\"" + xmlEscaped(version) + "\">\n";
  std::size_t n = 0;
  for (const Lemma& l : db.lemmas) {
    out += "    <LexicalEntry id=\"e" + std::to_string(n++) + "\">\n      <Lemma writtenForm=\"" + xmlEscaped(l.lemma) +
           "\" partOfSpeech=\"" + l.pos + "\"/>\n";
    for (const std::string& f : l.forms) out += "      <Form writtenForm=\"" + xmlEscaped(f) + "\"/>\n";
    std::size_t k = 0;
    for (const std::string& o : l.offsets) {
      out += "      <Sense id=\"e" + std::to_string(n) + "s" + std::to_string(k++) + "\" synset=\"" +
             synsetID(l.pos, o) + "\"/>\n";
    }
    out += "    </LexicalEntry>\n";
  }
  for (const Synset& s : db.synsets) {
    out += "    <Synset id=\"" + synsetID(s.pos, s.offset) + "\" ili=\"\" partOfSpeech=\"" + s.pos + "\">\n";
    for (const std::string& d : s.definitions) out += "      <Definition>" + xmlEscaped(d) + "</Definition>\n";
    for (const std::string& e : s.examples) out += "      <Example>" + xmlEscaped(e) + "</Example>\n";
    out += "    </Synset>\n";
  }
  out += "  </Lexicon>\n</LexicalResource>\n";
  return out;
}

inline std::string turtleLiteral(const std::string& s) { return nlohmann::json(s).dump() + "@en"; }

inline std::string turtlePart(const std::string& pos) {
  if (pos == "n") return "noun";
  if (pos == "v") return "verb";
  if (pos == "a") return "adjective";
  if (pos == "r") return "adverb";
  return "other";
}

// The RDF Turtle export: lexical entries, their canonical forms, senses and lexical concepts.
// Exception forms have no place here (only canonical forms are written).
inline std::string toTurtle(const Database& db) {
  std::string out =
      "@prefix ontolex: <http://www.w3.org/ns/lemon/ontolex#> .\n"
      "@prefix lime: <http://www.w3.org/ns/lemon/lime#> .\n"
      "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
      "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
      "@prefix wn: <https://globalwordnet.github.io/schemas/wn#> .\n"
      "@prefix wnid: <https://en-word.net/id/> .\n\n"
      "<https://en-word.net/> a lime:Lexicon ;\n"
      "    rdfs:label \"Test WordNet\"@en ;\n";
  for (std::size_t n = 0; n < db.lemmas.size(); ++n) out += "    lime:entry wnid:e" + std::to_string(n) + " ;\n";
  out += "    lime:language \"en\" .\n\n";
  for (std::size_t n = 0; n < db.lemmas.size(); ++n) {
    const Lemma& l = db.lemmas[n];
    const std::string id = "wnid:e" + std::to_string(n);
    out += id + " a ontolex:LexicalEntry ;\n    ontolex:canonicalForm " + id + "-form ;\n    ontolex:sense ";
    for (std::size_t k = 0; k < l.offsets.size(); ++k) {
      out += (k ? ", " : "") + id + "-s" + std::to_string(k);
    }
    out += " ;\n    wn:partOfSpeech wn:" + turtlePart(l.pos) + " .\n\n";
    out += id + "-form a ontolex:Form ;\n    ontolex:writtenRep " + turtleLiteral(l.lemma) + " .\n\n";
    for (std::size_t k = 0; k < l.offsets.size(); ++k) {
      out += id + "-s" + std::to_string(k) + " a ontolex:LexicalSense ;\n    ontolex:isLexicalizedSenseOf wnid:" +
             synsetID(l.pos, l.offsets[k]) + " .\n\n";
    }
  }
  for (const Synset& s : db.synsets) {
    out += "wnid:" + synsetID(s.pos, s.offset) + " a ontolex:LexicalConcept ;\n";
    for (const std::string& d : s.definitions) {
      out += "    wn:definition [\n        rdf:value " + turtleLiteral(d) + "\n    ] ;\n";
    }
    for (const std::string& e : s.examples) {
      out += "    wn:example [\n        rdf:value " + turtleLiteral(e) + "\n    ] ;\n";
    }
    out += "    wn:partOfSpeech wn:" + turtlePart(s.pos) + " .\n\n";
  }
  return out;
}

// The lexicographer files, by number, as WordNet 3.0 names them.
inline const char* lexFileName(int n) {
  static const char* const kNames[] = {
      "adj.all",           "adj.pert",          "adv.all",          "noun.tops",        "noun.act",
      "noun.animal",       "noun.artifact",     "noun.attribute",   "noun.body",        "noun.cognition",
      "noun.communication", "noun.event",       "noun.feeling",     "noun.food",        "noun.group",
      "noun.location",     "noun.motive",       "noun.object",      "noun.person",      "noun.phenomenon",
      "noun.plant",        "noun.possession",   "noun.process",     "noun.quantity",    "noun.relation",
      "noun.shape",        "noun.state",        "noun.substance",   "noun.time",        "verb.body",
      "verb.change",       "verb.cognition",    "verb.communication", "verb.competition", "verb.consumption",
      "verb.contact",      "verb.creation",     "verb.emotion",     "verb.motion",      "verb.perception",
      "verb.possession",   "verb.social",       "verb.stative",     "verb.weather",     "adj.ppl"};
  return n >= 0 && n < 45 ? kNames[n] : "noun.tops";
}

// The JSON export: member name → file text.
inline std::map<std::string, std::string> toJson(const Database& db) {
  std::map<std::string, nlohmann::json> files;
  for (const Synset& s : db.synsets) {
    nlohmann::json synset = {{"definition", s.definitions}, {"partOfSpeech", s.pos}, {"members", nlohmann::json::array()}};
    if (!s.examples.empty()) {
      nlohmann::json examples = nlohmann::json::array();
      // The export writes plain strings and, for attributed examples, objects with "text".
      for (std::size_t i = 0; i < s.examples.size(); ++i) {
        if (i % 2 == 0) {
          examples.push_back(s.examples[i]);
        } else {
          examples.push_back({{"text", s.examples[i]}, {"source", "test"}});
        }
      }
      synset["example"] = examples;
    }
    files[std::string(lexFileName(s.lexFile)) + ".json"][s.offset + "-" + s.pos] = synset;
  }
  for (const Lemma& l : db.lemmas) {
    const char c = l.lemma.empty() ? '0' : l.lemma[0];
    const std::string file = std::string("entries-") + (c >= 'a' && c <= 'z' ? std::string(1, c) : "0") + ".json";
    nlohmann::json entry = nlohmann::json::object();
    nlohmann::json senses = nlohmann::json::array();
    for (std::size_t k = 0; k < l.offsets.size(); ++k) {
      senses.push_back({{"id", "s" + std::to_string(k)}, {"synset", l.offsets[k] + "-" + l.pos}});
    }
    entry["sense"] = senses;
    if (!l.forms.empty()) entry["form"] = l.forms;
    files[file][l.lemma][l.pos] = entry;
  }
  std::map<std::string, std::string> out;
  for (const auto& [name, json] : files) out[name] = json.dump();
  return out;
}

}  // namespace tarnwick::testing::wordnet_export
