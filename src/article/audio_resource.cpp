/*
 * Prepares sound bytes for a player by looking at their leading tags and, for RIFF WAVE, at the
 * chunk list. playableBytes comes first, since it may replace the wrapper by the stream inside it;
 * sniffAudioContainer then names what is left and mimeType maps that to a string. The returned
 * span is a view into the caller's bytes, which must outlive it.
 */
#include "article/audio_resource.h"

#include <cstring>

namespace tarnwick::article {

namespace {

std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

bool startsWith(std::span<const std::uint8_t> data, std::size_t offset, std::string_view tag) {
  return data.size() >= offset + tag.size() && std::memcmp(data.data() + offset, tag.data(), tag.size()) == 0;
}

}  // namespace

std::span<const std::uint8_t> playableBytes(std::span<const std::uint8_t> data) {
  const std::size_t length = data.size();
  if (length < 12 || !startsWith(data, 0, "RIFF") || !startsWith(data, 8, "WAVE")) return data;
  std::uint16_t formatTag = 0;
  bool haveData = false;
  std::size_t dataStart = 0, dataSize = 0;
  std::size_t offset = 12;
  // offset never exceeds length here, so the subtraction cannot wrap; eight bytes are needed for a
  // chunk's id and size.
  while (length - offset >= 8) {
    const std::uint32_t size = le32(data.data() + offset + 4);
    // Compared by subtraction, so a huge declared size cannot overflow a sum.
    if (size > length - (offset + 8)) return data;
    const std::uint8_t* id = data.data() + offset;
    if (std::memcmp(id, "fmt ", 4) == 0 && size >= 2) {
      formatTag = static_cast<std::uint16_t>(data[offset + 8] | (data[offset + 9] << 8));
    } else if (std::memcmp(id, "data", 4) == 0) {
      haveData = true;
      dataStart = offset + 8;
      dataSize = size;
    }
    offset += 8 + std::size_t(size);
    // Chunks are padded to even length: size 5 at offset 12 ends at 25, and the next chunk starts
    // at 26.
    if (size % 2 == 1) offset += 1;
    // A missing pad byte at the end of the file leaves offset at length + 1, which would wrap the
    // loop condition.
    if (offset > length) break;
  }
  // Decided after the walk, so the order of the two chunks does not matter.
  if (formatTag == 85 && haveData) return data.subspan(dataStart, dataSize);
  return data;
}

AudioContainer sniffAudioContainer(std::span<const std::uint8_t> data) {
  if (startsWith(data, 0, "RIFF") && startsWith(data, 8, "WAVE")) return AudioContainer::wave;
  if (startsWith(data, 0, "OggS")) return AudioContainer::ogg;
  if (startsWith(data, 0, "fLaC")) return AudioContainer::flac;
  if (startsWith(data, 0, "ID3")) return AudioContainer::mp3;
  // An MPEG audio frame header: 11 sync bits, a layer other than the reserved 00.
  if (data.size() >= 2 && data[0] == 0xFF && (data[1] & 0xE0) == 0xE0 && (data[1] & 0x06) != 0) {
    // FF FB passes, as FB & 06 is 02; FF F1 does not, as F1 & 06 is 0.
    return AudioContainer::mp3;
  }
  return AudioContainer::unknown;
}

std::string_view mimeType(AudioContainer container) {
  switch (container) {
    case AudioContainer::wave: return "audio/wav";
    case AudioContainer::mp3: return "audio/mpeg";
    case AudioContainer::ogg: return "audio/ogg";
    case AudioContainer::flac: return "audio/flac";
    case AudioContainer::unknown: return "";
  }
  return "";
}

}  // namespace tarnwick::article
