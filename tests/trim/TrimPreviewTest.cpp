#include "support/TestAudio.h"
#include "trim/TrimFixtures.h"
#include "trim/TrimPreviewPlayer.h"

#include <QSignalSpy>

namespace tonewell {
namespace {

// The preview plays the selection and stops at its end: through the WAV output, what is heard
// is the source's seconds 2 to 6 (each second of the source a tone of its own), then silence,
// and "Player ends playing" is logged.
TEST(TrimPreviewTest, PlaysTheSelectionAndEndsAtTheEndKnob) {
    test::TrimFolders folders;
    constexpr AudioFormat format{44100, 2};
    std::vector<float> frames;
    for (int second = 0; second < 10; ++second) {
        const std::vector<float> tone = test::sine(format, 1, 200 + 100 * second, 0.5);
        frames.insert(frames.end(), tone.begin(), tone.end());
    }
    const QString source = folders.path(QStringLiteral("steps.wav"));
    test::writeWav(source, format, frames);
    const QString heard = folders.path(QStringLiteral("heard.wav"));

    test::LogCapture log;
    {
        TrimPreviewPlayer player(source, "wav:" + heard.toStdString());
        QSignalSpy ended(&player, &TrimPreviewPlayer::ended);
        QString error;
        ASSERT_TRUE(player.play(2, 6, &error)) << error.toStdString();
        ASSERT_TRUE(test::waitUntil([&] { return !ended.isEmpty(); }, 20000));
        EXPECT_FALSE(player.isPlaying());
        EXPECT_DOUBLE_EQ(player.position(), 6);
    }
    EXPECT_TRUE(log.messages(QStringLiteral("tonewell.trim")).contains(u"Player ends playing"));

    AudioFormat out;
    const std::vector<float> mono = test::channel(test::readAll(heard, &out), 2, 0);
    const auto rate = std::size_t(out.sampleRate);
    // Where the sound starts and ends.
    std::size_t first = 0;
    while (first < mono.size() && std::abs(mono[first]) < 0.01f)
        ++first;
    std::size_t last = mono.size();
    while (last > first && std::abs(mono[last - 1]) < 0.01f)
        --last;
    EXPECT_NEAR(double(last - first) / double(rate), 4.0, 0.05);
    for (int second = 0; second < 4; ++second) {
        const auto begin = mono.begin() + long(first + std::size_t(second) * rate + rate / 4);
        const std::vector<float> part(begin, begin + long(rate / 2));
        EXPECT_NEAR(test::toneFrequency(part, out.sampleRate), 400 + 100 * second, 5)
            << "second " << second;
    }
}

} // namespace
} // namespace tonewell
