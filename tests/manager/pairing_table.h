// The table of changes to a dictionary's index and data that the pairing rule judges
// (formats/common/data_fit.h), run through the manager for one layout's versions: each change
// made while the library runs and while it is closed, with the article text of a word only in
// version 1, one only in version 2 and one in both checked after each step — and at every look
// between steps, no word showing another word's text.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "manager/dictionary_manager.h"
#include "manager_fixtures.h"
#include "temp_dir.h"

namespace tarnwick::testing::pairing {

namespace fs = std::filesystem;

// The files of one version of the dictionary, as a variant of version 1 or 2.
enum class Variant {
  v1,
  v2,              // new offsets, words added and removed, an unindexed article at the end
  v2WithoutTail,   // as v2, the data ending with its last article
  v1Recompressed,  // v1 with its data in the other compression (.dict for .dict.dz, and back)
  v1TailEdited,    // v1 with the unindexed article after its last one edited
  v1Reordered,     // v1's articles in reverse order: the same length, other offsets (data only)
  v1WithSynonyms,  // v1 with one more word in its index (or synonyms file) at an existing article
};

struct Layout {
  std::string name;
  std::string opened;                   // the file the library opens
  std::vector<std::string> indexFiles;  // every file but the data, in the order a tool writes them
  // Writes every file of `variant` into `dir` (empty).
  std::function<void(const fs::path& dir, Variant variant)> write;
  std::string onlyV1, onlyV2, both;  // headwords
  // Whether `text` is the article of `word` in version `version` (1 or 2).
  std::function<bool(const std::string& text, const std::string& word, int version)> isArticle;
  // Whether `text` is the article of `word` in some version (never another word's).
  std::function<bool(const std::string& text, const std::string& word)> isOwn;
};

// What a step leaves the dictionary showing: version 1, version 2, or nothing but why not.
enum class Shows { v1 = 1, v2 = 2, refused = 0 };

struct Files {
  const Layout& layout;
  fs::path dir;
  fs::path scratch;  // where each variant is written once, for every row
  std::map<Variant, fs::path>& staged;
  // Between two parts of a change: three seconds on the manager's clock while the library runs
  // (looked up meanwhile), nothing while it is closed.
  std::function<void()> later;

  const fs::path& staging(Variant variant) {
    auto found = staged.find(variant);
    if (found != staged.end()) return found->second;
    const fs::path at = scratch / ("v" + std::to_string(static_cast<int>(variant)));
    fs::create_directories(at);
    layout.write(at, variant);
    return staged.emplace(variant, at).first->second;
  }
};

// A new copy renamed over the file (a package manager's or rsync's way).
inline void renameIn(const fs::path& from, const fs::path& to) {
  const fs::path temporary = to.parent_path() / (".in." + to.filename().string());
  fs::copy_file(from, temporary, fs::copy_options::overwrite_existing);
  fs::rename(temporary, to);
}

// The data file of `variant` put in place of the dictionary's (by whatever name it has there).
inline void copyData(Files& f, Variant variant) {
  const fs::path& from = f.staging(variant);
  for (const char* name : {".dict", ".dict.dz"}) {
    const fs::path source = from / (fs::path(f.layout.opened).stem().string() + name);
    if (!fs::exists(source)) continue;
    renameIn(source, f.dir / source.filename());
    for (const char* other : {".dict", ".dict.dz"}) {
      const fs::path old = f.dir / (fs::path(f.layout.opened).stem().string() + other);
      if (other != std::string(name)) fs::remove(old);
    }
  }
}

inline void copyIndex(Files& f, Variant variant) {
  const fs::path& from = f.staging(variant);
  for (const auto& file : f.layout.indexFiles) renameIn(from / file, f.dir / file);
}

inline std::vector<fs::path> ownFiles(const Files& f) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(f.dir)) files.push_back(entry.path());
  return files;
}

struct Step {
  std::function<void(Files&)> apply;
  Shows shows;
};

struct Row {
  const char* name;
  std::vector<Step> steps;
};

