#pragma once

#include "engine/BuiltInPresets.h"
#include "store/StoreRecords.h"
#include "ui/BassBoosterView.h"
#include "ui/EqualizerView.h"
#include "ui/VolumeBoosterView.h"

#include <QObject>
#include <QPointer>
#include <QtQmlIntegration/qqmlintegration.h>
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
    QML_ELEMENT
    QML_UNCREATABLE("owned by the application")
    Q_MOC_INCLUDE("ui/PresetNameDialog.h")
    Q_PROPERTY(tonewell::EqualizerView* equalizer READ equalizerView CONSTANT)
    Q_PROPERTY(tonewell::BassBoosterView* bassBooster READ bassBoosterView CONSTANT)
    Q_PROPERTY(tonewell::VolumeBoosterView* volumeBooster READ volumeBoosterView CONSTANT)
    // The effect buttons' indicators.
    Q_PROPERTY(bool equalizerOn READ isEqualizerOn NOTIFY indicatorsChanged)
    Q_PROPERTY(bool bassBoosterOn READ isBassBoosterOn NOTIFY indicatorsChanged)
    Q_PROPERTY(bool volumeBoosterOn READ isVolumeBoosterOn NOTIFY indicatorsChanged)
    /// The save or rename dialog on screen; null when none is.
    Q_PROPERTY(tonewell::PresetNameDialog* nameDialog READ nameDialog NOTIFY nameDialogChanged)
    // The delete confirmation.
    Q_PROPERTY(bool deleteAlertOpen READ isDeleteAlertOpen NOTIFY deleteAlertChanged)
    Q_PROPERTY(QString deleteAlertPresetName READ deleteAlertPresetName NOTIFY deleteAlertChanged)
    Q_PROPERTY(QString deleteAlertMessage READ deleteAlertMessageText CONSTANT)
    Q_PROPERTY(QString deletePresetButton READ deletePresetButtonText CONSTANT)
    Q_PROPERTY(QString cancelButton READ cancelButtonText CONSTANT)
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
    EqualizerView* equalizerView() const { return m_equalizer.get(); }
    BassBoosterView* bassBoosterView() const { return m_bassBooster.get(); }
    VolumeBoosterView* volumeBoosterView() const { return m_volumeBooster.get(); }

    /// The player page answers this (a protected library song keeps the panels closed).
    void setPanelGuard(PanelGuard guard) { m_guard = std::move(guard); }
    /// A tap on an effect button: false when the guard keeps the panel closed.
    bool openPanel(EffectPanel panel);
    /// openPanel with the panel as its number in EffectPanel; false for another number.
    Q_INVOKABLE bool openPanelAt(int panel);
    EffectIndicators indicators() const;
    /// The three effects back to a first start's state: switched off, the equalizer flat on
    /// its first preset, the boosters at their default levels. Saved presets stay.
    Q_INVOKABLE void resetEffects();
    bool isEqualizerOn() const { return indicators().equalizer; }
    bool isBassBoosterOn() const { return indicators().bassBooster; }
    bool isVolumeBoosterOn() const { return indicators().volumeBooster; }

    // The preset dialogs.
    /// The save or rename dialog on screen; null when none is.
    PresetNameDialog* nameDialog() const { return m_nameDialog.get(); }
    /// The dialog's confirm button; false (and the dialog stays) while it is disabled. A save
    /// that finds no stored gains closes the dialog without saving and also answers false.
    Q_INVOKABLE bool confirmNameDialog();
    Q_INVOKABLE void cancelNameDialog();
    /// The delete confirmation on screen: the preset and its position.
    std::optional<std::pair<CustomPreset, int>> deleteAlert() const { return m_deleteAlert; }
    bool isDeleteAlertOpen() const { return m_deleteAlert.has_value(); }
    /// The title of the preset the open delete alert is about.
    QString deleteAlertPresetName() const;
    Q_INVOKABLE void confirmDeleteAlert();
    Q_INVOKABLE void cancelDeleteAlert();
    QString tempPresetNameToRename() const { return m_tempPresetNameToRename; }

    static inline const QString deleteAlertMessage =
        QStringLiteral("Are you sure you want to delete this preset?");
    static inline const QString deletePresetButton = QStringLiteral("Delete Preset");
    static inline const QString cancelButton = QStringLiteral("Cancel");
    static QString deleteAlertMessageText() { return deleteAlertMessage; }
    static QString deletePresetButtonText() { return deletePresetButton; }
    static QString cancelButtonText() { return cancelButton; }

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
    /// A panel was let open (the visualizer stops when another one opens).
    void panelOpened(tonewell::EffectPanel panel);
    /// Queued after each report, as the buttons refresh on the next turn of the event loop.
    void indicatorsChanged(tonewell::EffectIndicators indicators);
    void nameDialogShown(tonewell::PresetNameDialog* dialog);
    /// A name dialog opened, or the one on screen closed.
    void nameDialogChanged();
    void deleteAlertShown(const tonewell::CustomPreset& preset, int position);
    /// The delete alert opened or closed.
    void deleteAlertChanged();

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
