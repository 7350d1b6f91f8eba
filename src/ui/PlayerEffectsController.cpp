/*
 * Links the three effect panels to the playback engine and runs the preset dialogs they ask for.
 * The constructor builds the equalizer, bass and volume panels with this controller as their
 * delegate. Each panel report goes to the engine when there is one, followed by a queued
 * indicatorsChanged. A save or rename opens a PresetNameDialog that confirmNameDialog or
 * cancelNameDialog closes. A delete request waits until confirmDeleteAlert or cancelDeleteAlert.
 */
#include "ui/PlayerEffectsController.h"

#include "engine/PlaybackEngine.h"
#include "store/DefaultManager.h"
#include "store/LibraryStore.h"
#include "ui/PresetNameDialog.h"

namespace tonewell {

PlayerEffectsController::PlayerEffectsController(PlaybackEngine* engine, DefaultManager& defaults,
                                                 LibraryStore& store,
                                                 QList<BuiltInPreset> builtInPresets,
                                                 QObject* parent)
    : QObject(parent)
    , m_engine(engine)
    , m_defaults(defaults)
    , m_store(store) {
    m_equalizer =
        std::make_unique<EqualizerView>(defaults, store, *this, std::move(builtInPresets));
    m_bassBooster = std::make_unique<BassBoosterView>(defaults, *this);
    m_volumeBooster = std::make_unique<VolumeBoosterView>(defaults, *this);
    m_bassBooster->layout();
    m_volumeBooster->layout();
}

PlayerEffectsController::~PlayerEffectsController() = default;

bool PlayerEffectsController::openPanel(EffectPanel panel) {
    // Without a guard every panel opens. A false answer from the guard emits nothing.
    if (m_guard && !m_guard(panel))
        return false;
    Q_EMIT panelOpened(panel);
    return true;
}

bool PlayerEffectsController::openPanelAt(int panel) {
    // Numbers outside 0..3 are refused before the cast, so QML cannot produce an EffectPanel with
    // no enumerator.
    if (panel < int(EffectPanel::equalizer) || panel > int(EffectPanel::visualizer))
        return false;
    return openPanel(static_cast<EffectPanel>(panel));
}

EffectIndicators PlayerEffectsController::indicators() const {
    return {m_equalizer->isEqualizerEnabled(), m_bassBooster->isBassBoosterActive(),
            m_volumeBooster->isVolumeBoosterActive()};
}

void PlayerEffectsController::resetEffects() {
    m_equalizer->setEqualizerEnabled(false);
    m_equalizer->reset();
    m_bassBooster->resetToDefault();
    m_volumeBooster->resetToDefault();
}

void PlayerEffectsController::refreshIndicators() {
    // indicators() is read when the queued call runs, not when it is queued. Several reports in
    // one turn each emit the state as it stands by then.
    QMetaObject::invokeMethod(
        this, [this] { Q_EMIT indicatorsChanged(indicators()); }, Qt::QueuedConnection);
}

void PlayerEffectsController::equalizerBandDidChange(int band, float gain) {
    if (m_engine)
        m_engine->setBandGain(band, gain);
    refreshIndicators();
}

void PlayerEffectsController::equalizerValuesDidChange(const QVector<float>& gains) {
    if (m_engine)
        m_engine->updateEqualizerBandValues(gains);
    refreshIndicators();
}

void PlayerEffectsController::bassBoostDidChange(float level, bool) {
    if (m_engine)
        m_engine->updateBassValue(level);
    refreshIndicators();
}

void PlayerEffectsController::volumeBoostDidChange(float level, bool) {
    // The level is divided by 100 for the engine: 150 becomes 1.5.
    if (m_engine)
        m_engine->setVolume(level / 100.0f);
    refreshIndicators();
}

void PlayerEffectsController::presetSaveRequested() {
    // Any preset left over from a rename is dropped, while the kept rename name still goes to the
    // save dialog.
    m_renaming.reset();
    m_nameDialog =
        std::make_unique<PresetNameDialog>(PresetNameDialog::Kind::save, m_tempPresetNameToRename);
    Q_EMIT nameDialogChanged();
    Q_EMIT nameDialogShown(m_nameDialog.get());
}

void PlayerEffectsController::presetRenameRequested(const CustomPreset& preset) {
    m_tempPresetNameToRename = preset.title.value_or(QString());
    m_renaming = preset;
    m_nameDialog = std::make_unique<PresetNameDialog>(PresetNameDialog::Kind::rename,
                                                      m_tempPresetNameToRename);
    Q_EMIT nameDialogChanged();
    Q_EMIT nameDialogShown(m_nameDialog.get());
}

bool PlayerEffectsController::confirmNameDialog() {
    if (!m_nameDialog || !m_nameDialog->isConfirmEnabled())
        return false;
    bool done = true;
    if (m_nameDialog->kind() == PresetNameDialog::Kind::save) {
        // A save uses the trimmed text and reports savePreset's result. A rename, or a rename
        // dialog with no preset, reports true.
        done = m_equalizer->savePreset(m_nameDialog->trimmedText());
    } else if (m_renaming) {
        // A rename keeps the text exactly as typed.
        m_store.renameCustomPreset(*m_renaming, m_nameDialog->text());
        m_equalizer->reloadCustomPresets();
    }
    // The dialog closes even when the save failed, which also clears the rename state.
    cancelNameDialog();
    return done;
}

void PlayerEffectsController::cancelNameDialog() {
    // A cancelled rename must not keep refusing that name in the next save dialog.
    m_tempPresetNameToRename.clear();
    m_renaming.reset();
    // With no dialog on screen nothing changed for QML, so nothing is emitted.
    if (!m_nameDialog)
        return;
    m_nameDialog.reset();
    Q_EMIT nameDialogChanged();
}

void PlayerEffectsController::presetDeleteRequested(const CustomPreset& preset, int position) {
    // A new request replaces any alert still open.
    m_deleteAlert = std::make_pair(preset, position);
    Q_EMIT deleteAlertChanged();
    Q_EMIT deleteAlertShown(preset, position);
}

QString PlayerEffectsController::deleteAlertPresetName() const {
    return m_deleteAlert ? m_deleteAlert->first.title.value_or(QString()) : QString();
}

void PlayerEffectsController::confirmDeleteAlert() {
    if (!m_deleteAlert)
        return;
    // The alert closes before the deletion, so views see it gone before the preset list changes.
    const int position = m_deleteAlert->second;
    m_deleteAlert.reset();
    Q_EMIT deleteAlertChanged();
    m_equalizer->deletePreset(position);
}

void PlayerEffectsController::cancelDeleteAlert() {
    if (!m_deleteAlert)
        return;
    m_deleteAlert.reset();
    Q_EMIT deleteAlertChanged();
}

} // namespace tonewell
