/*
 * Writes and reads the backup envelope and passes sections between it and the contributors. Export
 * and import each walk the contributors with a shared Run whose step() asks one, returns, and is
 * called again by that one's answer. Reading feeds nlohmann's parse events to an EnvelopeReader,
 * which keeps the envelope's plain members as a document and routes each known module to its
 * contributor's decoder. The decoders are finished only once the envelope has passed its checks,
 * and the decoded sections are what importRead() later hands back to the contributors.
 */
#include "backup/snapshot_aggregator.h"

#include <optional>
#include <utility>

#include "base/freed_memory.h"

namespace tarnwick::backup {

std::set<std::string> SnapshotContributor::defaultCategories(const std::string& locale) const {
  std::set<std::string> ids;
  for (const CategoryDescriptor& c : categories(locale)) {
    if (c.onByDefault) ids.insert(c.id);
  }
  return ids;
}

SnapshotAggregator::SnapshotAggregator(std::string generator,
                                       std::vector<std::shared_ptr<SnapshotContributor>> contributors,
                                       Localizer nothingImported)
    : generator_(std::move(generator)), contributors_(std::move(contributors)),
      nothingImported_(std::move(nothingImported)) {}

SelectionMap SnapshotAggregator::allSelections(const std::string& locale) const {
  SelectionMap all;
  for (const auto& c : contributors_) {
    // The entry is made even for a contributor without categories, so its key appears with an
    // empty set, which export and import treat as not chosen.
    auto& ids = all[c->snapshotKey()];
    for (const CategoryDescriptor& d : c->categories(locale)) ids.insert(d.id);
  }
  return all;
}

namespace {

// Returns a reference into `selections`, or to one shared empty set for a missing key, so the map
// must outlive the result. The callers pass the map their Run owns.
const std::set<std::string>& selectionOf(const SelectionMap& selections, const std::string& key) {
  static const std::set<std::string> none;
  const auto it = selections.find(key);
  return it == selections.end() ? none : it->second;
}

// The member `name` of the envelope when present and not null.
const nlohmann::json* envelopeMember(const nlohmann::json& envelope, const char* name) {
  const auto it = envelope.find(name);
  return it == envelope.end() || it->is_null() ? nullptr : &*it;
}

}  // namespace

void SnapshotAggregator::exportFile(const SelectionMap& selections,
                                    std::function<void(std::optional<std::string>)> done,
                                    std::function<Time()> now) {
  // The state lives on the heap because a contributor may answer after exportFile() has returned.
  // Each continuation holds the shared pointer, and the Run has its own copies of the list and the
  // selections, so nothing in it refers back to the aggregator.
  struct Run {
    std::vector<std::shared_ptr<SnapshotContributor>> contributors;
    SelectionMap selections;
    std::string generator;
    nlohmann::json modules = nlohmann::json::object();
    std::function<void(std::optional<std::string>)> done;
    std::function<Time()> now;
    std::size_t next = 0;

    static void step(const std::shared_ptr<Run>& run) {
      while (run->next < run->contributors.size()) {
        // `next` moves on before the contributor is called, since its answer may come during the
        // call and re-enter step(). With contributors A, B and C and nothing chosen for B, A's
        // answer calls step() with `next` at 1, which passes over B and asks C.
        const auto contributor = run->contributors[run->next++];
        const std::string key = contributor->snapshotKey();
        const auto& chosen = selectionOf(run->selections, key);
        if (chosen.empty()) continue;
        contributor->exportSection(chosen, [run, key](std::string bytes) {
          // Text that does not parse, or parses to a bare value such as 3, leaves the module out
          // of the file; the export goes on with the next contributor.
          if (auto parsed = parseBounded(bytes); parsed && (parsed->is_object() || parsed->is_array())) {
            run->modules[key] = std::move(*parsed);
          }
          step(run);
        });
        return;
      }
      nlohmann::json file = nlohmann::json::object();
      file["exportedAt"] = formatDate(run->now());
      file["generator"] = run->generator;
      file["modules"] = std::move(run->modules);
      file["schemaVersion"] = kCurrentSchemaVersion;
      auto text = writePretty(file);
      if (text && text->empty()) text.reset();
      run->done(std::move(text));
    }
  };
  auto run = std::make_shared<Run>();
  run->contributors = contributors_;
  run->selections = selections;
  run->generator = generator_;
  run->done = std::move(done);
  run->now = std::move(now);
  Run::step(run);
}

namespace {

using nlohmann::json;
using DomBuilder = nlohmann::detail::json_sax_dom_parser<json>;

// The document of a value built from its events; a section's is decoded in finish() by its
// contributor's decodeSection (an envelope member's is taken as it is).
class DocumentDecoder final : public SectionDecoder {
 public:
  explicit DocumentDecoder(const SnapshotContributor* contributor = nullptr) : contributor_(contributor) {}
  void null() override { builder_.null(); }
  void boolean(bool value) override { builder_.boolean(value); }
  void number_integer(std::int64_t value) override { builder_.number_integer(value); }
  void number_unsigned(std::uint64_t value) override { builder_.number_unsigned(value); }
  void number_float(double value) override { builder_.number_float(value, {}); }
  void string(std::string& value) override { builder_.string(value); }
  // A stream of events does not tell an object's length beforehand; nlohmann reads the largest
  // size_t as "size unknown" and skips its length check.
  void start_object() override { builder_.start_object(static_cast<std::size_t>(-1)); }
  void key(std::string& value) override { builder_.key(value); }
  void end_object() override { builder_.end_object(); }
  void start_array() override { builder_.start_array(static_cast<std::size_t>(-1)); }
  void end_array() override { builder_.end_array(); }
  SectionRead finish() override {
    // An envelope member has no contributor to decode it; its document is fetched with take()
    // instead.
    if (contributor_ == nullptr) return ImportError{Unreadable{}};
    return contributor_->decodeSection(document_);
  }
  json take() { return std::move(document_); }

