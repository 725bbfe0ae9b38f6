// Sound data of an article before it reaches the player: MP3 that some dictionaries keep inside
// a RIFF WAVE file is unwrapped, and only the containers the reader plays (RIFF WAVE, MP3, Ogg,
// FLAC) are handed to the decoder at all — a dictionary's sound file is hostile input, and the
// media framework's demuxers are a large surface. Pure functions.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace tarnwick::article {

enum class AudioContainer { unknown, wave, mp3, ogg, flac };

// The bytes to hand to the player: the "data" chunk alone when a RIFF WAVE file's format tag
// is 85 (MPEG layer 3), else the data unchanged (also for a malformed chunk walk).
std::span<const std::uint8_t> playableBytes(std::span<const std::uint8_t> data);

// The container the bytes start with (after playableBytes).
AudioContainer sniffAudioContainer(std::span<const std::uint8_t> data);

// "audio/wav", "audio/mpeg", "audio/ogg", "audio/flac"; empty for unknown.
std::string_view mimeType(AudioContainer container);

}  // namespace tarnwick::article
