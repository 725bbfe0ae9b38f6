// Test data for the MDict suite: real articles from Debian's English-German FreeDict
// dictionary (package dict-freedict-eng-deu), read through its dictd index, and small helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "codec/data_store.h"
#include "mdict_writer.h"

namespace tarnwick::mdict::test {

// A base path without extension: openDictBase takes it as it stands, while freedictArticles adds
// ".index" to reach the index text.
inline const std::filesystem::path kFreedictBase = "/usr/share/dictd/freedict-eng-deu";

// Both strings are copies, since the line buffer is reused for the next index line and the article
// bytes belong to a local result.
struct SourceArticle {
  std::string headword;
  std::string text;
};

// dictd's base64 numbers.
inline std::optional<std::uint64_t> base64Number(std::string_view s) {
  // A digit's position here is its value, most significant digit first: "BA" gives (0 * 64 + 1) *
  // 64 + 0 = 64. An empty field gives 0, and a character outside the alphabet makes the whole
  // number absent.
  static const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::uint64_t value = 0;
  for (char c : s) {
    const auto d = digits.find(c);
    if (d == std::string::npos) return std::nullopt;
    value = value * 64 + d;
  }
  return value;
}

// Every `step`-th article of the FreeDict index (meta entries skipped), at most `count`;
// empty when the dictionary is not installed.
inline std::vector<SourceArticle> freedictArticles(std::size_t count, std::size_t step) {
  std::vector<SourceArticle> out;
  const auto store = codec::DictDataStore::openDictBase(kFreedictBase);
  std::FILE* index = std::fopen((kFreedictBase.string() + ".index").c_str(), "r");
  // Either half may be missing on its own, so an index that did open has to be closed before the
  // early return.
  if (!store || !index) {
    if (index) std::fclose(index);
    return out;
  }
  char line[4096];
  std::size_t n = 0;
  while (out.size() < count && std::fgets(line, sizeof line, index)) {
    // The line ending has to go first: it would otherwise stay in the length field, where
    // base64Number rejects it and the article is dropped.
    std::string_view l(line);
    while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.remove_suffix(1);
    const auto tab1 = l.find('\t');
    // Without a first tab, tab1 + 1 wraps round to 0 and this search just starts at the beginning;
    // the next line then rejects the result.
    const auto tab2 = l.find('\t', tab1 + 1);
    if (tab1 == std::string_view::npos || tab2 == std::string_view::npos) continue;
    const std::string_view headword = l.substr(0, tab1);
    if (headword.empty() || headword.starts_with("00")) continue;
    // Only lines that pass the checks above are counted, so with a step of 3 the articles 0, 3 and
    // 6 are taken. An article dropped further down has used its turn and no neighbour replaces it.
    // The step must not be 0.
    if (n++ % step != 0) continue;
    const auto offset = base64Number(l.substr(tab1 + 1, tab2 - tab1 - 1));
    const auto length = base64Number(l.substr(tab2 + 1));
    if (!offset || !length) continue;
    const auto bytes = store->bytes(static_cast<std::int64_t>(*offset), static_cast<std::int64_t>(*length));
    if (!bytes) continue;
    out.push_back(SourceArticle{std::string(headword), std::string(bytes->begin(), bytes->end())});
  }
  std::fclose(index);
  return out;
}

// A 1×1 PNG picture and a short WAV sound, as a resource file would hold them.
inline testing::mdict_writer::Bytes tinyPng() {
  return {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52,
          0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4,
          0x89, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0,
          0x1F, 0x00, 0x05, 0x00, 0x01, 0xFF, 0x89, 0x99, 0x3D, 0x1D, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45,
          0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
}

inline testing::mdict_writer::Bytes tinyWav() {
  testing::mdict_writer::Bytes out;
  const auto put = [&out](std::string_view s) { out.insert(out.end(), s.begin(), s.end()); };
  // Appends the low `w` bytes of a number, lowest first, as RIFF wants them: le(800, 4) gives 20
  // 03 00 00 in hex.
  const auto le = [&out](std::uint32_t v, int w) {
    for (int i = 0; i < w; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  const std::uint32_t samples = 800;
  put("RIFF");
  // The RIFF size counts what follows it: 4 bytes of "WAVE", 24 of format chunk, 8 of data header
  // and the samples, here 836.
  le(36 + samples, 4);
  put("WAVEfmt ");
  // The 16 bytes of format: PCM, one channel, 8000 samples and 8000 bytes a second, one byte a
  // frame, 8 bits a sample.
  le(16, 4);
  le(1, 2);
  le(1, 2);
  le(8000, 4);
  le(8000, 4);
  le(1, 2);
  le(8, 2);
  put("data");
  le(samples, 4);
  // Eight-bit WAV samples are unsigned around 128. The value switches between 88 and 168 every 8
  // samples, a square wave of 500 Hz that lasts a tenth of a second.
  for (std::uint32_t i = 0; i < samples; ++i) out.push_back(static_cast<std::uint8_t>(128 + ((i / 8) % 2 ? 40 : -40)));
  return out;
}

}  // namespace tarnwick::mdict::test
