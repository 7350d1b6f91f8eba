#pragma once

#include "engine/BuiltInPresets.h"
#include "store/StoreRecords.h"

#include <QList>
#include <QObject>
#include <QVector>

namespace tonewell {

class LibraryStore;
class DefaultManager;

/// What the equalizer panel asks of the player page.
class EqualizerViewDelegate {
public:
    virtual ~EqualizerViewDelegate() = default;
    /// One band slider moved (band 0–6, gain in dB).
    virtual void equalizerBandDidChange(int band, float gain) = 0;
    /// The whole list changed (a preset, Reset, the switch); seven gains.
    virtual void equalizerValuesDidChange(const QVector<float>& gains) = 0;
    virtual void presetSaveRequested() = 0;
    virtual void presetRenameRequested(const CustomPreset& preset) = 0;
    virtual void presetDeleteRequested(const CustomPreset& preset, int position) = 0;
};

/// The preset picker's two segments.
enum class PresetSegment { presets = 0, customPresets = 1 };

/// A preset in the picker; index −1 means hand-edited gains with no preset selected.
struct PresetIndexPath {
    PresetSegment segment = PresetSegment::presets;
    int index = 0;
    friend bool operator==(const PresetIndexPath&, const PresetIndexPath&) = default;
};

/// The equalizer panel without its pixels: the on/off switch, seven band sliders from −24 to
/// +24 dB, the preset picker with its built-in and custom segments, and the Save and Reset
/// buttons. Turns each gesture into stored settings and reports to the player page. Settings
/// changed by another process are read back and reported as at the panel's start (after the
/// drag, while a slider is held). Built on the page's first layout; main thread only. The
/// defaults, store and delegate must outlive it.
class EqualizerView : public QObject {
    Q_OBJECT
public:
    static constexpr int numberOfBands = 7;
    static constexpr float sliderMinimum = -24.0f;
    static constexpr float sliderMaximum = 24.0f;

    /// Reads the stored switch, gains and selection and sends the gains to the delegate.
    EqualizerView(DefaultManager& defaults, LibraryStore& store, EqualizerViewDelegate& delegate,
                  QList<BuiltInPreset> presetDefaultArray, QObject* parent = nullptr);

    /// The gain a touch at distance `y` from the top of a slider track of height `h` stands for.
    static float gainForTouch(double y, double h);

    // Gestures.
    /// The switch changed.
    void setEqualizerEnabled(bool on);
    /// One move of a drag on band `band` (0–6); the gain is clamped to the slider's range.
    void moveBandSlider(int band, float gain);
    /// The drag on `band` ended: its gain is stored.
    void releaseBandSlider(int band);
    /// The picker shows `segment` (no preset is chosen by that alone).
    void showSegment(PresetSegment segment);
    /// A tap on a preset cell. In the custom segment the index after the last preset is the add
    /// cell. False when nothing happened: taps are blocked while the switch is off, and the
    /// index is outside the list.
    bool selectPreset(PresetSegment segment, int index);
    /// Reset: flat gains, built-in preset 0.
    void reset();
    // The buttons that hand over to the player page's dialogs.
    void requestSave();
    bool requestRename(int position);
    bool requestDelete(int position);

    // What the player page calls back after its dialogs.
    /// Saves the stored gains as a custom preset named `name` (trimmed) and selects it. False,
    /// with nothing saved, when no gains were ever stored.
    bool savePreset(const QString& name);
    /// The confirmed delete of the custom preset at `position`; the selection keeps pointing at
    /// the preset it pointed at.
    void deletePreset(int position);
    /// Exchanges the places of the custom presets at `from` and `to` (a drag in the list). False
    /// when either is outside the list or they are the same.
    bool swapPresets(int from, int to);
    void reloadCustomPresets();

    // State.
    /// Preset taps are blocked while the switch is off.
    bool isEqualizerEnabled() const { return m_enabled; }
    /// Where the seven sliders stand (what the engine receives while the switch is on).
    const QVector<float>& sliderGains() const { return m_gains; }
    PresetSegment shownSegment() const { return m_shownSegment; }
    PresetIndexPath selectedPresetIndexPath() const { return m_selected; }
    /// The selected preset's title; empty when none is selected or the index is stale.
    QString selectedPresetName() const;
    bool isSaveEnabled() const { return m_saveEnabled; }
    bool isResetEnabled() const { return m_resetEnabled; }
    bool isDragging() const { return m_dragging; }
    const QList<BuiltInPreset>& presetDefaultArray() const { return m_presetDefaultArray; }
    const QList<CustomPreset>& presetCustomArray() const { return m_presetCustomArray; }

    /// Seven gains from a list of any length: missing bands are 0 dB, extra entries are dropped.
    static QVector<float> sevenGains(const QVector<float>& gains);

Q_SIGNALS:
    /// Any of the state above changed.
    void changed();
    /// The picker should bring this preset into view.
    void scrollRequested(tonewell::PresetIndexPath path);
    /// The add cell was tapped: the screen that lists all custom presets should open.
    void customPresetListRequested();

private:
    /// The switch, segment, gains and selection as stored.
    void readSettings();
    void onChangedElsewhere(const QStringList& keys);
    /// Stores the switch when it changed, applies the stored gains, restores the selection.
    void setUp(bool switchChanged);
    /// Moves the sliders and sends the gains (flat gains while the switch is off).
    void applyGains(const QVector<float>& gains);
    void storeSelection(PresetSegment segment, int index);
    /// The selected custom preset moved (a delete or swap): stores its new index.
    void storeMovedCustomSelection();
    void storeGains(const QVector<float>& gains);
    void scrollToSelection();
    int segmentSize(PresetSegment segment) const;

    DefaultManager& m_defaults;
    LibraryStore& m_store;
    EqualizerViewDelegate& m_delegate;
    const QList<BuiltInPreset> m_presetDefaultArray;
    QList<CustomPreset> m_presetCustomArray;

    bool m_enabled = false;
    QVector<float> m_gains;
    PresetSegment m_shownSegment = PresetSegment::presets;
    PresetIndexPath m_selected;
    bool m_saveEnabled = false;
    bool m_resetEnabled = false;
    bool m_dragging = false;
    bool m_changedElsewhereWhileDragging = false;
};

} // namespace tonewell
