#pragma once

#include "engine/BuiltInPresets.h"
#include "store/StoreRecords.h"

#include <QList>
#include <QObject>
#include <QVariantList>
#include <QVector>
#include <QtQmlIntegration/qqmlintegration.h>

namespace tonewell {

class LibraryStore;
class DefaultManager;
class PresetListModel;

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
    Q_GADGET
    Q_PROPERTY(int segment READ segmentIndex)
    Q_PROPERTY(int index MEMBER index)
public:
    PresetSegment segment = PresetSegment::presets;
    int index = 0;
    int segmentIndex() const { return static_cast<int>(segment); }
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
    QML_ELEMENT
    QML_UNCREATABLE("built by PlayerEffectsController")
    Q_MOC_INCLUDE("ui/PresetListModel.h")
    /// The switch; writing it is a tap on the switch.
    Q_PROPERTY(bool enabled READ isEqualizerEnabled WRITE setEqualizerEnabled NOTIFY changed)
    /// The seven slider positions in dB.
    Q_PROPERTY(QVariantList gains READ gainList NOTIFY changed)
    /// The segment the picker shows: 0 built-in presets, 1 custom presets.
    Q_PROPERTY(int segment READ shownSegmentIndex WRITE showSegmentIndex NOTIFY changed)
    Q_PROPERTY(int selectedSegment READ selectedSegmentIndex NOTIFY changed)
    /// −1 while no preset is selected.
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY changed)
    Q_PROPERTY(QString selectedPresetName READ selectedPresetName NOTIFY changed)
    Q_PROPERTY(bool saveEnabled READ isSaveEnabled NOTIFY changed)
    Q_PROPERTY(bool resetEnabled READ isResetEnabled NOTIFY changed)
    Q_PROPERTY(bool dragging READ isDragging NOTIFY changed)
    Q_PROPERTY(tonewell::PresetListModel* presets READ presets CONSTANT)
    Q_PROPERTY(tonewell::PresetListModel* customPresets READ customPresets CONSTANT)
    Q_PROPERTY(int bandCount READ bandCount CONSTANT)
    Q_PROPERTY(float minimumGain READ minimumGain CONSTANT)
    Q_PROPERTY(float maximumGain READ maximumGain CONSTANT)
public:
    static constexpr int numberOfBands = 7;
    static constexpr float sliderMinimum = -24.0f;
    static constexpr float sliderMaximum = 24.0f;

    /// Reads the stored switch, gains and selection and sends the gains to the delegate.
    EqualizerView(DefaultManager& defaults, LibraryStore& store, EqualizerViewDelegate& delegate,
                  QList<BuiltInPreset> presetDefaultArray, QObject* parent = nullptr);

    /// The gain a touch at distance `y` from the top of a slider track of height `h` stands for.
    static float gainForTouch(double y, double h);
    Q_INVOKABLE float touchGain(double y, double h) const { return gainForTouch(y, h); }

    // Gestures.
    /// The switch changed.
    void setEqualizerEnabled(bool on);
    /// One move of a drag on band `band` (0–6); the gain is clamped to the slider's range.
    Q_INVOKABLE void moveBandSlider(int band, float gain);
    /// The drag on `band` ended: its gain is stored, and written when writes are deferred.
    Q_INVOKABLE void releaseBandSlider(int band);
    /// The picker shows `segment` (no preset is chosen by that alone).
    void showSegment(PresetSegment segment);
    /// showSegment with 0 or 1; other numbers are ignored.
    void showSegmentIndex(int segment);
    /// A tap on a preset cell. In the custom segment the index after the last preset is the add
    /// cell. False when nothing happened: taps are blocked while the switch is off, and the
    /// index is outside the list.
    bool selectPreset(PresetSegment segment, int index);
    /// selectPreset with the segment as 0 or 1.
    Q_INVOKABLE bool selectPresetAt(int segment, int index);
    /// Reset: flat gains, built-in preset 0.
    Q_INVOKABLE void reset();
    // The buttons that hand over to the player page's dialogs.
    Q_INVOKABLE void requestSave();
    Q_INVOKABLE bool requestRename(int position);
    Q_INVOKABLE bool requestDelete(int position);

    // What the player page calls back after its dialogs.
    /// Saves the stored gains as a custom preset named `name` (trimmed) and selects it. False,
    /// with nothing saved, when no gains were ever stored.
    bool savePreset(const QString& name);
    /// The confirmed delete of the custom preset at `position`; the selection keeps pointing at
    /// the preset it pointed at.
    void deletePreset(int position);
    /// Exchanges the places of the custom presets at `from` and `to` (a drag in the list). False
    /// when either is outside the list or they are the same.
    Q_INVOKABLE bool swapPresets(int from, int to);
    void reloadCustomPresets();

    // State.
    /// Preset taps are blocked while the switch is off.
    bool isEqualizerEnabled() const { return m_enabled; }
    /// Where the seven sliders stand (what the engine receives while the switch is on).
    const QVector<float>& sliderGains() const { return m_gains; }
    QVariantList gainList() const;
    PresetSegment shownSegment() const { return m_shownSegment; }
    int shownSegmentIndex() const { return static_cast<int>(m_shownSegment); }
    PresetIndexPath selectedPresetIndexPath() const { return m_selected; }
    int selectedSegmentIndex() const { return m_selected.segmentIndex(); }
    int selectedIndex() const { return m_selected.index; }
    /// The selected preset's title; empty when none is selected or the index is stale.
    QString selectedPresetName() const;
    bool isSaveEnabled() const { return m_saveEnabled; }
    bool isResetEnabled() const { return m_resetEnabled; }
    bool isDragging() const { return m_dragging; }
    const QList<BuiltInPreset>& presetDefaultArray() const { return m_presetDefaultArray; }
    const QList<CustomPreset>& presetCustomArray() const { return m_presetCustomArray; }
    PresetListModel* presets() const { return m_presetModel; }
    PresetListModel* customPresets() const { return m_customPresetModel; }
    static int bandCount() { return numberOfBands; }
    static float minimumGain() { return sliderMinimum; }
    static float maximumGain() { return sliderMaximum; }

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
    /// Brings the picker's lists in line with the presets and the selection.
    void updateLists();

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
    PresetListModel* m_presetModel;
    PresetListModel* m_customPresetModel;
};

} // namespace tonewell
