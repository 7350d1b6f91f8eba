import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tonewell

// The player above the tabs while the full page is closed: tap to open it.
Pane {
    id: mini
    padding: 8
    Material.elevation: 4

    RowLayout {
        anchors.fill: parent
        spacing: 8

        Image {
            objectName: "miniArtwork"
            Layout.preferredWidth: 40
            Layout.preferredHeight: 40
            sourceSize: Qt.size(80, 80)
            fillMode: Image.PreserveAspectFit
            asynchronous: true
            source: App.artwork
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0
            Label {
                objectName: "miniTitle"
                Layout.fillWidth: true
                elide: Text.ElideRight
                font.bold: true
                text: App.player.title.length > 0 ? App.player.title : "-"
            }
            Label {
                Layout.fillWidth: true
                elide: Text.ElideRight
                opacity: 0.7
                text: App.player.artist.length > 0 ? App.player.artist : "-"
            }
        }
        ToolButton {
            objectName: "miniPlayPause"
            icon.source: App.player.playing ? "qrc:/Tonewell/icons/pause.svg" : "qrc:/Tonewell/icons/play.svg"
            Accessible.name: App.player.playing ? qsTr("Pause") : qsTr("Play")
            onClicked: App.player.btnPlayPauseAction()
        }
        ToolButton {
            objectName: "miniNext"
            icon.source: "qrc:/Tonewell/icons/next.svg"
            Accessible.name: qsTr("Next")
            onClicked: App.player.btnNextAction()
        }
    }

    TapHandler {
        onTapped: App.player.pageStatus = 2
    }
}
