import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tonewell

// The full music player page.
Page {
    id: page
    signal queueRequested()
    // 0 equalizer, 1 bass booster, 2 volume booster, 3 visualizer (guarded by the page).
    signal effectRequested(int panel)
    signal addToPlaylistRequested()
    signal protectedSongInfoRequested()
    signal trimRequested()

    function clock(seconds) {
        const s = Math.max(0, Math.floor(seconds))
        const m = Math.floor(s / 60)
        return String(m).padStart(2, "0") + ":" + String(s % 60).padStart(2, "0")
    }

    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            ToolButton {
                objectName: "closeToMini"
                icon.source: "qrc:/Tonewell/icons/chevron-down.svg"
                Accessible.name: qsTr("Close to the mini player")
                onClicked: App.player.pageStatus = 1
            }
            Item { Layout.fillWidth: true }
            ToolButton {
                objectName: "protectedSongInfo"
                visible: App.home.systemPlayerSong
                icon.source: "qrc:/Tonewell/icons/info.svg"
                Accessible.name: qsTr("Why this song takes no effects")
                onClicked: page.protectedSongInfoRequested()
            }
            ToolButton {
                objectName: "queueButton"
                icon.source: "qrc:/Tonewell/icons/queue.svg"
                Accessible.name: qsTr("Queue")
                onClicked: page.queueRequested()
            }
            ToolButton {
                objectName: "closePlayer"
                icon.source: "qrc:/Tonewell/icons/close.svg"
                Accessible.name: qsTr("Close the player")
                onClicked: App.player.closePlayer()
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 16

        // The song's cover, or our placeholder when it has none.
        Item {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: Math.min(page.width - 48, page.height * 0.4, 420)
            Layout.preferredHeight: Layout.preferredWidth
            // While the picture is read, the placeholder's colours.
            Rectangle {
                anchors.fill: parent
                visible: artwork.status !== Image.Ready
                gradient: Gradient {
                    GradientStop { position: 0; color: "#2EC4B6" }
                    GradientStop { position: 1; color: "#14213D" }
                }
                Image {
                    anchors.centerIn: parent
                    width: parent.width * 0.4
                    height: width
                    sourceSize: Qt.size(width, height)
                    source: "qrc:/Tonewell/icons/music.svg"
                    opacity: 0.55
                }
            }
            Image {
                id: artwork
                objectName: "artwork"
                anchors.fill: parent
                sourceSize: Qt.size(512, 512)
                fillMode: Image.PreserveAspectFit
                asynchronous: true
                source: App.artwork
                Accessible.role: Accessible.Graphic
                Accessible.name: qsTr("Artwork")
            }
        }

        Label {
            objectName: "title"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            font.pixelSize: 22
            font.bold: true
            text: App.player.title.length > 0 ? App.player.title : "-"
        }
        Label {
            objectName: "artist"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            opacity: 0.7
            text: App.player.artist.length > 0 ? App.player.artist : "-"
        }
        // The AirPlay device sound goes to, when it goes to one.
        Label {
            objectName: "airPlayLabel"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            visible: App.player.airPlayDevice.length > 0
            color: Material.accent
            text: App.player.airPlayDevice
            Accessible.name: qsTr("Playing on %1").arg(App.player.airPlayDevice)
        }

        Slider {
            id: seek
            objectName: "seekSlider"
            Layout.fillWidth: true
            from: 0
            to: Math.max(App.player.totalTime, 0.001)
            // While dragged the slider keeps its own value; the page ignores position reports.
            value: pressed ? value : App.player.currentTime
            onPressedChanged: {
                App.player.seeking = pressed
                if (!pressed)
                    App.player.seekTo(value)
            }
            Accessible.name: qsTr("Position")
        }
        RowLayout {
            Layout.fillWidth: true
            Label {
                objectName: "elapsed"
                text: seek.pressed ? page.clock(seek.value)
                                   : (App.player.elapsedText.length > 0 ? App.player.elapsedText : "00:00")
            }
            Item { Layout.fillWidth: true }
            Label {
                objectName: "remaining"
                text: seek.pressed ? "-" + page.clock(App.player.totalTime - seek.value)
                                   : (App.player.remainingText.length > 0 ? App.player.remainingText : "-00:00")
            }
        }

        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 12
            ToolButton {
                objectName: "shuffle"
                icon.source: "qrc:/Tonewell/icons/shuffle.svg"
                checkable: true
                checked: App.player.shuffle
                onClicked: App.player.btnShuffleAction()
                Accessible.name: App.player.shuffle ? qsTr("Shuffle on") : qsTr("Shuffle off")
            }
            ToolButton {
                objectName: "previous"
                icon.source: "qrc:/Tonewell/icons/previous.svg"
                enabled: App.player.previousEnabled
                onClicked: App.player.btnPreviousAction()
                Accessible.name: qsTr("Previous")
            }
            RoundButton {
                objectName: "playPause"
                icon.source: App.player.playing ? "qrc:/Tonewell/icons/pause.svg" : "qrc:/Tonewell/icons/play.svg"
                icon.width: 32
                icon.height: 32
                highlighted: true
                Layout.preferredWidth: 64
                Layout.preferredHeight: 64
                onClicked: App.player.btnPlayPauseAction()
                Accessible.name: App.player.playing ? qsTr("Pause") : qsTr("Play")
            }
            ToolButton {
                objectName: "next"
                icon.source: "qrc:/Tonewell/icons/next.svg"
                enabled: App.player.nextEnabled
                onClicked: App.player.btnNextAction()
                Accessible.name: qsTr("Next")
            }
            ToolButton {
                objectName: "repeat"
                // 0 off, 1 repeat all, 2 repeat one.
                icon.source: App.player.repeatMode === 2 ? "qrc:/Tonewell/icons/repeat-one.svg" : "qrc:/Tonewell/icons/repeat.svg"
                checked: App.player.repeatMode !== 0
                onClicked: App.player.btnRepeateAction()
                Accessible.name: [qsTr("Repeat off"), qsTr("Repeat all"), qsTr("Repeat one")][App.player.repeatMode]
            }
        }

        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 24
            ToolButton {
                objectName: "favourite"
                icon.source: App.player.favourite ? "qrc:/Tonewell/icons/heart-filled.svg" : "qrc:/Tonewell/icons/heart.svg"
                onClicked: App.player.btnFavouriteAction()
                Accessible.name: App.player.favourite ? qsTr("Remove from favourites")
                                                      : qsTr("Add to favourites")
            }
            ToolButton {
                objectName: "addToPlaylist"
                icon.source: "qrc:/Tonewell/icons/playlist-add.svg"
                enabled: App.player.hasTrack
                onClicked: page.addToPlaylistRequested()
                Accessible.name: qsTr("Add to a playlist")
            }
            ToolButton {
                objectName: "trimButton"
                icon.source: "qrc:/Tonewell/icons/trim.svg"
                enabled: App.trimAvailable
                onClicked: page.trimRequested()
                Accessible.name: qsTr("Trim a clip of this song")
            }
        }
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 8
            Repeater {
                model: [
                    { name: "eqButton", text: qsTr("EQ"), on: App.effects.equalizerOn },
                    { name: "bassButton", text: qsTr("Bass"), on: App.effects.bassBoosterOn },
                    { name: "volumeButton", text: qsTr("Volume"), on: App.effects.volumeBoosterOn }
                ]
                Button {
                    required property int index
                    required property var modelData
                    objectName: modelData.name
                    text: modelData.text
                    highlighted: modelData.on
                    flat: !modelData.on
                    onClicked: page.effectRequested(index)
                    Accessible.name: qsTr("%1 panel, %2").arg(modelData.text)
                                                         .arg(modelData.on ? qsTr("on") : qsTr("off"))
                }
            }
            ToolButton {
                objectName: "visualizerButton"
                icon.source: "qrc:/Tonewell/icons/visualizer.svg"
                highlighted: App.visualizer.running
                onClicked: page.effectRequested(3)
                Accessible.name: qsTr("Visualizer")
            }
        }
        Item { Layout.fillHeight: true }
    }
}
