#pragma once

#include "engine/BuiltInPresets.h"
#include "store/StoreRecords.h"
#include "ui/BassBoosterView.h"
#include "ui/EqualizerView.h"
#include "ui/VolumeBoosterView.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

namespace tonewell {

class PlaybackEngine;
class LibraryStore;
class DefaultManager;
class PresetNameDialog;

/// The player page's effect buttons.
enum class EffectPanel { equalizer, bassBooster, volumeBooster, visualizer };

/// Which effects the player page's buttons show as switched on.
struct EffectIndicators {
    bool equalizer = false;
    bool bassBooster = false;
    bool volumeBooster = false;
    friend bool operator==(const EffectIndicators&, const EffectIndicators&) = default;
};

/// The player page's side of the three effect panels: builds them, forwards each of their
/// reports to the effects engine, shows the preset dialogs they ask for, and keeps the effect
/// indicators of its buttons current. Main thread only.
class PlayerEffectsController : public QObject,
                                public EqualizerViewDelegate,
                                public BassBoosterViewDelegate,
                                public VolumeBoosterViewDelegate {
    Q_OBJECT
public:
    /// Answers whether a panel may open now; it shows its own alert when not.
    using PanelGuard = std::function<bool(EffectPanel)>;

    /// Builds and lays out the panels, which send the stored settings to `engine` at once.
    /// `engine` may be null (the settings are then only stored); it, the defaults and the store
    /// must outlive the controller.
    PlayerEffectsController(PlaybackEngine* engine, DefaultManager& defaults, LibraryStore& store,
                            QList<BuiltInPreset> builtInPresets = BuiltInPresets::load(),
                            QObject* parent = nullptr);
    ~PlayerEffectsController() override;

    DefaultManager& defaults() { return m_defaults; }
    LibraryStore& store() { return m_store; }
    EqualizerView& equalizer() { return *m_equalizer; }
    BassBoosterView& bassBooster() { return *m_bassBooster; }
    VolumeBoosterView& volumeBooster() { return *m_volumeBooster; }

    /// The player page answers this (a protected library song keeps the panels closed).
    void setPanelGuard(PanelGuard guard) { m_guard = std::move(guard); }
    /// A tap on an effect button: false when the guard keeps the panel closed.
    bool openPanel(EffectPanel panel) const;
    EffectIndicators indicators() const;

    // The preset dialogs.
    /// The save or rename dialog on screen; null when none is.
    PresetNameDialog* nameDialog() const { return m_nameDialog.get(); }
    /// The dialog's confirm button; false (and the dialog stays) while it is disabled. A save
    /// that finds no stored gains closes the dialog without saving and also answers false.
    bool confirmNameDialog();
    void cancelNameDialog();
    /// The delete confirmation on screen: the preset and its position.
    std::optional<std::pair<CustomPreset, int>> deleteAlert() const { return m_deleteAlert; }
    void confirmDeleteAlert();
    void cancelDeleteAlert();
    QString tempPresetNameToRename() const { return m_tempPresetNameToRename; }

    static inline const QString deleteAlertMessage =
        QStringLiteral("Are you sure you want to delete this preset?");
    static inline const QString deletePresetButton = QStringLiteral("Delete Preset");
    static inline const QString cancelButton = QStringLiteral("Cancel");

    // EqualizerViewDelegate
    void equalizerBandDidChange(int band, float gain) override;
    void equalizerValuesDidChange(const QVector<float>& gains) override;
    void presetSaveRequested() override;
    void presetRenameRequested(const CustomPreset& preset) override;
    void presetDeleteRequested(const CustomPreset& preset, int position) override;
    // BassBoosterViewDelegate
    void bassBoostDidChange(float level, bool active) override;
    // VolumeBoosterViewDelegate
    void volumeBoostDidChange(float level, bool active) override;

Q_SIGNALS:
    /// Queued after each report, as the buttons refresh on the next turn of the event loop.
    void indicatorsChanged(tonewell::EffectIndicators indicators);
    void nameDialogShown(tonewell::PresetNameDialog* dialog);
    void deleteAlertShown(const tonewell::CustomPreset& preset, int position);

private:
    void refreshIndicators();

    PlaybackEngine* m_engine;
    DefaultManager& m_defaults;
    LibraryStore& m_store;
    PanelGuard m_guard;
    std::unique_ptr<EqualizerView> m_equalizer;
    std::unique_ptr<BassBoosterView> m_bassBooster;
    std::unique_ptr<VolumeBoosterView> m_volumeBooster;

    std::unique_ptr<PresetNameDialog> m_nameDialog;
    std::optional<CustomPreset> m_renaming;
    QString m_tempPresetNameToRename;
    std::optional<std::pair<CustomPreset, int>> m_deleteAlert;
};

} // namespace tonewell
