/*
 * Answers questions about dictionary files straight from the library layer, without opening a
 * reader or an index folder, and prints one JSON line per file. The three commands are independent
 * and keep no state. Detection carries on past a file it cannot place and reports that in its
 * status, while the other two take exactly one file and throw when it cannot be read.
 */
#include "library_commands.h"

#include <iostream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "library/candidate_probe.h"
#include "indexes/content_fingerprint.h"
#include "library/detection.h"
#include "indexes/index_storage.h"

namespace tarnwick::tools {
namespace {

using nlohmann::json;

void print(const json& line) { std::cout << line.dump() << '\n'; }

// A missing number is printed as null, so the field is there in every line.
json nullable(const std::optional<std::int64_t>& value) { return value ? json(*value) : json(nullptr); }

}  // namespace

int detectCommand(const std::vector<std::string>& args) {
  bool sniff = true;
  std::vector<std::string> files;
  // The files are collected first, so --no-sniff applies to all of them wherever it stands.
  for (const std::string& arg : args) {
    if (arg == "--no-sniff") {
      sniff = false;
    } else {
      files.push_back(arg);
    }
  }
  if (files.empty()) throw std::invalid_argument("detect needs at least one file");
  int status = 0;
  for (const std::string& file : files) {
    if (const auto format = library::DictionaryTypes::detect(file, sniff)) {
      print({{"file", file}, {"format", dict::rawValue(*format)}});
    } else {
      print({{"file", file}, {"error", "no format recognised (or not a regular file or bundle)"}});
      // Remembered while the loop goes on: one unknown file among three still gives three lines,
      // and status 1.
      status = 1;
    }
  }
  return status;
}

int fingerprintCommand(const std::vector<std::string>& args) {
  if (args.size() != 1) throw std::invalid_argument("fingerprint needs one file");
  const auto fingerprint = library::ContentFingerprint::compute(args[0]);
  if (!fingerprint) {
    throw std::runtime_error("cannot fingerprint " + args[0] + ": not a readable regular file or bundle");
  }
  print({{"file", args[0]}, {"fingerprint", *fingerprint}, {"index_key", *library::IndexKey::deriveForSourceAt(args[0])}});
  return 0;
}

int countCommand(const std::vector<std::string>& args) {
  if (args.size() != 1) throw std::invalid_argument("count needs one file");
  const auto format = library::DictionaryTypes::detect(args[0], true);
  const auto probe = library::CandidateProbe::probe(args[0], format);
  // Only a missing byte size means that the file is unusable; an unknown format or headword count
  // is printed as null.
  if (!probe.byteSize) {
    throw std::runtime_error("cannot probe " + args[0] + ": not a regular file or bundle");
  }
  print({{"file", args[0]},
         {"format", format ? json(dict::rawValue(*format)) : json(nullptr)},
         {"byte_size", nullable(probe.byteSize)},
         {"headword_count", nullable(probe.headwordCount)}});
  return 0;
}

}  // namespace tarnwick::tools
