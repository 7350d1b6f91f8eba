import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tonewell

// A playlist's songs: a tap plays the playlist from that song, the play-all button from the
// first; a row's menu takes the song out of the playlist.
Drawer {
    id: sheet
    property var model: null
    edge: Qt.BottomEdge
    onClosed: model = null

    background: Rectangle {
        color: sheet.Material.dialogColor
        radius: 12
    }
    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        RowLayout {
            Layout.fillWidth: true
            Label {
                objectName: "playlistSheetTitle"
                Layout.fillWidth: true
                padding: 16
                font.pixelSize: 20
                font.bold: true
                elide: Text.ElideRight
                text: sheet.model ? sheet.model.playlistName : ""
            }
            Button {
                objectName: "playAll"
                Layout.rightMargin: 12
                text: qsTr("Play All")
                enabled: sheet.model !== null && sheet.model.count > 0
                highlighted: true
                Accessible.name: qsTr("Play all songs")
                onClicked: {
                    sheet.model.playAll()
                    sheet.close()
                }
            }
        }
        Label {
            Layout.fillWidth: true
            leftPadding: 16
            visible: sheet.model !== null && sheet.model.count === 0
            opacity: 0.7
            text: qsTr("No songs yet.")
        }
        ListView {
            objectName: "playlistSongs"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: sheet.model
            delegate: ItemDelegate {
                id: row
                required property int index
                required property string title
                required property string artist
                required property bool available
                objectName: "playlistSong" + index
                width: ListView.view.width
                contentItem: RowLayout {
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        // A song whose file has gone shows faded; it plays nothing.
                        opacity: row.available ? 1.0 : 0.5
                        Label {
                            objectName: "playlistSongTitle" + row.index
                            Layout.fillWidth: true
                            elide: Text.ElideRight
                            text: row.title
                        }
                        Label {
                            Layout.fillWidth: true
                            elide: Text.ElideRight
                            opacity: 0.7
                            font.pixelSize: 12
                            text: row.artist.length > 0 ? row.artist : "-"
                        }
                    }
                    ToolButton {
                        objectName: "playlistSongMenu" + row.index
                        text: "\u22EE"
                        Accessible.name: qsTr("More for %1").arg(row.title)
                        onClicked: menu.open()
                        Menu {
                            id: menu
                            MenuItem {
                                objectName: "removePlaylistSong" + row.index
                                text: qsTr("Remove from Playlist")
                                onTriggered: sheet.model.removeAt(row.index)
                            }
                        }
                    }
                }
                onClicked: {
                    sheet.model.playAt(index)
                    sheet.close()
                }
                Accessible.name: title
                Accessible.description: available ? "" : qsTr("The file is gone")
            }
        }
    }
}
