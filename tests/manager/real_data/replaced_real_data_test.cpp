// The dictd and StarDict dictionaries the test command installs, each copied into a temporary
// folder and loaded, then changed the routine ways while it is loaded — a permission change, a
// new modification time, identical copies renamed in, a new version — each loaded again from its
// files and answering. (Debian's gcide holds an unindexed article after its last indexed one.)
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "installed.h"
#include "manager/dictionary_manager.h"
#include "manager_fixtures.h"
#include "temp_dir.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using testing::ManagerHarness;

// The word added by the new version: it shares the article of the dictionary's own word.
constexpr const char* kAddedWord = "tarnwickaddedword";

struct Installed {
  const char* package;
  const char* opened;  // the file the library opens (.index or .ifo)
  const char* word;    // a headword of it, as stored
};

const Installed kInstalled[] = {
    {"dict-devil", "/usr/share/dictd/devil.index", "liberty"},
    {"dict-elements", "/usr/share/dictd/elements.index", "neon"},
    {"dict-foldoc", "/usr/share/dictd/foldoc.index", "lefun"},
    {"dict-freedict-deu-eng", "/usr/share/dictd/freedict-deu-eng.index", "konkurrenzfähigkeit"},
    {"dict-freedict-eng-deu", "/usr/share/dictd/freedict-eng-deu.index", "layoffs"},
    {"dict-freedict-eng-hin", "/usr/share/dictd/freedict-eng-hin.index", "mahogany"},
    {"dict-gcide", "/usr/share/dictd/gcide.index", "Lifelike"},
    {"dict-jargon", "/usr/share/dictd/jargon.index", "leapfrog attack"},
    {"dict-vera", "/usr/share/dictd/vera.index", "lp"},
    {"dict-wn", "/usr/share/dictd/wn.index", "kettleful"},
    {"stardict-xmlittre", "/usr/share/stardict/dic/XMLittre.ifo", "IMPOLITIQUE"},
    {"stardict-czech", "/usr/share/stardict/dic/czech-cizi.ifo", "kostální"},
};

bool isStarDict(const fs::path& opened) { return opened.extension() == ".ifo"; }

std::string readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The dictionary's files: index (and information file), then the data file.
std::vector<fs::path> filesOf(const fs::path& opened) {
  fs::path base = opened;
  base.replace_extension();
  if (isStarDict(opened)) return {opened, base.string() + ".idx", base.string() + ".dict.dz"};
  return {opened, base.string() + ".dict.dz"};
}

fs::path dataFileOf(const fs::path& opened) { return filesOf(opened).back(); }

// A copy renamed over the file, as a package manager or rsync puts it in place.
void renameCopyOver(const fs::path& file, const std::string& bytes) {
  const fs::path temporary = file.parent_path() / (".in." + file.filename().string());
  writeBytes(temporary, bytes);
  fs::rename(temporary, file);
}

// The dictd index with one more line: kAddedWord at the article of `word`.
std::string dictdIndexWithAddedWord(const std::string& index, const std::string& word) {
  const std::size_t at = index.find("\n" + word + "\t");
  if (at == std::string::npos) return {};
  const std::size_t start = at + 1;
  const std::size_t end = index.find('\n', start);
  const std::string line = index.substr(start, end - start);
  std::string added = index;
  if (!added.empty() && added.back() != '\n') added += '\n';
  return added + kAddedWord + line.substr(word.size()) + "\n";
}

// The StarDict index with one more entry: kAddedWord at the article of `word`.
std::string starDictIndexWithAddedWord(const std::string& idx, const std::string& word) {
  for (std::size_t p = 0; p < idx.size();) {
    const std::size_t nul = idx.find('\0', p);
    if (nul == std::string::npos || nul + 9 > idx.size()) break;
    if (idx.compare(p, nul - p, word) == 0) return idx + kAddedWord + std::string(1, '\0') + idx.substr(nul + 1, 8);
    p = nul + 9;
  }
  return {};
}

// The information file with the counts of an index of `entries` entries and `bytes` bytes.
std::string infoWithCounts(const std::string& ifo, std::size_t entries, std::size_t bytes) {
  std::string out;
  std::size_t start = 0;
  while (start < ifo.size()) {
    std::size_t end = ifo.find('\n', start);
    if (end == std::string::npos) end = ifo.size();
    std::string line = ifo.substr(start, end - start);
    if (line.starts_with("wordcount=")) line = "wordcount=" + std::to_string(entries);
    if (line.starts_with("idxfilesize=")) line = "idxfilesize=" + std::to_string(bytes);
    out += line + "\n";
    start = end + 1;
  }
  return out;
}

std::size_t starDictEntries(const std::string& idx) {
  std::size_t count = 0;
  for (std::size_t p = 0; p < idx.size();) {
    const std::size_t nul = idx.find('\0', p);
    if (nul == std::string::npos || nul + 9 > idx.size()) break;
    ++count;
    p = nul + 9;
  }
  return count;
}