inline std::vector<Row> rows() {
  const auto whole = [](Variant v) {
    return [v](Files& f) {
      copyData(f, v);
      copyIndex(f, v);
    };
  };
  const auto dataThenIndex = [](Variant v) {
    return [v](Files& f) {
      copyData(f, v);
      f.later();
      copyIndex(f, v);
    };
  };
  const auto indexThenData = [](Variant v) {
    return [v](Files& f) {
      copyIndex(f, v);
      f.later();
      copyData(f, v);
    };
  };
  return {
      {"identical copies renamed in",
       {{[](Files& f) {
           for (const auto& file : ownFiles(f)) {
             const fs::path copy = f.dir.parent_path() / "copy";
             fs::copy_file(file, copy, fs::copy_options::overwrite_existing);
             fs::rename(copy, file);
           }
         },
         Shows::v1}}},
      {"chmod",
       {{[](Files& f) {
           for (const auto& file : ownFiles(f)) fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
         },
         Shows::v1}}},
      {"touch",
       {{[](Files& f) {
           for (const auto& file : ownFiles(f)) fs::last_write_time(file, fs::last_write_time(file) + std::chrono::hours(1));
         },
         Shows::v1}}},
      {"data recompressed", {{[](Files& f) { copyData(f, Variant::v1Recompressed); }, Shows::v1}}},
      {"new version, all at once", {{whole(Variant::v2), Shows::v2}}},
      {"new version, data first, the index 3 s later", {{dataThenIndex(Variant::v2), Shows::v2}}},
      {"new version, index first, the data 3 s later", {{indexThenData(Variant::v2), Shows::v2}}},
      {"new version without a tail, all at once", {{whole(Variant::v2WithoutTail), Shows::v2}}},
      {"new version without a tail, data first, the index 3 s later", {{dataThenIndex(Variant::v2WithoutTail), Shows::v2}}},
      {"new version without a tail, index first, the data 3 s later", {{indexThenData(Variant::v2WithoutTail), Shows::v2}}},
      {"tail edited, the index unchanged", {{[](Files& f) { copyData(f, Variant::v1TailEdited); }, Shows::v1}}},
      {"synonyms added to the index alone", {{[](Files& f) { copyIndex(f, Variant::v1WithSynonyms); }, Shows::v1}}},
      {"data alone copied, then its index",
       {{[](Files& f) { copyData(f, Variant::v2); }, Shows::refused},
        {[](Files& f) { copyIndex(f, Variant::v2); }, Shows::v2}}},
      {"index alone copied, then its data",
       {{[](Files& f) { copyIndex(f, Variant::v2); }, Shows::refused},
        {[](Files& f) { copyData(f, Variant::v2); }, Shows::v2}}},
      {"same-length reordered data, then the data put back",
       {{[](Files& f) { copyData(f, Variant::v1Reordered); }, Shows::refused},
        {[](Files& f) { copyData(f, Variant::v1); }, Shows::v1}}},
      {"the old version restored", {{whole(Variant::v2), Shows::v2}, {whole(Variant::v1), Shows::v1}}},
  };
}

inline std::vector<dict::DictionaryEntry> lookUp(ManagerHarness& h, const std::string& word) {
  std::optional<std::vector<dict::DictionaryEntry>> found;
  h.manager->lookupExact(word, [&](std::vector<dict::DictionaryEntry> entries) { found = std::move(entries); });
  h.runUntil([&] { return found.has_value(); });
  return found.value_or(std::vector<dict::DictionaryEntry>{});
}

inline std::string describe(const std::vector<dict::DictionaryEntry>& entries) {
  std::string out;
  for (const auto& entry : entries) {
    if (const auto* gone = std::get_if<dict::EntryMarkup::Unavailable>(&entry.markup.body())) {
      out += "[unavailable: " + gone->reason + "] ";
    } else {
      out += "[" + entry.markup.plainText().substr(0, 120) + "] ";
    }
  }
  return out.empty() ? "<no entry>" : out;
}

// Whether every entry of every word is its own word's article or an unavailable one.
inline bool coherent(ManagerHarness& h, const Layout& layout) {
  for (const std::string& word : {layout.onlyV1, layout.onlyV2, layout.both}) {
    for (const auto& entry : lookUp(h, word)) {
      if (std::holds_alternative<dict::EntryMarkup::Unavailable>(entry.markup.body())) continue;
      if (!layout.isOwn(entry.markup.plainText(), word)) {
        ADD_FAILURE() << word << " shows another word's text: " << entry.markup.plainText().substr(0, 160);
        return false;
      }
    }
  }
  return true;
}

// Whether the three words show `shows` (refused: no text at all).
inline bool showing(ManagerHarness& h, const Layout& layout, Shows shows) {
  const auto text = [&](const std::string& word) -> std::optional<std::string> {
    const auto entries = lookUp(h, word);
    if (entries.size() != 1 || std::holds_alternative<dict::EntryMarkup::Unavailable>(entries.front().markup.body())) {
      return std::nullopt;
    }
    return entries.front().markup.plainText();
  };
  const auto none = [&](const std::string& word) { return lookUp(h, word).empty(); };
  const auto noText = [&](const std::string& word) {
    for (const auto& entry : lookUp(h, word)) {
      if (!std::holds_alternative<dict::EntryMarkup::Unavailable>(entry.markup.body())) return false;
    }
    return true;
  };
  switch (shows) {
    case Shows::v1: {
      const auto a = text(layout.onlyV1);
      const auto b = text(layout.both);
      return a && layout.isArticle(*a, layout.onlyV1, 1) && b && layout.isArticle(*b, layout.both, 1) && none(layout.onlyV2);
    }
    case Shows::v2: {
      const auto a = text(layout.onlyV2);
      const auto b = text(layout.both);
      return a && layout.isArticle(*a, layout.onlyV2, 2) && b && layout.isArticle(*b, layout.both, 2) && none(layout.onlyV1);
    }
    case Shows::refused: return noText(layout.onlyV1) && noText(layout.onlyV2) && noText(layout.both);
  }
  return false;
}

