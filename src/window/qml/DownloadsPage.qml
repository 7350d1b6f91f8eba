import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Dialogs
import QtQuick.Layouts
import Tonewell

// The Downloads tab: the files in the music folder. A tap plays the folder as the queue; a
// row's menu deletes the file or adds it to a playlist; the import button (or files dropped on
// the window) copies files in.
Page {
    id: page
    // Messages for the files an import refused.
    signal importRefused(var messages)
    // The row's "Add to Playlist": the window's picker sheet takes it.
    signal addToPlaylistRequested(int row)

    function importFiles(urls) {
        const refused = App.importFiles(urls)
        if (refused.length > 0)
            page.importRefused(refused)
    }

    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            Label {
                Layout.fillWidth: true
                leftPadding: 16
                text: qsTr("Downloads")
                font.pixelSize: 20
                font.bold: true
            }
            ToolButton {
                objectName: "importFiles"
                text: qsTr("Import")
                onClicked: fileDialog.open()
            }
        }
    }

    FileDialog {
        id: fileDialog
        title: qsTr("Import audio files")
        fileMode: FileDialog.OpenFiles
        nameFilters: [qsTr("Audio files (*.mp3 *.m4a *.aac *.flac *.wav *.ogg *.opus *.aiff *.aif *.wma *.alac)"),
                      qsTr("All files (*)")]
        onAccepted: page.importFiles(selectedFiles)
    }

    Label {
        anchors.centerIn: parent
        width: parent.width - 48
        visible: App.musicFiles.count === 0
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        opacity: 0.7
        text: qsTr("No files yet. Import some, or drop them here.")
    }

    ListView {
        objectName: "musicFileList"
        anchors.fill: parent
        clip: true
        model: App.musicFiles
        delegate: ItemDelegate {
            id: row
            required property int index
            required property string fileName
            required property string title
            required property string durationText
            required property string size
            objectName: "musicFile" + index
            width: ListView.view.width
            contentItem: RowLayout {
                Label {
                    objectName: "musicFileTitle" + row.index
                    Layout.fillWidth: true
                    elide: Text.ElideMiddle
                    text: row.title
                }
                Label {
                    objectName: "musicFileDuration" + row.index
                    opacity: 0.7
                    text: row.durationText
                }
                Label {
                    objectName: "musicFileSize" + row.index
                    opacity: 0.7
                    text: row.size
                }
                ToolButton {
                    objectName: "musicFileMenu" + row.index
                    text: "\u22EE"
                    Accessible.name: qsTr("More for %1").arg(row.fileName)
                    onClicked: menu.open()
                    Menu {
                        id: menu
                        MenuItem {
                            objectName: "deleteMusicFile" + row.index
                            text: qsTr("Delete from Downloads")
                            onTriggered: {
                                deleteDialog.model = App.newDeleteDownloadAlert(row.index)
                                if (deleteDialog.model) {
                                    deleteDialog.shown = deleteDialog.model.prompt
                                    deleteDialog.asking = true
                                    deleteDialog.open()
                                }
                            }
                        }
                        MenuItem {
                            objectName: "addMusicFileToPlaylist" + row.index
                            text: qsTr("Add to Playlist")
                            onTriggered: page.addToPlaylistRequested(row.index)
                        }
                    }
                }
            }
            onClicked: App.playMusicFile(index)
            Accessible.name: fileName
        }
    }

    // The delete confirmation; in its place the "Attention" alert when the song plays.
    Dialog {
        id: deleteDialog
        objectName: "deleteSongDialog"
        property var model: null
        property var shown: null
        // The confirmation shows (not the alert that refused it).
        property bool asking: false
        anchors.centerIn: parent
        width: Math.min(parent.width - 32, 360)
        modal: true
        title: shown ? shown.title : ""
        onClosed: {
            model = null
            shown = null
            asking = false
        }
        Label {
            objectName: "deleteSongMessage"
            width: parent.width
            wrapMode: Text.WordWrap
            text: deleteDialog.shown ? deleteDialog.shown.message : ""
        }
        footer: DialogButtonBox {
            Repeater {
                model: deleteDialog.shown ? deleteDialog.shown.buttons : []
                Button {
                    required property int index
                    required property string modelData
                    objectName: "deleteSongButton" + index
                    text: modelData
                    flat: true
                    // "Delete" is the destructive one.
                    Material.foreground: deleteDialog.asking && index === 0
                                         ? Material.Red : deleteDialog.Material.foreground
                    onClicked: {
                        if (!deleteDialog.asking || index !== 0) {
                            deleteDialog.close()
                            return
                        }
                        const refused = deleteDialog.model.confirm()
                        if (refused.title.length > 0) {
                            deleteDialog.asking = false
                            deleteDialog.shown = refused
                        } else
                            deleteDialog.close()
                    }
                }
            }
        }
    }
}
