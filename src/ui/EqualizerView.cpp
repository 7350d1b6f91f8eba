/*
 * Keeps the equalizer screen's state in step with the stored defaults, the engine delegate and two
 * preset list models. That state is the on/off switch, seven band gains, the shown preset segment
 * and the selected preset. Each state change emits `changed`, and the constructor connects that
 * signal to `updateLists` first, so both lists are refreshed before other listeners hear of it.
 * `readSettings` loads the stored state at start and whenever the defaults report one of its four
 * keys changed elsewhere; during a slider drag that re-read waits until release. Preset picks,
 * reset, slider release and saves write gains and selection back to the defaults. Custom presets
 * come from the library store and are fetched again when it reports changes.
 */
#include "ui/EqualizerView.h"

#include "engine/GainText.h"
#include "platform/defaults/UserDefaults.h"
#include "store/DefaultManager.h"
#include "store/LibraryStore.h"
#include "ui/PresetListModel.h"

#include <QTimer>
#include <QVariantList>
#include <algorithm>
#include <climits>

namespace tonewell {

namespace {

// This is the integer stored under the segment key. `readSettings` reads 1 back as the custom
// segment and any other value as the built-in one.
int segmentIndex(PresetSegment segment) {
    return static_cast<int>(segment);
}

// An empty vector also counts as flat. `applyGains` offers Reset only when some gain is nonzero.
bool isFlat(const QVector<float>& gains) {
    return std::all_of(gains.begin(), gains.end(), [](float g) { return g == 0.0f; });
}

} // namespace

EqualizerView::EqualizerView(DefaultManager& defaults, LibraryStore& store,
                             EqualizerViewDelegate& delegate,
                             QList<BuiltInPreset> presetDefaultArray, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_store(store)
    , m_delegate(delegate)
    , m_presetDefaultArray(std::move(presetDefaultArray))
    , m_presetCustomArray(store.fetchCustomPresets())
    , m_gains(numberOfBands, 0.0f)
    , m_presetModel(new PresetListModel(false, this))
    , m_customPresetModel(new PresetListModel(true, this)) {
    // Every state change reaches the lists before anyone else hears of it.
    connect(this, &EqualizerView::changed, this, &EqualizerView::updateLists);
    QList<PresetListModel::Row> builtIn;
    for (const BuiltInPreset& preset : m_presetDefaultArray)
        builtIn.append({preset.name, preset.eqSet.value_or(QString())});
    // The built-in rows are set once here. `updateLists` reuses them later and changes only their
    // selection mark.
    m_presetModel->update(builtIn, -1);
    readSettings();
    connect(&defaults.defaults(), &UserDefaults::changedElsewhere, this,
            &EqualizerView::onChangedElsewhere);
    connect(&store, &LibraryStore::customPresetsChanged, this, &EqualizerView::reloadCustomPresets);
}

void EqualizerView::readSettings() {
    m_enabled = m_defaults.isEqualizerEnabled();
    const qint64 segment = m_defaults.integer(DefaultManager::selectedPresetSegmentIndexKey);
    // Any stored value other than 1 shows the built-in presets.
    m_shownSegment = segment == 1 ? PresetSegment::customPresets : PresetSegment::presets;
    setUp(false);
}

void EqualizerView::onChangedElsewhere(const QStringList& keys) {
    const QString mine[] = {DefaultManager::equalizerEnableDisableKey,
                            DefaultManager::equalizerArrayValueKey,
                            DefaultManager::defaultSelectedPresetIndexKey,
                            DefaultManager::selectedPresetSegmentIndexKey};
    if (std::none_of(std::begin(mine), std::end(mine),
                     [&keys](const QString& key) { return keys.contains(key); }))
        return;
    // The slider under the finger stays where it is until it is let go.
    if (m_dragging) {
        m_changedElsewhereWhileDragging = true;
        return;
    }
    readSettings();
}

float EqualizerView::gainForTouch(double y, double h) {
    // `!(h > 0)` catches a zero, negative or NaN height, which all give 0.
    if (!(h > 0))
        return 0.0f;
    // A touch at the top (y = 0) gives 0 − 25 = −25 before the clamp, and the bottom gives 49 − 25
    // = 24. The middle gives 24.5 − 25 = −0.5, so it returns 0.5 after the sign flip. The clamp
    // runs before the flip, so higher touches give higher gain.
    const double value =
        std::clamp(49.0 * (y / h) - 1.0 - 24.0, double(sliderMinimum), double(sliderMaximum));
    return static_cast<float>(-value);
}

QVector<float> EqualizerView::sevenGains(const QVector<float>& gains) {
    // Longer lists are cut to seven bands and shorter ones padded with zeros; for example, 5
    // stored gains get 2 zeros appended.
    QVector<float> seven = gains.mid(0, numberOfBands);
    seven.resize(numberOfBands, 0.0f);
    return seven;
}

void EqualizerView::setUp(bool switchChanged) {
    // Only a switch flip writes the enabled flag, and it does so before `applyGains` reads it
    // back.
    if (switchChanged)
        m_defaults.set(DefaultManager::equalizerEnableDisableKey, m_enabled);
    // Missing stored gains become seven zeros.
    applyGains(m_defaults.equalizerBandGains().value_or(QVector<float>()));

    const qint64 index = m_defaults.integer(DefaultManager::defaultSelectedPresetIndexKey);
    // The stored index is clamped to [-1, INT_MAX]. An index past the segment's end is kept but
    // never scrolled to.
    m_selected = {m_shownSegment, static_cast<int>(std::clamp<qint64>(index, -1, INT_MAX))};
    // The scroll is queued so it runs after this change is handled; it is skipped while a slider
    // is held.
    if (m_selected.index >= 0 && m_selected.index < segmentSize(m_shownSegment) && !m_dragging)
        QMetaObject::invokeMethod(this, &EqualizerView::scrollToSelection, Qt::QueuedConnection);
    // When the switch is off, Save and Reset are both disabled, overriding what `applyGains` set
    // for Reset.
    if (!m_enabled) {
        m_saveEnabled = false;
        m_resetEnabled = false;
    }
    Q_EMIT changed();
}

void EqualizerView::applyGains(const QVector<float>& gains) {
    m_gains = sevenGains(gains);
    m_resetEnabled = !isFlat(m_gains);
    // The engine gets seven zeros while the stored flag is off. The sliders still keep `m_gains`.
    const bool on = m_defaults.isEqualizerEnabled();
    m_delegate.equalizerValuesDidChange(on ? m_gains : QVector<float>(numberOfBands, 0.0f));
}

void EqualizerView::setEqualizerEnabled(bool on) {
    // Setting the same value again does nothing, so nothing is stored or sent to the engine.
    if (on == m_enabled)
        return;
    m_enabled = on;
    setUp(true);
}

void EqualizerView::moveBandSlider(int band, float gain) {
    if (band < 0 || band >= numberOfBands)
        return;
    gain = std::clamp(gain, sliderMinimum, sliderMaximum);
    m_dragging = true;
    // Switching on re-applies the stored gains; it goes first so that this move's gain is the
    // one that stays on the slider and in the engine.
    if (!m_resetEnabled || !m_enabled) {
        m_enabled = true;
        setUp(true);
    }
    m_delegate.equalizerBandDidChange(band, gain);
    m_gains[band] = gain;
    // A slider moved by hand leaves no preset selected.
    m_selected.index = -1;
    m_resetEnabled = true;
    m_saveEnabled = true;
    Q_EMIT changed();
}

void EqualizerView::releaseBandSlider(int band) {
    if (band < 0 || band >= numberOfBands)
        return;
    m_dragging = false;
    const std::optional<QVector<float>> stored = m_defaults.equalizerBandGains();
    // The stored gains are kept and only the released band takes its slider's value. For example,
    // stored [1, 0, 0, …] with band 2 at 3 become [1, 0, 3, …].
    QVector<float> gains = sevenGains(stored.value_or(QVector<float>()));
    gains[band] = m_gains[band];
    storeGains(gains);
    // The first gains ever stored keep preset 0 as the stored selection.
    m_defaults.set(DefaultManager::defaultSelectedPresetIndexKey, stored ? -1 : 0);
    // Segment 0, the built-in one, is stored as shown.
    m_defaults.set(DefaultManager::selectedPresetSegmentIndexKey, 0);
    m_defaults.defaults().synchronizeDeferred();
    // A change from elsewhere that arrived during the drag is read now, after this release's own
    // writes.
    if (m_changedElsewhereWhileDragging) {
        m_changedElsewhereWhileDragging = false;
        readSettings();
        return;
    }
    Q_EMIT changed();
}

void EqualizerView::showSegment(PresetSegment segment) {
    if (segment == m_shownSegment)
        return;
    m_shownSegment = segment;
    Q_EMIT changed();
}

void EqualizerView::showSegmentIndex(int segment) {
    if (segment == 0 || segment == 1)
        showSegment(static_cast<PresetSegment>(segment));
}

bool EqualizerView::selectPresetAt(int segment, int index) {
    if (segment != 0 && segment != 1)
        return false;
    return selectPreset(static_cast<PresetSegment>(segment), index);
}

bool EqualizerView::selectPreset(PresetSegment segment, int index) {
    // The cell just past the last custom preset is the add cell; with 3 custom presets, index 3 is
    // that cell.
    const bool addCell = segment == PresetSegment::customPresets && index == segmentSize(segment);
    // While the equalizer is off, no preset can be picked.
    if (!m_enabled || index < 0 || (index >= segmentSize(segment) && !addCell))
        return false;
    m_shownSegment = segment;
    m_saveEnabled = false;
    // The add cell switches the segment only. Gains and the stored selection stay, and the custom
    // preset list is asked for.
    if (addCell) {
        Q_EMIT changed();
        Q_EMIT customPresetListRequested();
        return true;
    }

    const std::optional<QString> text = segment == PresetSegment::customPresets
                                            ? m_presetCustomArray[index].eqSet
                                            : m_presetDefaultArray[index].eqSet;
    // A preset without gain text parses empty text, and the result is cut or padded to seven
    // bands.
    const QVector<float> gains = sevenGains(GainText::parse(text.value_or(QString())));
    applyGains(gains);
    storeGains(gains);
    storeSelection(segment, index);
    m_selected = {segment, index};
    Q_EMIT changed();
    scrollToSelection();
    return true;
}

void EqualizerView::reset() {
    const QVector<float> flat(numberOfBands, 0.0f);
    applyGains(flat);
    storeGains(flat);
    m_shownSegment = PresetSegment::presets;
    // Reset selects built-in preset 0 and shows that segment.
    storeSelection(PresetSegment::presets, 0);
    m_selected = {PresetSegment::presets, 0};
    m_presetCustomArray = m_store.fetchCustomPresets();
    m_saveEnabled = false;
    Q_EMIT changed();
    scrollToSelection();
}

void EqualizerView::requestSave() {
    m_delegate.presetSaveRequested();
}

bool EqualizerView::requestRename(int position) {
    if (position < 0 || position >= m_presetCustomArray.size())
        return false;
    m_delegate.presetRenameRequested(m_presetCustomArray[position]);
    return true;
}

bool EqualizerView::requestDelete(int position) {
    if (position < 0 || position >= m_presetCustomArray.size())
        return false;
    m_delegate.presetDeleteRequested(m_presetCustomArray[position], position);
    return true;
}

bool EqualizerView::savePreset(const QString& name) {
    // The stored gains are saved, not the on-screen ones; with nothing stored, no preset is added.
    const std::optional<QVector<float>> stored = m_defaults.equalizerBandGains();
    if (!stored)
        return false;
    // The count taken before adding is used as the new preset's index.
    const int index = static_cast<int>(m_store.fetchCustomPresets().size());
    m_store.addCustomPreset(name.trimmed(), GainText::format(sevenGains(*stored)));
    m_shownSegment = PresetSegment::customPresets;
    storeSelection(PresetSegment::customPresets, index);
    m_selected = {PresetSegment::customPresets, index};
    m_presetCustomArray = m_store.fetchCustomPresets();
    m_resetEnabled = true;
    m_saveEnabled = false;
    Q_EMIT changed();
    // The scroll waits 500 ms instead of running at once.
    QTimer::singleShot(500, this, &EqualizerView::scrollToSelection);
    return true;
}

void EqualizerView::deletePreset(int position) {
    if (position < 0 || position >= m_presetCustomArray.size())
        return;
    m_store.deleteCustomPreset(m_presetCustomArray[position]);
    // Only a custom selection moves. With preset 3 selected, deleting 1 selects 2, and deleting 3
    // leaves nothing selected.
    if (m_selected.segment == PresetSegment::customPresets) {
        const int before = m_selected.index;
        if (position < m_selected.index)
            --m_selected.index;
        else if (position == m_selected.index)
            m_selected.index = -1; // its gains stay, but no preset is selected any more
        // The stored index is written only when the selection actually moved.
        if (m_selected.index != before)
            storeMovedCustomSelection();
    }
    reloadCustomPresets();
}

bool EqualizerView::swapPresets(int from, int to) {
    const auto size = m_presetCustomArray.size();
    if (from == to || from < 0 || to < 0 || from >= size || to >= size)
        return false;
    m_store.swapOrderIDs(m_presetCustomArray[from], m_presetCustomArray[to]);
    // The selection follows only while the custom segment is both shown and selected.
    if (m_shownSegment == PresetSegment::customPresets &&
        m_selected.segment == PresetSegment::customPresets &&
        (m_selected.index == from || m_selected.index == to)) {
        // The selection follows its preset to the other place.
        m_selected.index = m_selected.index == from ? to : from;
        storeMovedCustomSelection();
        scrollToSelection();
    }
    reloadCustomPresets();
    return true;
}

void EqualizerView::reloadCustomPresets() {
    m_presetCustomArray = m_store.fetchCustomPresets();
    Q_EMIT changed();
}

QVariantList EqualizerView::gainList() const {
    QVariantList list;
    for (const float gain : m_gains)
        list.append(gain);
    return list;
}

QString EqualizerView::selectedPresetName() const {
    const int index = m_selected.index;
    // An index out of range, including -1, gives an empty name.
    if (index < 0 || index >= segmentSize(m_selected.segment))
        return {};
    if (m_selected.segment == PresetSegment::customPresets)
        return m_presetCustomArray[index].title.value_or(QString());
    return m_presetDefaultArray[index].name;
}

void EqualizerView::storeSelection(PresetSegment segment, int index) {
    m_defaults.set(DefaultManager::defaultSelectedPresetIndexKey, index);
    m_defaults.set(DefaultManager::selectedPresetSegmentIndexKey, segmentIndex(segment));
}

void EqualizerView::storeMovedCustomSelection() {
    // A restart must find the same preset selected.
    if (m_defaults.integer(DefaultManager::selectedPresetSegmentIndexKey) == 1)
        m_defaults.set(DefaultManager::defaultSelectedPresetIndexKey, m_selected.index);
}

void EqualizerView::storeGains(const QVector<float>& gains) {
    QVariantList list;
    // The gains are stored as doubles.
    for (float gain : gains)
        list.append(double(gain));
    m_defaults.set(DefaultManager::equalizerArrayValueKey, list);
}

void EqualizerView::scrollToSelection() {
    Q_EMIT scrollRequested(m_selected);
}

void EqualizerView::updateLists() {
    const auto selectedIn = [this](PresetSegment segment) {
        return m_selected.segment == segment ? m_selected.index : -1;
    };
    // The built-in rows stay the same, and only their selection mark is updated. A selection in
    // the other segment marks no row (-1).
    m_presetModel->update(m_presetModel->rows(), selectedIn(PresetSegment::presets));
    QList<PresetListModel::Row> custom;
    for (const CustomPreset& preset : m_presetCustomArray)
        custom.append({preset.title.value_or(QString()), preset.eqSet.value_or(QString())});
    m_customPresetModel->update(custom, selectedIn(PresetSegment::customPresets));
}

int EqualizerView::segmentSize(PresetSegment segment) const {
    return static_cast<int>(segment == PresetSegment::customPresets ? m_presetCustomArray.size()
                                                                    : m_presetDefaultArray.size());
}

} // namespace tonewell
