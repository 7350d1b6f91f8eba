/*
 * Registers C++ view models, and one value type, under QML names through foreign declarations, so
 * the classes themselves carry no QML macros.
 */
#pragma once

// The view models the QML binds to, registered with the window's module. They live in their
// own libraries, which know nothing of QML.

#include "playback/PlayerPage.h"
#include "ui/AddToPlaylistPicker.h"
#include "ui/BassBoosterView.h"
#include "ui/CreatePlaylistDialog.h"
#include "ui/DeleteDownloadAlert.h"
#include "ui/DeletePlaylistAlert.h"
#include "ui/DownloadsScreen.h"
#include "ui/EqualizerView.h"
#include "ui/FavouritesScreen.h"
#include "ui/MusicFolderModel.h"
#include "ui/PlayerEffectsController.h"
#include "ui/PlaylistScreens.h"
#include "ui/PresetListModel.h"
#include "ui/PresetNameDialog.h"
#include "ui/QueueScreen.h"
#include "ui/RenamePlaylistDialog.h"
#include "ui/ReportProblemPage.h"
#include "ui/VolumeBoosterView.h"

#include <QtQml/qqml.h>

namespace tonewell {

// The struct holds only macros, read by moc through Q_GADGET. QML_FOREIGN names the real class,
// and QML_NAMED_ELEMENT gives the name QML uses. QML_UNCREATABLE makes QML refuse to build one and
// report its string as the error. The structs below follow this pattern, except the one for
// ScreenMessage.
struct PlayerPageForeign {
    Q_GADGET
    QML_FOREIGN(tonewell::PlayerPage)
    QML_NAMED_ELEMENT(Player)
    QML_UNCREATABLE("The application owns the player page.")
};

// QML sees this class as ReportProblemForm, not by its C++ name.
struct ReportProblemForeign {
    Q_GADGET
    QML_FOREIGN(tonewell::ReportProblemPage)
    QML_NAMED_ELEMENT(ReportProblemForm)
    QML_UNCREATABLE("Made by the window for one visit to the screen.")
};

struct QueueScreenForeign {
    Q_GADGET
    QML_FOREIGN(tonewell::QueueScreen)
    QML_NAMED_ELEMENT(QueueScreen)
    QML_UNCREATABLE("The window owns the queue screen.")
};

// Exposed as Effects. QML can use an instance it is handed but cannot make one.
struct EffectsForeign {
    Q_GADGET
    QML_FOREIGN(tonewell::PlayerEffectsController)
    QML_NAMED_ELEMENT(Effects)
    QML_UNCREATABLE("The application owns the effect panels.")
};

struct EqualizerForeign {
    Q_GADGET
    QML_FOREIGN(tonewell::EqualizerView)
    QML_NAMED_ELEMENT(Equalizer)
    QML_UNCREATABLE("The effect panels own the equalizer.")
};

struct PresetListForeign {
    Q_GADGET
    QML_FOREIGN(tonewell::PresetListModel)
    QML_NAMED_ELEMENT(PresetList)
    QML_UNCREATABLE("The equalizer owns its preset lists.")
};

struct PresetNameDialogForeign {
    Q_GADGET
    QML_FOREIGN(tonewell::PresetNameDialog)
    QML_NAMED_ELEMENT(PresetNameDialog)
    QML_UNCREATABLE("The effect panels open the preset dialogs.")
};

struct BassBoosterForeign {
    Q_GADGET
    QML_FOREIGN(tonewell::BassBoosterView)
    QML_NAMED_ELEMENT(BassBooster)
    QML_UNCREATABLE("The effect panels own the bass booster.")
};

struct VolumeBoosterForeign {
    Q_GADGET
    QML_FOREIGN(tonewell::VolumeBoosterView)
    QML_NAMED_ELEMENT(VolumeBooster)
    QML_UNCREATABLE("The effect panels own the volume booster.")
};

// PlaylistsModel is known to QML as Playlists.
struct PlaylistsForeign {
    Q_GADGET
    QML_FOREIGN(tonewell::PlaylistsModel)
    QML_NAMED_ELEMENT(Playlists)
    QML_UNCREATABLE("The window owns the playlists list.")
};

struct CreatePlaylistDialogForeign {
    Q_GADGET
    QML_FOREIGN(tonewell::CreatePlaylistDialog)
    QML_NAMED_ELEMENT(CreatePlaylistDialog)
    QML_UNCREATABLE("The playlists list makes its dialogs.")
};

struct DownloadsScreenForeign {
    Q_GADGET
    QML_FOREIGN(tonewell::DownloadsScreen)
    QML_NAMED_ELEMENT(DownloadsScreen)
    QML_UNCREATABLE("The window owns the Downloads tab.")
};

struct MusicFolderForeign {
    Q_GADGET
    QML_FOREIGN(tonewell::MusicFolderModel)
    QML_NAMED_ELEMENT(MusicFolder)
    QML_UNCREATABLE("The window owns the music folder's list.")
};

// Registered as a value type with a lowercase name, as QML value types require. QML holds it by
// value in properties and arguments rather than as an object.
struct ScreenMessageForeign {
    Q_GADGET
    QML_FOREIGN(tonewell::ScreenMessage)
    QML_VALUE_TYPE(screenMessage)
};

struct RenamePlaylistDialogForeign {
    Q_GADGET
    QML_FOREIGN(tonewell::RenamePlaylistDialog)
    QML_NAMED_ELEMENT(RenamePlaylistDialog)
    QML_UNCREATABLE("The playlists list makes its dialogs.")
};

struct DeletePlaylistAlertForeign {
    Q_GADGET
    QML_FOREIGN(tonewell::DeletePlaylistAlert)
    QML_NAMED_ELEMENT(DeletePlaylistAlert)
    QML_UNCREATABLE("The playlists list makes its dialogs.")
};

// PlaylistEntriesModel appears in QML as PlaylistEntries.
struct PlaylistEntriesForeign {
    Q_GADGET
    QML_FOREIGN(tonewell::PlaylistEntriesModel)
    QML_NAMED_ELEMENT(PlaylistEntries)
    QML_UNCREATABLE("The window opens a playlist's songs.")
};

struct FavouritesForeign {
    Q_GADGET
    QML_FOREIGN(tonewell::FavouritesScreen)
    QML_NAMED_ELEMENT(Favourites)
    QML_UNCREATABLE("The window owns the favourites list.")
};

struct AddToPlaylistPickerForeign {
    Q_GADGET
    QML_FOREIGN(tonewell::AddToPlaylistPicker)
    QML_NAMED_ELEMENT(AddToPlaylistPicker)
    QML_UNCREATABLE("The window makes a picker for the songs to add.")
};

// A new view model needs its header included above and a struct shaped like these.
struct DeleteDownloadAlertForeign {
    Q_GADGET
    QML_FOREIGN(tonewell::DeleteDownloadAlert)
    QML_NAMED_ELEMENT(DeleteDownloadAlert)
    QML_UNCREATABLE("The window makes the Downloads list's delete alert.")
};

} // namespace tonewell
