/*
 * Builds a whole Sdict file in memory and then writes it out in one go. sdictFile starts from a
 * zeroed header and, just before appending each section, stores the buffer's current size in that
 * section's header field, so patch and append must stay paired. Records are compressed by
 * sdictCompress with one method for the whole file; a failing compressor ends the build with an
 * exception.
 */
#include "sdict_writer.h"

#include <bzlib.h>
#include <zlib.h>

#include <fstream>
#include <optional>
#include <stdexcept>

namespace tarnwick::testing {

namespace {

// Little-endian: 0x01020304 is stored as 04 03 02 01. It overwrites in place, so `out` must
// already hold at + 4 bytes.
void putU32(SdictBytes& out, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void appendU32(SdictBytes& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void appendU16(SdictBytes& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// A length-prefixed record.
void appendRecord(SdictBytes& out, const std::string& text, int method) {
  const SdictBytes payload = sdictCompress(text, method);
  appendU32(out, static_cast<std::uint32_t>(payload.size()));
  out.insert(out.end(), payload.begin(), payload.end());
}

}  // namespace

SdictBytes sdictCompress(const std::string& text, int method) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
  if (method == 0) return SdictBytes(data, data + text.size());
  if (method == 1) {
    // compress2 takes the capacity in `size` and returns the used length there. compressBound
    // covers the worst case, so incompressible text fits too.
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    SdictBytes out(size);
    if (compress2(out.data(), &size, data, static_cast<uLong>(text.size()), 9) != Z_OK) throw std::runtime_error("zlib");
    out.resize(size);
    return out;
  }
  // Room for bzip2's worst case, 1% plus 600 bytes: 1000 bytes of text get 1610. Any method other
  // than 0 and 1 comes here.
  unsigned int size = static_cast<unsigned int>(text.size() + text.size() / 100 + 600);
  SdictBytes out(size);
  if (BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &size, const_cast<char*>(text.data()),
                               static_cast<unsigned int>(text.size()), 9, 0, 0) != BZ_OK) {
    throw std::runtime_error("bzip2");
  }
  out.resize(size);
  return out;
}

SdictBytes sdictFile(const SdictContents& contents, std::optional<std::uint32_t> declaredWords) {
  // Only the low nibble picks the method; the whole byte still goes into the header, so 0x21
  // compresses with zlib.
  const int method = contents.compression & 0x0F;
  SdictBytes out(43, 0);
  out[0] = 's';
  out[1] = 'd';
  out[2] = 'c';
  out[3] = 't';
  for (std::size_t i = 0; i < 3 && i < contents.inputLanguage.size(); ++i) out[4 + i] = static_cast<std::uint8_t>(contents.inputLanguage[i]);
  for (std::size_t i = 0; i < 3 && i < contents.outputLanguage.size(); ++i) out[7 + i] = static_cast<std::uint8_t>(contents.outputLanguage[i]);
  out[10] = contents.compression;  // short index depth 0 in the high nibble when the caller leaves it
  // Only this header field takes the declared count; the index below still gets one record per
  // real word.
  putU32(out, 11, declaredWords.value_or(static_cast<std::uint32_t>(contents.words.size())));

  // Short index: 64 entries of depth 0 (a 4-byte pointer each), 256 bytes once decompressed,
  // kept in a 256-byte slot.
  putU32(out, 15, 64);
  putU32(out, 31, static_cast<std::uint32_t>(out.size()));
  SdictBytes shortIndex = sdictCompress(std::string(256, '\0'), method);
  shortIndex.resize(256, 0);
  out.insert(out.end(), shortIndex.begin(), shortIndex.end());

  putU32(out, 19, static_cast<std::uint32_t>(out.size()));
  appendRecord(out, contents.title, method);
  putU32(out, 23, static_cast<std::uint32_t>(out.size()));
  appendRecord(out, "GNU GPL", method);
  putU32(out, 27, static_cast<std::uint32_t>(out.size()));
  appendRecord(out, "1.0", method);

  // Articles first into their own buffer, to know their offsets.
  SdictBytes articles;
  std::vector<std::uint32_t> offsets;
  for (const auto& word : contents.words) {
    if (word.sharesArticleOf >= 0) {
      // Reusing the offset points both index records at the same bytes. at() throws unless the
      // index is that of an earlier word.
      offsets.push_back(offsets.at(static_cast<std::size_t>(word.sharesArticleOf)));
      continue;
    }
    offsets.push_back(static_cast<std::uint32_t>(articles.size()));
    appendRecord(articles, word.article, method);
  }

  putU32(out, 35, static_cast<std::uint32_t>(out.size()));
  for (std::size_t i = 0; i < contents.words.size(); ++i) {
    const std::string& headword = contents.words[i].headword;
    // The length counts the record's 8 fixed bytes as well: "apple" gives 13.
    appendU16(out, static_cast<std::uint16_t>(8 + headword.size()));
    appendU16(out, 0);
    // Relative to the start of the articles, which the header field at 39 holds.
    appendU32(out, offsets[i]);
    out.insert(out.end(), headword.begin(), headword.end());
  }
  out.insert(out.end(), 8, 0);  // the zero record after the last

  putU32(out, 39, static_cast<std::uint32_t>(out.size()));
  out.insert(out.end(), articles.begin(), articles.end());
  return out;
}

void writeSdict(const std::filesystem::path& path, const SdictContents& contents) {
  const SdictBytes bytes = sdictFile(contents);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace tarnwick::testing
