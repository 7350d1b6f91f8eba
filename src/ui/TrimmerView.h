#pragma once

#include "trim/RingtoneTrimmerType.h"

#include <QObject>
#include <QSizeF>
#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>

namespace tonewell {

/// The trimmer's selection over a track's waveform, in points and seconds: two knobs inside the
/// track area (the view less `marginCenterX` on each side), which always shows exactly the
/// longest clip of the type; the waveform, `totalSeconds` × `secondVersusPixelRatio` points
/// wide, scrolls under them. Reports knob moves and the preview jumps they cause through its
/// signals. Main thread only.
class TrimmerView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the trimmer screen")
    Q_PROPERTY(bool laidOut READ isLaidOut NOTIFY changed)
    Q_PROPERTY(double totalSeconds READ totalSeconds NOTIFY changed)
    Q_PROPERTY(double startingDuration READ startingDuration NOTIFY changed)
    Q_PROPERTY(double endingDuration READ endingDuration NOTIFY changed)
    Q_PROPERTY(double croppedDuration READ croppedDuration NOTIFY changed)
    Q_PROPERTY(double maximumDurationForRingtone READ maximumDurationForRingtone NOTIFY changed)
    Q_PROPERTY(double minimumDurationForRingtone READ minimumDurationForRingtone NOTIFY changed)
    Q_PROPERTY(double secondVersusPixelRatio READ secondVersusPixelRatio NOTIFY changed)
    Q_PROPERTY(double marginCenterX READ marginCenterX CONSTANT)
    Q_PROPERTY(double viewWidth READ viewWidth NOTIFY changed)
    Q_PROPERTY(double viewHeight READ viewHeight NOTIFY changed)
    Q_PROPERTY(double waveformWidth READ waveformWidth NOTIFY changed)
    Q_PROPERTY(double scrollOffset READ scrollOffset NOTIFY changed)
    Q_PROPERTY(double startKnobX READ startKnobX NOTIFY changed)
    Q_PROPERTY(double endKnobX READ endKnobX NOTIFY changed)
    Q_PROPERTY(double indicatorX READ indicatorX NOTIFY changed)
    Q_PROPERTY(QString startText READ startText NOTIFY changed)
    Q_PROPERTY(QString endText READ endText NOTIFY changed)
    Q_PROPERTY(QString croppedText READ croppedText NOTIFY changed)
    Q_PROPERTY(int selectedTrimmerType READ selectedTrimmerTypeValue WRITE setTrimmerTypeValue
                   NOTIFY changed)
    Q_PROPERTY(bool audioIsMoreThan20Min READ audioIsMoreThan20Min NOTIFY changed)
    Q_PROPERTY(bool isAudioPlaying READ isAudioPlaying NOTIFY changed)
    Q_PROPERTY(bool resetVisible READ isResetVisible NOTIFY changed)
    /// Whether the last change of the knobs is to be animated (0.2 s).
    Q_PROPERTY(bool animated READ isAnimated NOTIFY changed)
public:
    static constexpr double kMarginCenterX = 60;
    static constexpr double kKnobExtraSpace = 8;
    static constexpr QSizeF kIndicatorsSize{44, 110};
    static constexpr double kMinimumHeight = 55;
    static constexpr double kMinimumClip = 4;
    static constexpr double kLongTrackSeconds = 1200;
    static constexpr double kHoursLayoutSeconds = 3600;
    /// How far before a moved end the preview starts.
    static constexpr double kPreviewBeforeEnd = 2;
    static constexpr double kAnimationSeconds = 0.2;

    explicit TrimmerView(QObject* parent = nullptr);

    /// The view's size in points; the height is never below 55. Keeps the selection's times.
    Q_INVOKABLE void setViewSize(double width, double height);
    /// Lays the view out for a track of `trackSeconds` (once its waveform is ready): the
    /// selection spans the longest clip from the track's start.
    Q_INVOKABLE void layout(double trackSeconds);

