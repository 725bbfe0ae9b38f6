// The article sound player over Qt Multimedia: a WAV from memory plays to its end; missing
// data, bytes that are no sound and a missing audio output each fail once, with their message.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <cstdint>
#include <vector>

#include "qt_test_support.h"
#include "ui/article/sound/article_audio_playback.h"
#include "ui/article/sound/audio_failure_label.h"
#include "wav_fixture.h"

namespace tarnwick::ui {
namespace {

using reader::AudioFailure;

// Xvfb machines have no sound card: QMediaDevices lists no output, which the player reports as
// outputUnavailable. The GStreamer road itself still decodes to the end without one, so these
// cases claim an output.
TEST(ArticleAudioPlayback, WaveFromMemoryPlaysToItsEnd) {
  ArticleAudioPlayback audio;
  audio.setOutputProbe([] { return true; });
  QSignalSpy finished(&audio, &ArticleAudioPlayback::finished);
  std::vector<AudioFailure> failures;
  audio.setOnFailure([&](AudioFailure f) { failures.push_back(f); });
  const auto wav = testing::silentWav(0.2);
  ASSERT_TRUE(audio.play(std::span<const std::uint8_t>(wav)));
  EXPECT_TRUE(audio.isPlaying());
  ASSERT_TRUE(testing::waitFor([&] { return finished.count() > 0 || !failures.empty(); }));
  EXPECT_TRUE(failures.empty()) << audio.failureMessage().toStdString();
  EXPECT_EQ(finished.count(), 1);
  EXPECT_EQ(audio.state(), ArticleAudioPlayback::State(article::AudioPlaybackState::Idle{}));
}

TEST(ArticleAudioPlayback, EachFailureIsReportedOnceWithItsMessage) {
  ArticleAudioPlayback audio;
  AudioFailureLabel label(audio, QStringLiteral("de"));
  EXPECT_TRUE(label.isHidden());
  std::vector<AudioFailure> failures;
  audio.setOnFailure([&](AudioFailure f) { failures.push_back(f); });

  EXPECT_FALSE(audio.play(std::nullopt));
  EXPECT_EQ(audio.failure(), AudioFailure::missingResource);
  EXPECT_EQ(audio.failureMessage().toStdString(),
            "The dictionary's audio file could not be found. Keep its companion resources beside the dictionary.");

  const std::vector<std::uint8_t> html{'<', 'h', 't', 'm', 'l', '>', 0, 0, 0, 0, 0, 0};
  EXPECT_FALSE(audio.play(std::span<const std::uint8_t>(html)));
  EXPECT_EQ(audio.failure(), AudioFailure::unsupportedAudio);

  // No sound device: a clean error at once, never a wait.
  audio.setOutputProbe([] { return false; });
  const auto wav = testing::silentWav(0.1);
  EXPECT_FALSE(audio.play(std::span<const std::uint8_t>(wav)));
  EXPECT_EQ(audio.failure(), AudioFailure::outputUnavailable);
  EXPECT_EQ(audio.failureMessage().toStdString(),
            "Audio playback could not start. Check the computer's audio output and try again.");
  // The pane's line shows it in the interface language until the next playback.
  EXPECT_FALSE(label.isHidden());
  EXPECT_EQ(label.text().toStdString(),
            "Die Wiedergabe konnte nicht starten. Prüfen Sie die Audioausgabe des Computers und versuchen Sie es erneut.");
  audio.stop();
  EXPECT_TRUE(label.isHidden());
  EXPECT_EQ(failures, (std::vector<AudioFailure>{AudioFailure::missingResource, AudioFailure::unsupportedAudio,
                                                 AudioFailure::outputUnavailable}));
}

TEST(ArticleAudioPlayback, DamagedWaveIsRefusedByTheDecoder) {
  ArticleAudioPlayback audio;
  audio.setOutputProbe([] { return true; });
  std::vector<AudioFailure> failures;
  audio.setOnFailure([&](AudioFailure f) { failures.push_back(f); });
  auto wav = testing::silentWav(0.1);
  for (std::size_t i = 12; i < wav.size(); ++i) wav[i] = static_cast<std::uint8_t>(i * 7);
  QSignalSpy finished(&audio, &ArticleAudioPlayback::finished);
  audio.play(std::span<const std::uint8_t>(wav));
  ASSERT_TRUE(testing::waitFor([&] { return !failures.empty() || finished.count() > 0; }));
  EXPECT_EQ(failures, std::vector<AudioFailure>{AudioFailure::unsupportedAudio});
}

}  // namespace
}  // namespace tarnwick::ui
