/*
 * Builds small RIFF/WAVE files byte by byte and checks which bytes playableBytes hands on and
 * which container sniffAudioContainer names from the leading bytes. A second part drives
 * AudioPlaybackState, where the value returned by started ties a later finished call to one
 * playback.
 */
#include "article/audio_resource.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tarnwick::article {
namespace {

using Bytes = std::vector<std::uint8_t>;

void put32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// A claimed size replaces the true one and also leaves out the pad byte, so a test can write a
// header that disagrees with its body. Otherwise an odd body gets one zero after it that the size
// does not count.
void chunk(Bytes& b, const std::string& id, const Bytes& body, std::optional<std::uint32_t> claimed = {}) {
  b.insert(b.end(), id.begin(), id.end());
  put32(b, claimed.value_or(static_cast<std::uint32_t>(body.size())));
  b.insert(b.end(), body.begin(), body.end());
  if (body.size() % 2 == 1 && !claimed) b.push_back(0);
}
Bytes riff(const std::vector<std::pair<std::string, Bytes>>& chunks) {
  // The RIFF size field stays 0, so unwrapping must not depend on it.
  Bytes b{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
  for (const auto& [id, body] : chunks) chunk(b, id, body);
  return b;
}
Bytes play(const Bytes& data) {
  const auto out = playableBytes(data);
  return Bytes(out.begin(), out.end());
}

TEST(AudioResource, UnwrapsMp3InsideWaveOnly) {
  const Bytes mp3{0xFF, 0xFB, 0x90, 0x44, 0x00};
  const Bytes wrapped = riff({{"fmt ", {85, 0, 1, 0}}, {"junk", {1, 2, 3}}, {"data", mp3}});
  EXPECT_EQ(play(wrapped), mp3);  // the odd "junk" chunk is followed by one pad byte
  const Bytes pcm = riff({{"fmt ", {1, 0, 1, 0}}, {"data", {1, 2, 3, 4}}});
  EXPECT_EQ(play(pcm), pcm);
  // With its pad byte the one-byte body would read as 85, 0, so the file stays wrapped only if the
  // declared size of 1 is respected.
  const Bytes shortFmt = riff({{"fmt ", {85}}, {"data", mp3}});
  EXPECT_EQ(play(shortFmt), shortFmt);
  EXPECT_EQ(play(Bytes{'R', 'I', 'F', 'F'}), (Bytes{'R', 'I', 'F', 'F'}));
}

TEST(AudioResource, TruncatedChunkLeavesFileUnchanged) {
  Bytes b = riff({{"fmt ", {85, 0, 1, 0}}, {"data", {0xFF, 0xFB, 0, 0}}});
  // This body starts at offset 44, and 44 + 0xFFFFFFF0 wraps to 28 in 32 bits, so a bounds check
  // on a 32-bit sum would let it pass. The complete data chunk before it does not rescue the file.
  chunk(b, "list", {1, 2}, 0xFFFFFFF0u);
  EXPECT_EQ(play(b), b);
}

TEST(AudioResource, SniffsOnlyTheContainersThePlayerIsGiven) {
  EXPECT_EQ(sniffAudioContainer(riff({{"fmt ", {1, 0}}})), AudioContainer::wave);
  EXPECT_EQ(sniffAudioContainer(Bytes{'O', 'g', 'g', 'S', 0}), AudioContainer::ogg);
  EXPECT_EQ(sniffAudioContainer(Bytes{'f', 'L', 'a', 'C'}), AudioContainer::flac);
  EXPECT_EQ(sniffAudioContainer(Bytes{'I', 'D', '3', 4}), AudioContainer::mp3);
  EXPECT_EQ(sniffAudioContainer(Bytes{0xFF, 0xFB}), AudioContainer::mp3);
  EXPECT_EQ(sniffAudioContainer(Bytes{'<', 'h', 't', 'm', 'l'}), AudioContainer::unknown);
  EXPECT_EQ(sniffAudioContainer(Bytes{}), AudioContainer::unknown);
}

}  // namespace
}  // namespace tarnwick::article

#include "article/audio_playback_state.h"

namespace tarnwick::article {
namespace {

TEST(AudioPlaybackState, LateEndOfAnOlderPlaybackChangesNothing) {
  AudioPlaybackState state;
  std::vector<AudioFailure> failures;
  state.setOnFailure([&](AudioFailure f) { failures.push_back(f); });
  const auto first = state.started();
  const auto second = state.started();
  // The second start replaced the first, so this failure is dropped without a state change or a
  // callback.
  state.finished(first, false);
  EXPECT_EQ(state.state(), AudioPlaybackState::State(AudioPlaybackState::Playing{second}));
  EXPECT_TRUE(failures.empty());
  state.finished(second, false);
  EXPECT_EQ(state.state(), AudioPlaybackState::State(AudioPlaybackState::Failed{AudioFailure::unsupportedAudio}));
  state.finished(second, true);  // failed stays failed
  EXPECT_EQ(failures, std::vector<AudioFailure>{AudioFailure::unsupportedAudio});
  // A direct fail reports again even when the state is already failed, unlike finished.
  state.fail(AudioFailure::missingResource);
  EXPECT_EQ(failures.size(), 2u);
  const auto third = state.started();
  state.finished(third, true);
  EXPECT_EQ(state.state(), AudioPlaybackState::State(AudioPlaybackState::Idle{}));
  EXPECT_EQ(audioFailureMessage(AudioFailure::outputUnavailable, "en"),
            "Audio playback could not start. Check the computer's audio output and try again.");
}

}  // namespace
}  // namespace tarnwick::article