inline std::string shown(ManagerHarness& h, const Layout& layout) {
  return layout.onlyV1 + ": " + describe(lookUp(h, layout.onlyV1)) + " | " + layout.onlyV2 + ": " +
         describe(lookUp(h, layout.onlyV2)) + " | " + layout.both + ": " + describe(lookUp(h, layout.both));
}

// One session of the library on the storage under `root`, the dictionary registered as `record`.
struct Session {
  ManagerHarness h;
  Session(const fs::path& root, const library::RegisteredDictionaryRecord& record) {
    h.manager->setIndexStorage(root / "storage");
    h.store->real().upsert(record);
    h.restore();
  }
  // One settle step on the manager's clock, with the look-ups a reader makes.
  void step(const Layout& layout) {
    coherent(h, layout);
    h.executor.advance(h.manager->settleStep());
    h.executor.runUntil([] { return false; }, std::chrono::milliseconds(5));
  }
};

inline bool refusedWhileRunning(ManagerHarness& h, const dict::Uuid& id) {
  const auto reason = h.manager->filesChanging(id);
  return reason && reason->kind == manager::UnavailableKind::damaged &&
         reason->line.find(manager::kFilesChangingReason) == std::string::npos;
}

// Lets the running session settle after a step until it shows `shows`; false when it never does.
inline bool settlesTo(Session& s, const Layout& layout, const dict::Uuid& id, Shows shows) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool noticed = false;
  for (;;) {
    noticed = noticed || s.h.manager->filesChanging(id).has_value() || s.h.manager->find(id) == nullptr;
    const bool done = shows == Shows::refused
                          ? refusedWhileRunning(s.h, id)
                          : noticed && !s.h.manager->filesChanging(id) && s.h.manager->find(id) != nullptr &&
                                showing(s.h, layout, shows);
    if (done) return showing(s.h, layout, shows);
    if (std::chrono::steady_clock::now() > deadline) return false;
    s.step(layout);
  }
}

// Runs every row on `layout`, while the library runs and while it is closed.
inline void runTable(const Layout& layout) {
  TempDir staging;
  std::map<Variant, fs::path> staged;
  for (const bool running : {true, false}) {
    for (const Row& row : rows()) {
      SCOPED_TRACE(layout.name + ", " + row.name + (running ? ", while running" : ", at rest"));
      TempDir root;
      Files files{layout, root / "dict", staging.path(), staged, [] {}};
      fs::create_directories(files.dir);
      layout.write(files.dir, Variant::v1);
      const library::RegisteredDictionaryRecord record = recordFor(files.dir / layout.opened, 0);
      std::string lower = record.id;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      const dict::Uuid id = *dict::Uuid::parse(lower);
      auto session = std::make_unique<Session>(root.path(), record);
      ASSERT_NE(session->h.manager->find(id), nullptr);
      ASSERT_TRUE(showing(session->h, layout, Shows::v1)) << shown(session->h, layout);
      for (std::size_t n = 0; n < row.steps.size(); ++n) {
        SCOPED_TRACE("step " + std::to_string(n + 1));
        const Step& step = row.steps[n];
        // At rest the library is closed for the change, unless the step completes files a
        // start refused: that is seen while the library runs.
        const bool whileRunning = running || (n > 0 && row.steps[n - 1].shows == Shows::refused);
        if (!whileRunning) session.reset();
        Session* live = session.get();
        files.later = [&] {
          if (live == nullptr) return;
          for (int i = 0; i < 12; ++i) live->step(layout);
        };
        step.apply(files);
        if (!session) session = std::make_unique<Session>(root.path(), record);
        if (running) {
          ASSERT_TRUE(settlesTo(*session, layout, id, step.shows)) << shown(session->h, layout);
        } else if (step.shows == Shows::refused) {
          EXPECT_EQ(session->h.manager->find(id), nullptr);
          const auto reason = session->h.manager->loadFailureReason(record.id);
          ASSERT_TRUE(reason.has_value());
          EXPECT_NE(reason->line.find("does not belong with its index"), std::string::npos) << reason->line;
          EXPECT_TRUE(showing(session->h, layout, Shows::refused)) << shown(session->h, layout);
        } else if (whileRunning) {
          // Files a start refused, made whole while the library runs: loaded without a restart.
          const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
          while (session->h.manager->find(id) == nullptr && std::chrono::steady_clock::now() < deadline) session->step(layout);
          ASSERT_NE(session->h.manager->find(id), nullptr);
          EXPECT_TRUE(showing(session->h, layout, step.shows)) << shown(session->h, layout);
        } else {
          ASSERT_NE(session->h.manager->find(id), nullptr) << session->h.manager->loadFailureReason(record.id).value_or(manager::UnavailableReason{}).line;
          EXPECT_TRUE(showing(session->h, layout, step.shows)) << shown(session->h, layout);
        }
        EXPECT_TRUE(coherent(session->h, layout));
      }
    }
  }
}

}  // namespace tarnwick::testing::pairing
