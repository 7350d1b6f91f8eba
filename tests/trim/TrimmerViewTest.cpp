#include "ui/TrimmerView.h"

#include <QSignalSpy>
#include <functional>
#include <gtest/gtest.h>

namespace tonewell {
namespace {

using Type = RingtoneTrimmerType;

struct Case {
    const char* name;
    double trackSeconds;
    double width;
    Type type;
    std::function<void(TrimmerView&)> act;
    double start;
    double end;
    bool resetVisible;
};

// The selection in seconds after laying out a track and acting on the view, at phone width
// (390 points: 270 of track area) unless given.
TEST(TrimmerViewTest, SelectionRules) {
    const auto none = [](TrimmerView&) {};
    const Case cases[] = {
        {"a ringtone of a 20 s track covers it", 20, 390, Type::ringtone, none, 0, 20, false},
        {"the end knob stops 4 s after the start", 20, 390, Type::ringtone,
         [](TrimmerView& v) { v.moveEndKnob(0); }, 0, 4, true},
        {"the start knob stops 4 s before the end", 20, 390, Type::ringtone,
         [](TrimmerView& v) { v.moveStartKnob(1000); }, 16, 20, true},
        {"a text tone is at most 8 s", 60, 390, Type::textTone,
         [](TrimmerView& v) { v.moveEndKnob(1000); }, 0, 8, false},
        {"custom spans a 10 minute track", 600, 390, Type::custom, none, 0, 600, false},
        {"a 3 s track is one clip of 3 s", 3, 390, Type::custom,
         [](TrimmerView& v) { v.moveEndKnob(0); }, 0, 3, false},
        {"scrolling moves the clip along the track", 200, 390, Type::ringtone,
         [](TrimmerView& v) { v.scrollTo(v.secondVersusPixelRatio() * 50); }, 50, 80, true},
        {"scrolling stops at the track's end", 200, 390, Type::ringtone,
         [](TrimmerView& v) { v.scrollTo(1e9); }, 170, 200, true},
        {"one-second buttons", 60, 390, Type::ringtone,
         [](TrimmerView& v) {
             v.startForward();
             v.startForward();
             v.endBack();
         },
         2, 29, true},
        {"a one-second button stops at the shortest clip", 60, 390, Type::textTone,
         [](TrimmerView& v) {
             for (int i = 0; i < 6; ++i)
                 v.endBack();
         },
         0, 4, true},
        {"a type change starts the selection again", 200, 390, Type::ringtone,
         [](TrimmerView& v) {
             v.scrollTo(300);
             v.moveStartKnob(200);
             v.setTrimmerType(Type::textTone);
         },
         0, 8, false},
        // 300 points, a ringtone of 200 s: the knobs stay 4 s apart after a type change, not
        // the 2.3 s that the track area over the track's length would give.
        {"the shortest clip stays 4 s after a type change", 200, 300, Type::custom,
         [](TrimmerView& v) {
             v.setTrimmerType(Type::ringtone);
             v.moveEndKnob(0);
         },
         0, 4, true},
        {"reset", 60, 390, Type::ringtone,
         [](TrimmerView& v) {
             v.scrollTo(100);
             v.endBack();
             v.resetSelection();
         },
         0, 30, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrimmerView view;
        view.setViewSize(c.width, 110);
        view.setTrimmerType(c.type);
        view.layout(c.trackSeconds);
        c.act(view);
        EXPECT_NEAR(view.startingDuration(), c.start, 1e-9);
        EXPECT_NEAR(view.endingDuration(), c.end, 1e-9);
        EXPECT_NEAR(view.croppedDuration(), c.end - c.start, 1e-9);
        EXPECT_EQ(view.isResetVisible(), c.resetVisible);
        EXPECT_GE(view.startKnobX(), view.marginCenterX());
        EXPECT_LE(view.endKnobX(), c.width - view.marginCenterX());
    }
}

// Layout: the track area shows exactly the longest clip, the waveform is the track at that
// scale, the labels switch to hours for a clip of an hour or more, and the view is never lower
// than 55 points.
TEST(TrimmerViewTest, LayoutAndLabels) {
    TrimmerView view;
    view.setViewSize(390, 20);
    EXPECT_EQ(view.viewHeight(), 55);
    view.layout(7200.9);
    EXPECT_EQ(view.totalSeconds(), 7200);
    EXPECT_DOUBLE_EQ(view.secondVersusPixelRatio(), 270.0 / 7200);
    EXPECT_DOUBLE_EQ(view.waveformWidth(), 270);
    EXPECT_TRUE(view.audioIsMoreThan20Min());
    EXPECT_EQ(view.startText(), u"0:00:00");
    EXPECT_EQ(view.endText(), u"2:00:00");

    view.setTrimmerType(Type::ringtone);
    EXPECT_DOUBLE_EQ(view.secondVersusPixelRatio(), 9);
    EXPECT_DOUBLE_EQ(view.waveformWidth(), 7200 * 9);
    view.scrollTo(9 * 3725);
    EXPECT_EQ(view.startText(), u"62:05");
    EXPECT_EQ(view.endText(), u"62:35");

    TrimmerView shortTrack;
    shortTrack.layout(600);
    EXPECT_FALSE(shortTrack.audioIsMoreThan20Min());
    shortTrack.setTrimmerType(Type::newMail);
    EXPECT_TRUE(shortTrack.audioIsMoreThan20Min());

    TrimmerView tooShort;
    tooShort.layout(0.8);
    EXPECT_FALSE(tooShort.isLaidOut());
}

// The sheet's six rows in order; a type it does not offer marks "Custom".
TEST(TrimmerViewTest, TypeSheetRows) {
    QStringList titles;
    for (const RingtoneTypeRow& row : ringtoneTypeRows())
        titles << row.title;
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Custom"), QStringLiteral("Ringtone"),
                                   QStringLiteral("Text Tone"), QStringLiteral("Sent Mail"),
                                   QStringLiteral("New Mail"), QStringLiteral("Reminder Alerts")}));
    const std::pair<Type, int> marks[] = {{Type::custom, 0},         {Type::ringtone, 1},
                                          {Type::sentMail, 3},       {Type::newVoiceMail, 0},
                                          {Type::calendarAlerts, 0}, {Type::airDrop, 0},
                                          {Type::reminderAlerts, 5}};
    for (const auto& [type, row] : marks)
        EXPECT_EQ(ringtoneTypeRow(type), row) << int(type);
}

// After the end moves the preview jumps to 2 s before it; after the start moves, to the start.
// The play indicator follows the preview between the knobs.
TEST(TrimmerViewTest, PreviewJumpsAndIndicator) {
    TrimmerView view;
    view.setTrimmerType(Type::ringtone);
    view.layout(100);
    QSignalSpy jumps(&view, &TrimmerView::previewJumpRequested);
    view.endBack();
    view.startForward();
    view.moveEndKnob(view.startKnobX() + 0.5);
    ASSERT_EQ(jumps.size(), 3);
    EXPECT_DOUBLE_EQ(jumps[0][0].toDouble(), 27);
    EXPECT_DOUBLE_EQ(jumps[1][0].toDouble(), 1);
    EXPECT_DOUBLE_EQ(jumps[2][0].toDouble(), 3);

    view.updatingSeekingSliderValue(4);
    EXPECT_DOUBLE_EQ(view.indicatorX(), view.startKnobX() + 3 * view.secondVersusPixelRatio());
    view.updatingSeekingSliderValue(50);
    EXPECT_DOUBLE_EQ(view.indicatorX(), view.endKnobX());
}

} // namespace
} // namespace tonewell
