/*
 * Opens the dictionaries the article tests read, each on first request, and hands out pointers
 * that stay valid until the process ends. The accessors open through load(), which turns a thrown
 * exception into an empty optional, and callers see that as null. The outcome is cached in a
 * function-local static even when it is empty, so a failed open is not tried again. The generated
 * fixture and the index storage share one scratch directory.
 */
#include "article_fixtures.h"

#include <QBuffer>
#include <QImage>

#include <fstream>
#include <zlib.h>
#include <map>
#include <mutex>

#include "indexes/index_storage.h"
#include "run_tool.h"
#include "temp_dir.h"
#include "wav_fixture.h"

namespace tarnwick::testing {

namespace fs = std::filesystem;

namespace {

TempDir& scratch() {
  static TempDir dir;  // removed at exit; the dictionaries read from it are opened by then
  return dir;
}

std::optional<library::LoadResult> load(library::LoadFunction function, const fs::path& path) {
  library::LoadSpec load;
  load.id = dict::Uuid::random();
  load.url = path;
  load.openingSnapshots = false;
  try {
    return function(load, library::IndexStorage(scratch() / "storage"), {});
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// The start of a PNG that claims 40000 × 40000 pixels (6.4 GB decoded): the signature and a
// well-formed IHDR chunk, then nothing.
std::string hugePngHeader() {
  std::string png("\x89PNG\r\n\x1a\n", 8);
  const auto be32 = [](std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
  };
  std::string chunk = "IHDR";
  be32(chunk, 40000);
  be32(chunk, 40000);
  // The length is passed because the bytes contain NULs: built from the bare literal, the string
  // would stop after two bytes and the chunk would be too short.
  chunk += std::string("\x08\x06\x00\x00\x00", 5);  // 8-bit RGBA, no interlace
  // The length field counts only the data, 4 + 4 + 5 = 13 bytes, while the CRC below also covers
  // the four letters of the chunk type.
  be32(png, 13);
  png += chunk;
  be32(png, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(chunk.size()))));
  return png;
}

}  // namespace

// The loaded dictionaries live to the end of the process (never destroyed: their caches draw on
// the process-wide block store, which static destruction may end first).
const library::LoadResult* wordnetDsl() {
  static const auto* loaded = new std::optional<library::LoadResult>([] {
    std::error_code error;
    // With the error code, a missing directory yields an empty range instead of throwing, and the
    // lambda falls through to the empty optional.
    for (const auto& entry : fs::directory_iterator("/usr/share/goldendict-wordnet", error)) {
      if (entry.path().string().ends_with(".dsl.dz")) return load(library::FormatLoads::dsl, entry.path());
    }
    return std::optional<library::LoadResult>();
  }());
  return *loaded ? &**loaded : nullptr;
}

const library::LoadResult* dictdDictionary(const std::string& name) {
  static std::mutex mutex;
  static auto* loaded = new std::map<std::string, std::optional<library::LoadResult>>;
  std::lock_guard lock(mutex);
  // Map nodes do not move when later names are added, so pointers returned earlier stay valid. A
  // name without an index file keeps its empty optional, and later calls return null without
  // looking at the disk again.
  auto [it, fresh] = loaded->try_emplace(name);
  if (fresh) {
    const fs::path index = fs::path("/usr/share/dictd") / (name + ".index");
    if (fs::exists(index)) it->second = load(library::FormatLoads::dictd, index);
  }
  return it->second ? &*it->second : nullptr;
}

const library::LoadResult* fixtureDsl() {
  static const auto* loaded = new std::optional<library::LoadResult>([]() -> std::optional<library::LoadResult> {
    const fs::path folder = scratch() / "fixture";
    fs::create_directories(folder / "files");
    const auto wav = silentWav(0.3);
    // The temporary stream closes at the end of this statement, so the sound is fully written
    // before zip reads it.
    std::ofstream(folder / "files" / "meow.wav", std::ios::binary)
        .write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
    QImage picture(720, 200, QImage::Format_RGB32);
    picture.fill(QColor(0x3d, 0x7e, 0xc4));
    if (!picture.save(QString::fromStdString((folder / "files" / "wide.png").string()))) return std::nullopt;
    writeFile(folder / "files" / "huge.png", hugePngHeader());
    // -j drops the folder names, so the archive holds plain meow.wav, as the card's [s] tags spell
    // it. Nothing writes missing.png, so its tag names a file the archive lacks.
    const auto zipped = runTool({"zip", "-q", "-j", (folder / "cat.dsl.files.zip").string(),
                                 (folder / "files" / "meow.wav").string(), (folder / "files" / "wide.png").string(),
                                 (folder / "files" / "huge.png").string()});
    if (zipped.exitCode != 0) return std::nullopt;
    writeFile(folder / "cat.dsl",
              "#NAME \"Fixture\"\n#INDEX_LANGUAGE \"English\"\n#CONTENTS_LANGUAGE \"English\"\n\n"
              "cat\n"
              "\t[m1][b]cat[/b] [p]n.[/p] [t]kæt[/t] a small animal [s]meow.wav[/s]\n"
              "\t[m1][s]wide.png[/s]\n"
              "\t[m1][s]missing.png[/s]\n"
              "\t[m1][s]huge.png[/s]\n"
              "\t[m2][ex]see <<and/or>>, <<50%25>>, <<x y>>, <<C/C++>>, <<a%20b>>[/ex]\n"
              "\t[m2][c red]red text[/c] [i]italic[/i] [u]under[/u]\n");
    return load(library::FormatLoads::dsl, folder / "cat.dsl");
  }());
  return *loaded ? &**loaded : nullptr;
}

std::shared_ptr<const dict::DictionaryEntry> firstEntry(const library::LoadResult& dictionary, const std::string& word) {
  auto entries = dictionary.source->lookupExact(word);
  if (entries.empty()) return nullptr;
  return std::make_shared<const dict::DictionaryEntry>(std::move(entries.front()));
}

}  // namespace tarnwick::testing