    /// A drag of a knob to `x` (view points), held inside the track area and at least the
    /// shortest clip from the other knob.
    Q_INVOKABLE void moveStartKnob(double x);
    Q_INVOKABLE void moveEndKnob(double x);
    /// Scrolls the waveform under the knobs (0 … waveformWidth − track area).
    Q_INVOKABLE void scrollTo(double offset);
    /// The one-second buttons.
    Q_INVOKABLE void startBack() { stepStart(-1); }
    Q_INVOKABLE void startForward() { stepStart(1); }
    Q_INVOKABLE void endBack() { stepEnd(-1); }
    Q_INVOKABLE void endForward() { stepEnd(1); }
    /// Selects `start` … `end` seconds as the knobs would (clamped by the same rules), keeping
    /// the times exactly as given.
    void selectSeconds(double start, double end);
    /// The selection back at the track's start, spanning the longest clip.
    void resetSelection();

    void setTrimmerType(RingtoneTrimmerType type);
    RingtoneTrimmerType selectedTrimmerType() const { return m_selectedType; }
    /// The preview's position moves the play indicator.
    Q_INVOKABLE void updatingSeekingSliderValue(double seconds);
    void setAudioPlaying(bool playing);

    bool isLaidOut() const { return m_laidOut; }
    double totalSeconds() const { return m_totalSeconds; }
    /// The track's length as given to layout(), in seconds.
    double trackSeconds() const { return m_trackSeconds; }
    double startingDuration() const { return m_startingDuration; }
    double endingDuration() const { return m_endingDuration; }
    double croppedDuration() const { return m_croppedDuration; }
    double startingDurationRatio() const;
    double endingDurationRatio() const;
    double maximumDurationForRingtone() const { return m_maximumDuration; }
    double minimumDurationForRingtone() const;
    double secondVersusPixelRatio() const { return m_secondVersusPixelRatio; }
    double playingIndicatorIntervalPerSecond() const { return m_secondVersusPixelRatio; }
    double marginCenterX() const { return kMarginCenterX; }
    double viewWidth() const { return m_width; }
    double viewHeight() const { return m_height; }
    double waveformWidth() const { return m_totalSeconds * m_secondVersusPixelRatio; }
    double scrollOffset() const { return m_scrollOffset; }
    double startKnobX() const { return m_startX; }
    double endKnobX() const { return m_endX; }
    double indicatorX() const;
    double previewPosition() const { return m_previewPosition; }
    QString startText() const { return timeText(m_startingDuration); }
    QString endText() const { return timeText(m_endingDuration); }
    QString croppedText() const { return timeText(m_croppedDuration); }
    /// "m:ss", or "h:mm:ss" when the longest clip is an hour or more.
    QString timeText(double seconds) const;
    int selectedTrimmerTypeValue() const { return int(m_selectedType); }
    void setTrimmerTypeValue(int type) { setTrimmerType(RingtoneTrimmerType(type)); }
    bool audioIsMoreThan20Min() const;
    bool isAudioPlaying() const { return m_audioPlaying; }
    bool shouldUpdateBottomSliderWithScrolling() const { return true; }
    bool isResetVisible() const;
    bool isAnimated() const { return m_animated; }

Q_SIGNALS:
    void changed();
    /// A knob moved: the selection's new start or end.
    void startMoved(double start);
    void endMoved(double end);
    /// Where the preview continues after a move or a scroll.
    void previewJumpRequested(double seconds);
    /// A one-second button moved a knob.
    void selectionFeedbackRequested();

private:
    double usableWidth() const;
    double minimumDistance() const;
    void applyType();
    void placeKnobs(double startX, double endX, bool animated);
    void updateTimes();
    void stepStart(int seconds);
    void stepEnd(int seconds);

    bool m_laidOut = false;
    double m_width = 390;
    double m_height = 110;
    double m_trackSeconds = 0;
    double m_totalSeconds = 0;
    double m_startingDuration = 0;
    double m_endingDuration = 0;
    double m_croppedDuration = 0;
    double m_maximumDuration = 30;
    double m_secondVersusPixelRatio = 20;
    double m_scrollOffset = 0;
    double m_startX = kMarginCenterX;
    double m_endX = kMarginCenterX;
    double m_previewPosition = 0;
    RingtoneTrimmerType m_selectedType = RingtoneTrimmerType::custom;
    RingtoneTrimmerType m_previousSelectedType = RingtoneTrimmerType::ringtone;
    bool m_audioPlaying = false;
    bool m_animated = false;
};

} // namespace tonewell
