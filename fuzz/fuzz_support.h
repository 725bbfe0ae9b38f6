// Shared by every fuzz target: the input written to files a reader opens, the split of one input
// into several files, a walk through a reader's public answers, and the rule for what may escape.
//
// A target calls `contained<ReaderError...>(fn)`: the reader's documented errors (its own types
// and base::Error) are swallowed; anything else escaping is a finding and aborts, so that both
// libFuzzer and the replay driver report it with the input that caused it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include <unistd.h>

#include "base/error.h"
#include "dict/html_text.h"

namespace tarnwick::fuzz {

using Input = std::string_view;

inline Input asInput(const std::uint8_t* data, std::size_t size) {
  return Input(reinterpret_cast<const char*>(data), size);
}

// A folder of this process's own, made once and removed at exit.
inline const std::filesystem::path& scratchFolder() {
  static const std::filesystem::path folder = [] {
    const char* base = std::getenv("TMPDIR");
    std::filesystem::path root = base && *base ? base : "/tmp";
    std::filesystem::path dir = root / ("tarnwick-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(scratchFolder(), ignored);
    });
    return dir;
  }();
  return folder;
}

// Writes `bytes` to `relative` inside the scratch folder (making parent folders) and returns
// the full path. The harness writes; readers only ever read.
inline std::filesystem::path writeFile(const std::filesystem::path& relative, Input bytes) {
  const std::filesystem::path path = scratchFolder() / relative;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "fuzz harness: cannot write %s\n", path.c_str());
    std::abort();
  }
  return path;
}

// The separator between the files of a multi-file input (StarDict .ifo/.idx/.dict, dictd
// .index/.dict, Apple Body.data/KeyText.data). make-seeds.sh joins files with it.
inline constexpr std::string_view kSplit = "\n#--tarnwick-fuzz-split--#\n";

// Exactly `parts` pieces: missing ones are empty, extra separators stay in the last piece.
inline std::vector<Input> split(Input input, std::size_t parts) {
  std::vector<Input> out;
  while (out.size() + 1 < parts) {
    const std::size_t at = input.find(kSplit);
    if (at == Input::npos) break;
    out.push_back(input.substr(0, at));
    input.remove_prefix(at + kSplit.size());
  }
  out.push_back(input);
  while (out.size() < parts) out.push_back(Input());
  return out;
}

// TARNWICK_FUZZ_VERBOSE=1 makes the targets say what each input gave (checking seeds).
inline bool verbose() {
  static const bool on = std::getenv("TARNWICK_FUZZ_VERBOSE") != nullptr;
  return on;
}

inline void refused(const std::exception& e) {
  if (verbose()) std::fprintf(stderr, "  refused: %s\n", e.what());
}

[[noreturn]] inline void finding(const char* what, const char* detail) {
  std::fprintf(stderr, "fuzz finding: %s escaped: %s\n", what, detail);
  std::fflush(stderr);
  std::abort();
}

namespace detail {
template <typename... Errors>
struct Contain;

template <>
struct Contain<> {
  static void run(const std::function<void()>& fn) {
    try {
      fn();
    } catch (const base::Error& e) {
      refused(e);  // a documented error: fine
    } catch (const std::exception& e) {
      finding(typeid(e).name(), e.what());
    } catch (...) {
      finding("an exception of unknown type", "");
    }
  }
};

template <typename First, typename... Rest>
struct Contain<First, Rest...> {
  static void run(const std::function<void()>& fn) {
    Contain<Rest...>::run([&] {
      try {
        fn();
      } catch (const First& e) {
        if constexpr (std::is_base_of_v<std::exception, First>) refused(e);  // the reader's own error: fine
      }
    });
  }
};
}  // namespace detail

// Runs `fn`, swallowing base::Error and each of `Errors`; anything else aborts.
template <typename... Errors>
void contained(const std::function<void()>& fn) {
  detail::Contain<Errors...>::run(fn);
}

// Opens a reader the way its callers do: T::open(path) where it exists, else the constructor.
template <typename T>
auto openReader(const std::filesystem::path& path) {
  if constexpr (requires { T::open(path); }) {
    return T::open(path);
  } else {
    return std::make_shared<const T>(path);
  }
}

// The plain text of an entry, whichever entry model the reader answers with.
template <typename Entry>
std::size_t touchEntry(const Entry& entry) {
  std::size_t n = entry.headwords.size();
  if constexpr (requires { entry.markup.plainText(); }) {
    n += entry.markup.plainText().size();
  } else if constexpr (requires { entry.markup.htmlForm(); }) {
    n += dict::HtmlText::plainText(entry.markup.htmlForm()).size();
  }
  return n;
}

// Looks up, completes and enumerates through a reader's public answers, a bounded number of
// times, so that one input costs little even when it declares a million headwords.
template <typename Source>
std::size_t exercise(const Source& source) {
  std::size_t sink = source.title().size();
  sink += static_cast<std::size_t>(source.headwordCount());
  if (auto pair = source.languagePair()) sink += 1;
  if (auto icon = source.embeddedIconData()) sink += icon->size();

  std::vector<std::string> words;
  if constexpr (requires { source.forEachHeadword([](std::string_view) {}); }) {
    source.forEachHeadword([&](std::string_view word) {
      if (words.size() < 64) words.emplace_back(word);
    });
  }
  {
    const std::vector<std::string> all = source.allHeadwords();
    for (std::size_t i = 0; i < all.size() && i < 64; ++i) words.push_back(all[i]);
    sink += all.size();
  }
  words.insert(words.end(), {"a", "A", "the", "\xC3\xA9", "x\xCC\x81", ""});
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());

  for (const std::string& word : words) {
    for (const auto& entry : source.lookupExact(word)) sink += touchEntry(entry);
    if (!word.empty()) {
      const std::string prefix = word.substr(0, 1);
      for (const std::string& completion : source.prefixMatching(prefix, 8)) sink += completion.size();
      sink += source.prefixMatching(word, 1).size();
    }
  }
  if constexpr (requires { source.forEachIndexEntry([](auto&&) {}); }) {
    std::size_t visited = 0;
    source.forEachIndexEntry([&](auto&& entry) {
      if (++visited <= 256) sink += entry.body.size() + entry.headwords.size();
    });
  } else if constexpr (requires { source.indexEntries(); }) {
    for (const auto& entry : source.indexEntries()) sink += entry.body.size();
  }
  if constexpr (requires { source.resourceForPath(std::string_view()); }) {
    for (std::string_view path : {"a.png", "/a.png", "img one.png", "../x", "sound.wav"}) {
      if (auto resource = source.resourceForPath(path)) sink += resource->data.size();
    }
  }
  if (verbose()) {
    std::fprintf(stderr, "  opened: %zu headwords, %zu words tried\n", static_cast<std::size_t>(source.headwordCount()),
                 words.size());
  }
  return sink;
}

}  // namespace tarnwick::fuzz
