#include "WindowFixture.h"
#include "platform/session/ScriptedAudioSession.h"

namespace tonewell {
namespace {

using test::WindowTest;

// The route goes to an AirPlay device: the player page names it under the artist, and hides the
// name again when sound comes back to the speakers.
TEST_F(WindowTest, ThePlayerPageNamesTheAirPlayDeviceSoundGoesTo) {
    auto* session = qobject_cast<ScriptedAudioSession*>(&app->audioSession());
    ASSERT_TRUE(session) << "the null output gets the scripted session";
    playTone(QStringLiteral("Tone.wav"));
    ASSERT_TRUE(test::waitUntil([&] { return item("playerPage")->isVisible(); }, 5000));
    QQuickItem* label = item("airPlayLabel");
    ASSERT_TRUE(label);
    EXPECT_FALSE(label->isVisible());

    const AudioPort speakers{AudioPortType::builtInSpeaker, QStringLiteral("Speakers"),
                             QStringLiteral("speakers")};
    const AudioPort airPlay{AudioPortType::airPlay, QStringLiteral("Living Room"),
                            QStringLiteral("raop_output.living")};
    session->setCurrentOutputs({speakers});
    session->changeRoute(RouteChangeReason::newDeviceAvailable, {airPlay});
    ASSERT_TRUE(test::waitUntil([&] { return label->isVisible(); }, 5000));
    EXPECT_EQ(label->property("text").toString(), QStringLiteral("Living Room"));
    grab(QStringLiteral("player-airplay-phone"));

    session->changeRoute(RouteChangeReason::oldDeviceUnavailable, {speakers});
    EXPECT_TRUE(test::waitUntil([&] { return !label->isVisible(); }, 5000));
}

} // namespace
} // namespace tonewell
