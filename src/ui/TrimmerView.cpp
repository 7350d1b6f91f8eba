/*
 * Keeps the trimmer's selection both as knob positions in points and as times in seconds. A
 * points-per-second ratio converts between them, set so the track area spans the type's longest
 * clip. layout() and a type change set that ratio and put the knobs at the area's edges. Drags,
 * steps and scrolls move points and derive seconds through updateTimes(), while selectSeconds()
 * goes the other way and keeps the given times exact. The selection methods do nothing until
 * layout() has seen at least one whole second.
 */
#include "ui/TrimmerView.h"

#include <algorithm>
#include <cmath>

namespace tonewell {

namespace {

/// Times computed from points carry rounding; a difference below this is none.
constexpr double kEpsilon = 1e-6;

} // namespace

TrimmerView::TrimmerView(QObject* parent)
    : QObject(parent) {
}

void TrimmerView::setViewSize(double width, double height) {
    // At least 121 points wide, so usableWidth() stays at least one point and the ratios built on
    // it stay finite and positive.
    m_width = std::max(width, 2 * kMarginCenterX + 1);
    m_height = std::max(height, kMinimumHeight);
    if (!m_laidOut) {
        Q_EMIT changed();
        return;
    }
    // A new width changes points per second, so re-selecting the same seconds moves the knobs and
    // scroll to match.
    m_secondVersusPixelRatio = usableWidth() / m_maximumDuration;
    selectSeconds(m_startingDuration, m_endingDuration);
}

void TrimmerView::layout(double trackSeconds) {
    m_trackSeconds = trackSeconds;
    // Only whole seconds count: a 0.9 s track gives 0 and stays unlaid, and a 61.5 s track gives
    // 61.
    m_totalSeconds = std::floor(std::max(trackSeconds, 0.0));
    m_laidOut = m_totalSeconds >= 1;
    if (!m_laidOut) {
        Q_EMIT changed();
        return;
    }
    // Marks the current type as applied, so a later setTrimmerType() with the same type does not
    // reset the selection.
    m_previousSelectedType = m_selectedType;
    applyType();
    m_animated = false;
    Q_EMIT changed();
}

double TrimmerView::usableWidth() const {
    return m_width - 2 * kMarginCenterX;
}

double TrimmerView::minimumDurationForRingtone() const {
    // Once laid out, the shortest clip is capped by the longest, so the knobs' minimum gap never
    // exceeds the track area.
    return m_laidOut ? std::min(kMinimumClip, m_maximumDuration) : kMinimumClip;
}

double TrimmerView::minimumDistance() const {
    return minimumDurationForRingtone() * m_secondVersusPixelRatio;
}

double TrimmerView::startingDurationRatio() const {
    return (m_startX - kMarginCenterX) / usableWidth();
}

double TrimmerView::endingDurationRatio() const {
    return (m_endX - kMarginCenterX) / usableWidth();
}

void TrimmerView::applyType() {
    m_maximumDuration = longestClip(m_selectedType, m_totalSeconds);
    m_secondVersusPixelRatio = usableWidth() / m_maximumDuration;
    m_scrollOffset = 0;
    placeKnobs(kMarginCenterX, m_width - kMarginCenterX, true);
}

void TrimmerView::placeKnobs(double startX, double endX, bool animated) {
    m_startX = startX;
    m_endX = endX;
    m_animated = animated;
    updateTimes();
}

void TrimmerView::updateTimes() {
    // The knobs' span in seconds, raised to the shortest clip when smaller; the end is start plus
    // this length, not taken from the end knob's point.
    const double length =
        std::max(m_maximumDuration * (endingDurationRatio() - startingDurationRatio()),
                 minimumDurationForRingtone());
    // With 10 points per second, scroll 100 and the start knob at 80, the start is (100 + 80 − 60)
    // / 10 = 12 s.
    m_startingDuration = (m_scrollOffset + m_startX - kMarginCenterX) / m_secondVersusPixelRatio;
    m_endingDuration = m_startingDuration + length;
    m_croppedDuration = length;
}

void TrimmerView::moveStartKnob(double x) {
    if (!m_laidOut)
        return;
    // Kept at or above the left edge so std::clamp never gets an inverted range.
    const double highest = std::max(kMarginCenterX, m_endX - minimumDistance());
    placeKnobs(std::clamp(x, kMarginCenterX, highest), m_endX, false);
    Q_EMIT changed();
    Q_EMIT startMoved(m_startingDuration);
    Q_EMIT previewJumpRequested(m_startingDuration);
}

void TrimmerView::moveEndKnob(double x) {
    if (!m_laidOut)
        return;
    const double lowest = m_startX + minimumDistance();
    placeKnobs(m_startX, std::clamp(x, lowest, std::max(lowest, m_width - kMarginCenterX)), false);
    Q_EMIT changed();
    Q_EMIT endMoved(m_endingDuration);
    // The preview resumes 2 s before the new end but not before the start: with start 10 s and end
    // 30 s it jumps to 28 s.
    Q_EMIT previewJumpRequested(std::max(m_startingDuration, m_endingDuration - kPreviewBeforeEnd));
}

void TrimmerView::scrollTo(double offset) {
    if (!m_laidOut)
        return;
    // Offsets run from 0 to the waveform's overflow past the track area; a narrower waveform
    // cannot scroll.
    m_scrollOffset = std::clamp(offset, 0.0, std::max(0.0, waveformWidth() - usableWidth()));
    m_animated = false;
    updateTimes();
    Q_EMIT changed();
    Q_EMIT startMoved(m_startingDuration);
    if (shouldUpdateBottomSliderWithScrolling())
        Q_EMIT previewJumpRequested(m_startingDuration);
}

void TrimmerView::stepStart(int seconds) {
    if (!m_laidOut)
        return;
    moveStartKnob(m_startX + seconds * m_secondVersusPixelRatio);
    m_animated = true;
    Q_EMIT selectionFeedbackRequested();
}

void TrimmerView::stepEnd(int seconds) {
    if (!m_laidOut)
        return;
    moveEndKnob(m_endX + seconds * m_secondVersusPixelRatio);
    m_animated = true;
    Q_EMIT selectionFeedbackRequested();
}

void TrimmerView::selectSeconds(double start, double end) {
    if (!m_laidOut)
        return;
    const double shortest = minimumDurationForRingtone();
    // With 100 s total, a 30 s longest clip and a 4 s shortest, selectSeconds(90, 200) keeps the
    // start at 90 and cuts the end to 100.
    start = std::clamp(start, 0.0, std::max(0.0, m_totalSeconds - shortest));
    end =
        std::clamp(end, start + shortest,
                   std::max(start + shortest, std::min(start + m_maximumDuration, m_totalSeconds)));
    const double ratio = m_secondVersusPixelRatio;
    // Puts the start at the left edge when the waveform allows; near the track's end the offset
    // caps and the start knob moves right instead.
    m_scrollOffset = std::clamp(start * ratio, 0.0, std::max(0.0, waveformWidth() - usableWidth()));
    m_startX = kMarginCenterX + start * ratio - m_scrollOffset;
    m_endX = m_startX + (end - start) * ratio;
    m_startingDuration = start;
    m_endingDuration = end;
    m_croppedDuration = end - start;
    m_animated = false;
    Q_EMIT changed();
}

void TrimmerView::resetSelection() {
    if (!m_laidOut)
        return;
    m_scrollOffset = 0;
    placeKnobs(kMarginCenterX, m_width - kMarginCenterX, true);
    Q_EMIT changed();
    Q_EMIT startMoved(m_startingDuration);
    Q_EMIT previewJumpRequested(m_startingDuration);
}

void TrimmerView::setTrimmerType(RingtoneTrimmerType type) {
    m_selectedType = type;
    // The type is stored either way; the selection is reset only on a real change once laid out,
    // otherwise layout() applies it.
    if (type != m_previousSelectedType) {
        m_previousSelectedType = type;
        if (m_laidOut) {
            applyType();
            Q_EMIT changed();
            Q_EMIT startMoved(m_startingDuration);
            return;
        }
    }
    Q_EMIT changed();
}

void TrimmerView::updatingSeekingSliderValue(double seconds) {
    m_previewPosition = seconds;
    Q_EMIT changed();
}

void TrimmerView::setAudioPlaying(bool playing) {
    if (playing == m_audioPlaying)
        return;
    m_audioPlaying = playing;
    Q_EMIT changed();
}

double TrimmerView::indicatorX() const {
    // At 10 points per second, a start knob at 60 and 3 s into the selection give 90, held between
    // the knobs.
    const double x = m_startX + (m_previewPosition - m_startingDuration) * m_secondVersusPixelRatio;
    return std::clamp(x, m_startX, std::max(m_startX, m_endX));
}

QString TrimmerView::timeText(double seconds) const {
    // Negative times show as zero and fractions are dropped: 3725.8 s reads 1:02:05 in the hours
    // layout and 62:05 otherwise.
    const long whole = long(std::max(seconds, 0.0));
    if (m_maximumDuration >= kHoursLayoutSeconds) {
        return QString::asprintf("%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
    }
    return QString::asprintf("%ld:%02ld", whole / 60, whole % 60);
}

bool TrimmerView::audioIsMoreThan20Min() const {
    // Also true for any type whose numeric value is above 1, whatever the track's length.
    return m_totalSeconds > kLongTrackSeconds || int(m_selectedType) > 1;
}

bool TrimmerView::isResetVisible() const {
    // The tolerance keeps a selection at its default from reading as changed.
    return m_laidOut &&
           (m_startingDuration > kEpsilon || m_croppedDuration < m_maximumDuration - kEpsilon);
}

} // namespace tonewell
