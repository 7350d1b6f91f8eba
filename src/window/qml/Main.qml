import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tonewell

ApplicationWindow {
    id: window
    width: 390
    height: 844
    minimumWidth: 360
    minimumHeight: 560
    visible: true
    title: qsTr("Tonewell")

    Material.theme: Material.Dark
    Material.accent: "#2EC4B6"

    // Wide windows get a side bar, narrow ones the phone's tab bar at the bottom.
    readonly property bool wide: width >= 800
    readonly property var tabNames: [qsTr("Home"), qsTr("Playlists"), qsTr("Downloads"),
                                     qsTr("Radio"), qsTr("Settings")]
    property int currentTab: 0

    // Player.pageStatus: 0 hidden, 1 mini, 2 full.
    readonly property bool playerShown: App.player.pageStatus === 2

    // The introduction, until it has been gone through once.
    Introduction {
        objectName: "introduction"
        anchors.fill: parent
        visible: !App.introFinished
        z: 10
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0
        visible: App.introFinished

        Pane {
            objectName: "sideBar"
            visible: window.wide
            Layout.fillHeight: true
            Layout.preferredWidth: 200
            padding: 0
            Material.elevation: 2

            ListView {
                anchors.fill: parent
                anchors.topMargin: 16
                model: window.tabNames
                delegate: ItemDelegate {
                    required property int index
                    required property string modelData
                    width: ListView.view.width
                    text: modelData
                    highlighted: index === window.currentTab
                    onClicked: window.currentTab = index
                    Accessible.name: modelData
                    Label {
                        visible: index === 2 && App.downloads.badge.length > 0
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.right: parent.right
                        anchors.rightMargin: 16
                        padding: 2
                        leftPadding: 6
                        rightPadding: 6
                        font.pixelSize: 11
                        color: "black"
                        text: App.downloads.badge
                        background: Rectangle { radius: height / 2; color: "#2EC4B6" }
                    }
                }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            StackLayout {
                id: pages
                Layout.fillWidth: true
                Layout.fillHeight: true
                currentIndex: window.currentTab

                HomePage {
                    objectName: "homePage"
                    onAddToPlaylistRequested: (list, row) => addToPlaylistSheet.showForLibrarySong(list, row)
                }
                PlaylistsPage {
                    objectName: "playlistsPage"
                    onIndicate: text => messageViews.indicate(text)
                }
                DownloadsPage {
                    id: downloadsPage
                    objectName: "downloadsPage"
                    onImportRefused: messages => messageViews.alert(qsTr("Import"), messages.join("\n"))
                    onAddToPlaylistRequested: row => addToPlaylistSheet.showForMusicFile(row)
                    onAlertRequested: (title, message) => messageViews.alert(title, message)
                }
                RadioPage {
                    objectName: "radioPage"
                }
                SettingsPage {
                    objectName: "settingsPage"
                }
            }

            MiniPlayer {
                objectName: "miniPlayer"
                Layout.fillWidth: true
                visible: App.player.hasTrack && !window.playerShown
            }

            TabBar {
                id: tabBar
                objectName: "tabBar"
                visible: !window.wide
                Layout.fillWidth: true
                currentIndex: window.currentTab
                onCurrentIndexChanged: window.currentTab = currentIndex
                Repeater {
                    model: window.tabNames
                    TabButton {
                        required property int index
                        required property string modelData
                        objectName: "tab" + index
                        text: modelData
                        font.capitalization: Font.MixedCase
                        font.pixelSize: 12
                        leftPadding: 2
                        rightPadding: 2
                        Accessible.name: modelData
                        // The Downloads tab's badge: downloads on their way.
                        Label {
                            objectName: index === 2 ? "downloadsBadge" : ""
                            visible: index === 2 && App.downloads.badge.length > 0
                            anchors.top: parent.top
                            anchors.right: parent.right
                            anchors.margins: 4
                            padding: 2
                            leftPadding: 6
                            rightPadding: 6
                            font.pixelSize: 11
                            color: "black"
                            text: App.downloads.badge
                            background: Rectangle { radius: height / 2; color: "#2EC4B6" }
                        }
                    }
                }
            }
        }
    }

    PlayerPage {
        objectName: "playerPage"
        anchors.fill: parent
        visible: window.playerShown
        onQueueRequested: queueSheet.open()
        onAddToPlaylistRequested: addToPlaylistSheet.showForCurrentSong()
        onProtectedSongInfoRequested: protectedSongsSheet.open()
        onTrimRequested: {
            // The page's guard may keep the trimmer closed (it shows its own alert then).
            const screen = App.openTrimmer()
            if (screen)
                trimmerPage.open(screen)
        }
        onEffectRequested: panel => {
            // The page's guard may keep a panel closed (it shows its own alert then).
            if (!App.effects.openPanelAt(panel))
                return
            [equalizerSheet, bassSheet, volumeSheet, visualizerSheet][panel].open()
        }
    }

    // A station tapped in the Radio tab plays here.
    RadioPlayerPage {
        objectName: "radioPlayerPage"
        anchors.fill: parent
        onAlert: (title, message) => messageViews.alert(title, message)
        onIndicate: text => messageViews.indicate(text)
    }

    TrimmerPage {
        id: trimmerPage
        objectName: "trimmerPage"
        anchors.fill: parent
        onAlert: (title, message) => messageViews.alert(title, message)
        onIndicate: text => messageViews.indicate(text)
    }

    // Dropbox, opened from the Downloads tab's import menu.
    DropboxSheet {
        id: dropboxSheet
        objectName: "dropboxSheet"
        anchors.fill: parent
    }
    Connections {
        target: downloadsPage
        ignoreUnknownSignals: true
        function onDropboxRequested() { dropboxSheet.open() }
    }

    // Wi-Fi Sync, opened from the Downloads tab's import menu.
    WifiSyncPage {
        id: wifiSyncPage
        objectName: "wifiSyncPage"
        anchors.fill: parent
    }
    Connections {
        target: downloadsPage
        ignoreUnknownSignals: true
        function onWifiSyncRequested() { wifiSyncPage.open() }
    }

    EqualizerSheet {
        id: equalizerSheet
        objectName: "equalizerSheet"
        width: window.width
        height: Math.min(window.height * 0.75, 560)
    }
    BoosterSheet {
        id: bassSheet
        objectName: "bassSheet"
        width: window.width
        height: 260
        booster: App.effects.bassBooster
        title: qsTr("Bass Booster")
        namePrefix: "bass"
    }
    BoosterSheet {
        id: volumeSheet
        objectName: "volumeSheet"
        width: window.width
        height: 300
        booster: App.effects.volumeBooster
        title: qsTr("Volume Booster")
        valueText: App.effects.volumeBooster.percentageText
        namePrefix: "volume"
    }
    VisualizerPanel {
        id: visualizerSheet
        objectName: "visualizerSheet"
        width: window.width
        height: Math.min(window.height * 0.75, 640)
    }
    PresetDialogs {
        anchors.fill: parent
    }
    MessageViews {
        id: messageViews
        anchors.fill: parent
        // What went wrong at start (a settings file or library that could not be read): the
        // app still runs, and says so once.
        Component.onCompleted: App.notices.forEach(notice => alert(qsTr("Tonewell"), notice))
    }

    // Files dropped anywhere on the window are imported as the Downloads tab's button does.
    DropArea {
        anchors.fill: parent
        onDropped: drop => {
            if (!drop.hasUrls)
                return
            downloadsPage.importFiles(drop.urls)
            window.currentTab = 2
            drop.accept()
        }
    }

    // Opened for a Downloads row or, with showForCurrentSong(), for the song that plays.
    AddToPlaylistSheet {
        id: addToPlaylistSheet
        objectName: "addToPlaylistSheet"
        width: window.width
        height: window.height * 0.7
        onIndicate: text => messageViews.indicate(text)
    }

    // The library's alerts: a song that cannot be played, one that takes no effects and why.
    Connections {
        target: App.player
        function onAlertRequested(title, message) { messageViews.alert(title, message) }
        function onProtectedSongAlertRequested(title) {
            libraryAlert.show(App.home.protectedSongAlert(title))
        }
    }
    Connections {
        target: App.home
        function onAlertRequested(title, message) { messageViews.alert(title, message) }
    }
    LibraryAlert {
        id: libraryAlert
        objectName: "libraryAlert"
    }
    ProtectedSongsSheet {
        id: protectedSongsSheet
        objectName: "protectedSongsSheet"
        width: window.width
        height: Math.min(window.height * 0.7, 520)
    }

    QueueSheet {
        id: queueSheet
        objectName: "queueSheet"
        width: window.width
        height: window.height * 0.8
    }

    Shortcut {
        sequence: "Space"
        enabled: App.player.hasTrack
        onActivated: App.player.btnPlayPauseAction()
    }
    Shortcut {
        sequence: "Ctrl+Right"
        enabled: App.player.hasTrack
        onActivated: App.player.btnNextAction()
    }
    Shortcut {
        sequence: "Ctrl+Left"
        enabled: App.player.previousEnabled
        onActivated: App.player.btnPreviousAction()
    }
    Shortcut {
        sequence: "Right"
        enabled: App.player.hasTrack
        onActivated: App.player.seekTo(App.player.currentTime + 5)
    }
    Shortcut {
        sequence: "Left"
        enabled: App.player.hasTrack
        onActivated: App.player.seekTo(Math.max(0, App.player.currentTime - 5))
    }
}
