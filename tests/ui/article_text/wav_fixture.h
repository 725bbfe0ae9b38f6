// A PCM WAVE file of silence, written from the format's description.
#pragma once

#include <cstdint>
#include <vector>

namespace tarnwick::testing {

inline std::vector<std::uint8_t> silentWav(double seconds, std::uint32_t rate = 8000) {
  const auto samples = static_cast<std::uint32_t>(seconds * rate);
  std::vector<std::uint8_t> out;
  out.reserve(44 + samples * 2);
  const auto put = [&](const char* tag) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(tag[i]));
  };
  const auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  const auto u16 = [&](std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  put("RIFF");
  u32(36 + samples * 2);
  put("WAVE");
  put("fmt ");
  u32(16);
  u16(1);         // PCM
  u16(1);         // mono
  u32(rate);
  u32(rate * 2);  // bytes per second
  u16(2);         // block align
  u16(16);        // bits per sample
  put("data");
  u32(samples * 2);
  out.resize(out.size() + samples * 2, 0);
  return out;
}

}  // namespace tarnwick::testing