std::vector<dict::DictionaryEntry> lookUpIn(ManagerHarness& h, const std::string& word) {
  std::optional<std::vector<dict::DictionaryEntry>> found;
  h.manager->lookupExact(word, [&](std::vector<dict::DictionaryEntry> entries) { found = std::move(entries); });
  h.runUntil([&] { return found.has_value(); });
  return found.value_or(std::vector<dict::DictionaryEntry>{});
}

// An article of the dictionary's own text (not an unavailable entry).
bool answers(ManagerHarness& h, const std::string& word) {
  const auto entries = lookUpIn(h, word);
  return !entries.empty() && !std::holds_alternative<dict::EntryMarkup::Unavailable>(entries.front().markup.body()) &&
         !entries.front().markup.plainText().empty();
}

std::string shown(ManagerHarness& h, const std::string& word) {
  const auto entries = lookUpIn(h, word);
  if (entries.empty()) return "<nothing>";
  if (const auto* gone = std::get_if<dict::EntryMarkup::Unavailable>(&entries.front().markup.body())) {
    return "unavailable: " + gone->reason;
  }
  return entries.front().markup.plainText().substr(0, 80);
}

// Looks `word` up as a reader would (a look-up finds the change), then lets the manager's looks
// at the files come (on its virtual clock) until the dictionary answers from its files again;
// false when it never does.
bool loadedAgain(ManagerHarness& h, const dict::Uuid& id, const std::string& word) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool noticed = false;
  for (;;) {
    lookUpIn(h, word);
    noticed = noticed || h.manager->filesChanging(id).has_value();
    if (noticed && !h.manager->filesChanging(id) && h.manager->find(id) != nullptr && answers(h, word)) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    h.executor.advance(h.manager->settleStep());
    h.executor.runUntil([&] { return !h.manager->filesChanging(id); }, std::chrono::milliseconds(20));
  }
}

TEST(ReplacedRealDictionary, LoadsAgainAfterEveryRoutineChange) {
  struct Change {
    const char* name;
    // Makes the change to the dictionary opened as `opened` whose word is `word`.
    std::function<void(const fs::path& opened, const std::string& word)> apply;
  };
  const Change changes[] = {
      {"chmod of the index",
       [](const fs::path& opened, const std::string&) {
         fs::permissions(filesOf(opened)[isStarDict(opened) ? 1 : 0], fs::perms::owner_read | fs::perms::owner_write);
       }},
      {"touch of the data file",
       [](const fs::path& opened, const std::string&) {
         const fs::path data = dataFileOf(opened);
         fs::last_write_time(data, fs::last_write_time(data) + std::chrono::hours(1));
       }},
      {"identical copies renamed in, the data file first",
       [](const fs::path& opened, const std::string&) {
         const auto files = filesOf(opened);
         for (auto file = files.rbegin(); file != files.rend(); ++file) renameCopyOver(*file, readBytes(*file));
       }},
      {"a new version with one more word, the data file first",
       [](const fs::path& opened, const std::string& word) {
         renameCopyOver(dataFileOf(opened), readBytes(dataFileOf(opened)));
         if (isStarDict(opened)) {
           const fs::path idxPath = filesOf(opened)[1];
           const std::string idx = starDictIndexWithAddedWord(readBytes(idxPath), word);
           ASSERT_FALSE(idx.empty()) << word;
           renameCopyOver(idxPath, idx);
           renameCopyOver(opened, infoWithCounts(readBytes(opened), starDictEntries(idx), idx.size()));
         } else {
           const std::string index = dictdIndexWithAddedWord(readBytes(opened), word);
           ASSERT_FALSE(index.empty()) << word;
           renameCopyOver(opened, index);
         }
       }},
  };
  for (const Installed& installed : kInstalled) {
    SCOPED_TRACE(installed.package);
    const fs::path original = installed.opened;
    bool present = true;
    for (const auto& file : filesOf(original)) present = present && fs::exists(file);
    if (!present) TARNWICK_SKIP_OUTSIDE_CI(installed.package << " is not installed (" << original.string() << ")");

    testing::TempDir root;
    for (const auto& file : filesOf(original)) fs::copy_file(file, root / file.filename());
    for (const auto& file : filesOf(original)) fs::permissions(root / file.filename(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    const fs::path opened = root / original.filename();
    ManagerHarness h;
    ASSERT_EQ(h.loadFile(opened), nullptr);
    ASSERT_EQ(h.manager->dictionaries().size(), 1u);
    const dict::Uuid id = h.manager->dictionaries().front().id();
    ASSERT_TRUE(answers(h, installed.word)) << shown(h, installed.word);

    for (const Change& change : changes) {
      SCOPED_TRACE(change.name);
      change.apply(opened, installed.word);
      ASSERT_TRUE(loadedAgain(h, id, installed.word)) << shown(h, installed.word);
      ASSERT_EQ(h.manager->dictionaries().size(), 1u);
      EXPECT_EQ(h.manager->dictionaries().front().id(), id);
      EXPECT_TRUE(h.manager->unavailableRegistrations().empty());
    }
    EXPECT_TRUE(answers(h, kAddedWord)) << shown(h, kAddedWord);
  }
}

}  // namespace
}  // namespace tarnwick