 private:
  const SnapshotContributor* contributor_;
  json document_;
  // Declared after document_, which it refers to and writes through. The decoder must therefore
  // stay where it was built, which is why it is handed around by unique_ptr.
  DomBuilder builder_{document_, false};
};

// nlohmann's SAX events of a whole file: the envelope's members other than "modules" as a
// document, each module's value to its contributor's decoder (one no contributor knows skipped),
// the last of repeated names winning as in a document.
class EnvelopeReader {
 public:
  explicit EnvelopeReader(const std::vector<std::shared_ptr<SnapshotContributor>>& contributors)
      : contributors_(contributors) {}

  bool null() { return scalar([](auto& sink) { sink.null(); }, true); }
  bool boolean(bool v) { return scalar([v](auto& sink) { sink.boolean(v); }); }
  bool number_integer(json::number_integer_t v) { return scalar([v](auto& sink) { sink.number_integer(v); }); }
  bool number_unsigned(json::number_unsigned_t v) { return scalar([v](auto& sink) { sink.number_unsigned(v); }); }
  bool number_float(json::number_float_t v, const std::string&) {
    return scalar([v](auto& sink) { sink.number_float(v); });
  }
  bool string(std::string& v) { return scalar([&v](auto& sink) { sink.string(v); }); }
  bool binary(json::binary_t&) { return false; }  // not in JSON text
  bool start_object(std::size_t) {
    // An object is structure in two places only: the file itself at depth 0 and the value of
    // "modules" at depth 1. Every other object belongs to a value and goes through open(). A
    // repeated "modules" starts again with no sections, so the later one replaces the earlier
    // whole and is not merged with it.
    if (target_ == Target::none && depth_ == 0) {
      object_ = true;
      depth_ = 1;
      return true;
    }
    if (target_ == Target::none && depth_ == 1 && topKey_ == "modules") {
      depth_ = 2;
      modulesPresent_ = true;
      modulesWrong_ = false;
      sections_.clear();
      return true;
    }
    return open([](auto& sink) { sink.start_object(); });
  }
  bool key(std::string& v) {
    if (target_ != Target::none) return forward([&v](auto& sink) { sink.key(v); });
    (depth_ == 1 ? topKey_ : moduleKey_) = v;
    return true;
  }
  bool end_object() {
    if (target_ != Target::none) return close([](auto& sink) { sink.end_object(); });
    // Outside a value the brace closes "modules" (2 to 1) or the file (1 to 0).
    --depth_;
    return true;
  }
  bool start_array(std::size_t) { return open([](auto& sink) { sink.start_array(); }); }
  bool end_array() { return close([](auto& sink) { sink.end_array(); }); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  bool isObject() const { return object_; }
  const json& envelope() const { return envelope_; }
  bool modulesPresent() const { return modulesPresent_; }
  bool modulesWrong() const { return modulesWrong_; }
  SectionDecoder* section(const std::string& key) const {
    const auto it = sections_.find(key);
    return it == sections_.end() ? nullptr : it->second.get();
  }

 private:
  enum class Target { none, member, section, skip };

  template <class Event>
  bool forward(Event&& event) {
    // Events of a skipped value are dropped here, but open() and close() still count its brackets,
    // which is how its end is found.
    if (target_ == Target::member) {
      event(*member_);
    } else if (target_ == Target::section) {
      event(*pending_);
    }
    return true;
  }

  // A value begins where the reader stands outside any: where it goes is decided here.
  void begin(bool null) {
    if (depth_ == 1 && topKey_ == "modules") {
      // "modules" that is no object: null counts as absent, anything else is unreadable.
      modulesPresent_ = false;
      // Both flags are set afresh each time, so "modules": 5 followed by a later "modules": {}
      // leaves the file readable.
      modulesWrong_ = !null;
      sections_.clear();
      target_ = Target::skip;
    } else if (depth_ == 1) {
      member_ = std::make_unique<DocumentDecoder>();
      target_ = Target::member;
    } else {
      sections_.erase(moduleKey_);  // null counts as absent; a repeated name replaces the earlier
      target_ = Target::skip;
      if (null) return;
      for (const auto& c : contributors_) {
        if (c->snapshotKey() != moduleKey_) continue;
        pending_ = c->sectionDecoder();
        // A contributor that gives no decoder has its section skipped, as if the file lacked it.
        target_ = pending_ ? Target::section : Target::skip;
        break;
      }
    }
  }
  void end() {
    if (target_ == Target::member) {
      envelope_[topKey_] = member_->take();
      member_.reset();
    } else if (target_ == Target::section) {
      // The decoder is only put aside here; finish() waits for readStream(), and a later module of
      // the same name may still replace it.
      sections_[moduleKey_] = std::move(pending_);
    }
    target_ = Target::none;
  }

  template <class Event>
  bool scalar(Event&& event, bool null = false) {
    // Within a value the event just passes through. Outside one, the scalar is a whole value by
    // itself, so it is begun and ended around this single event.
    if (target_ != Target::none) return forward(event);
    if (depth_ == 0) return false;  // a top-level value that is no object
    begin(null);
    forward(event);
    end();
    return true;
  }
  template <class Event>
  bool open(Event&& event) {
    if (target_ == Target::none) {
      if (depth_ == 0) return false;
      begin(false);
      valueDepth_ = 0;
    }
    ++valueDepth_;
    return forward(event);
  }
  template <class Event>
  bool close(Event&& event) {
    // The closing event must go out before end(), which takes the decoder away and clears the
    // target. For a section {"a":[1]} valueDepth_ runs 1, 2, 1, 0, and only the last brace ends
    // the value.
    forward(event);
    if (--valueDepth_ == 0) end();
    return true;
  }

  const std::vector<std::shared_ptr<SnapshotContributor>>& contributors_;
  bool object_ = false;
  int depth_ = 0;       // 1 in the envelope object, 2 in "modules"
  int valueDepth_ = 0;  // open objects and arrays of the value being read
  std::string topKey_;
  std::string moduleKey_;
  Target target_ = Target::none;
  json envelope_ = json::object();
  std::unique_ptr<DocumentDecoder> member_;
  std::unique_ptr<SectionDecoder> pending_;
  std::map<std::string, std::unique_ptr<SectionDecoder>> sections_;
  bool modulesPresent_ = false;
  bool modulesWrong_ = false;
};

}  // namespace

// The decoder keeps a plain pointer to this contributor, which must outlive it; during a read the
// aggregator's list keeps it alive.
std::unique_ptr<SectionDecoder> SnapshotContributor::sectionDecoder() const {
  return std::make_unique<DocumentDecoder>(this);
}

// The work sits in readStream() so that the EnvelopeReader and its leftover documents are
// destroyed before the freed memory is given back.
ImportResult<ReadBackup> SnapshotAggregator::read(std::string_view file) const {
  auto result = readStream(file);
  base::returnFreedMemory();  // the parse's transient pages
  return result;
}

ImportResult<ReadBackup> SnapshotAggregator::readStream(std::string_view file) const {
  // Both limits are tested before any parsing, size first, so an oversized file is not even
  // scanned for its depth.
  if (file.size() > kMaxBackupBytes || nestingDepth(file) > kMaxBackupDepth) return ImportError{Unreadable{}};
  EnvelopeReader reader(contributors_);
  bool parsed = false;
  // Malformed text comes back as false through parse_error(); the catch turns a json exception
  // thrown while an event is handled into the same refusal.
  try {
    parsed = json::sax_parse(file.begin(), file.end(), &reader);
  } catch (const json::exception&) {
    parsed = false;
  }
  if (!parsed || !reader.isObject()) return ImportError{Unreadable{}};
  const json* const parsedEnvelope = &reader.envelope();
  // The version is settled before any section is finished, so a file of a newer schema is reported
  // as such and not by an error from one of its sections. A missing or null version is accepted,
  // 1.0 is a float and unreadable, and 2 gives SchemaTooNew{2}.
  if (const auto* version = envelopeMember(*parsedEnvelope, "schemaVersion")) {
    if (!version->is_number_integer()) return ImportError{Unreadable{}};
    // An unsigned value beyond the signed range is newer than any schema too.
    if (version->is_number_unsigned() && version->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
      // Reading 9223372036854775808 as a signed number would make it negative, and it would then
      // pass as an old schema.
      return ImportError{SchemaTooNew{INT64_MAX}};
    }
    const auto number = version->get<std::int64_t>();
    if (number > kCurrentSchemaVersion) return ImportError{SchemaTooNew{number}};
  }
  for (const char* text : {"exportedAt", "generator"}) {
    if (const auto* member = envelopeMember(*parsedEnvelope, text); member && !member->is_string()) {
      return ImportError{Unreadable{}};
    }
  }
  ReadBackup backup;
  // Tested before modulesPresent(), which is false in this case too and would let the file through
  // as one that merely has no sections.
  if (reader.modulesWrong()) return ImportError{Unreadable{}};
  if (!reader.modulesPresent()) return backup;
  for (const auto& c : contributors_) {
    SectionDecoder* decoder = reader.section(c->snapshotKey());
    if (decoder == nullptr) continue;
    auto section = decoder->finish();
    // One section that fails refuses the whole file and drops those decoded before it. With
    // several bad sections, the order of the contributors decides which error is reported.
    if (auto* error = std::get_if<ImportError>(&section)) return *error;
    backup.emplace(c->snapshotKey(), std::move(std::get<0>(section)));
  }
  return backup;
}

SelectionMap SnapshotAggregator::available(const ReadBackup& backup) {
  SelectionMap offered;
  for (const auto& [key, section] : backup) {
    auto present = section->categories();
    if (!present.empty()) offered[key] = std::move(present);
  }
  return offered;
}

// The decoded sections are thrown away here, so a caller that goes on to import spares a second
// parse by keeping the result of read() instead.
ImportResult<SelectionMap> SnapshotAggregator::availableSelections(std::string_view file) const {
  auto backup = read(file);
  if (auto* error = std::get_if<ImportError>(&backup)) return *error;
  return available(std::get<0>(backup));
}

void SnapshotAggregator::importFile(std::string_view file, const SelectionMap& selections,
                                    const ImportOptions& options,
                                    std::function<void(ImportResult<std::string>)> done) {
  // The whole file is read during this call, so a refusal reaches `done` before importFile()
  // returns.
  auto backup = read(file);
  if (auto* error = std::get_if<ImportError>(&backup)) {
    done(*error);
    return;
  }
  importRead(std::move(std::get<0>(backup)), selections, options,
             [done = std::move(done)](std::string summary) { done(std::move(summary)); });
}

void SnapshotAggregator::importRead(ReadBackup backup, const SelectionMap& selections, const ImportOptions& options,
                                    std::function<void(std::string)> done) {
  // Takes over the decoded sections and copies the rest, so the import can finish after
  // importRead() has returned. The next contributor is asked only when the one before has given
  // its line.
  struct Run {
    std::vector<std::shared_ptr<SnapshotContributor>> contributors;
    ReadBackup sections;
    SelectionMap selections;
    ImportOptions options;
    Localizer nothingImported;
    std::vector<std::string> lines;
    std::function<void(std::string)> done;
    std::size_t next = 0;

    static void step(const std::shared_ptr<Run>& run) {
      while (run->next < run->contributors.size()) {
        const auto contributor = run->contributors[run->next++];
        const std::string key = contributor->snapshotKey();
        const auto& chosen = selectionOf(run->selections, key);
        if (chosen.empty()) continue;
        const auto section = run->sections.find(key);
        if (section == run->sections.end()) continue;
        contributor->importSection(section->second, chosen, run->options, [run, contributor](std::string line) {
          // This counts the aggregator's contributors, not the chosen ones: with two of them and
          // one chosen, the single line still carries its display name.
          if (run->contributors.size() == 1) {
            run->lines.push_back(std::move(line));
          } else {
            run->lines.push_back(contributor->displayName(run->options.locale) + ": " + line);
          }
          step(run);
        });
        return;
      }
      // Reached without a line when each contributor was passed over, either because nothing was
      // chosen for it or because the file held no section of its own.
      if (run->lines.empty()) {
        run->done(run->nothingImported(run->options.locale));
        return;
      }
      std::string summary;
      for (std::size_t i = 0; i < run->lines.size(); ++i) {
        if (i > 0) summary += '\n';
        summary += run->lines[i];
      }
      run->done(std::move(summary));
    }
  };
  auto run = std::make_shared<Run>();
  run->contributors = contributors_;
  run->sections = std::move(backup);
  run->selections = selections;
  run->options = options;
  run->nothingImported = nothingImported_;
  run->done = std::move(done);
  Run::step(run);
}

}  // namespace tarnwick::backup
