import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tonewell

// The Playlists tab: the favourites tile, then the playlists with their song counts, and the
// create dialog.
Page {
    id: page
    // A short message for the user, shown by the window.
    signal indicate(string text)
    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            Label {
                Layout.fillWidth: true
                leftPadding: 16
                text: qsTr("Playlists")
                font.pixelSize: 20
                font.bold: true
            }
            ToolButton {
                objectName: "createPlaylist"
                text: "+"
                font.pixelSize: 22
                Accessible.name: qsTr("Create a playlist")
                onClicked: {
                    createDialog.model = App.playlists.newCreateDialog()
                    createDialog.open()
                }
            }
        }
    }

    ListView {
        objectName: "playlistList"
        anchors.fill: parent
        clip: true
        model: App.playlists
        header: ItemDelegate {
            objectName: "favouritesTile"
            width: ListView.view.width
            text: App.playlists.favouritesTileTitle
            font.bold: true
            Accessible.name: text
            onClicked: favouritesSheet.open()
        }
        delegate: ItemDelegate {
            id: row
            required property int index
            required property string name
            required property string songCountText
            objectName: "playlist" + index
            width: ListView.view.width
            contentItem: RowLayout {
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        objectName: "playlistTitle" + row.index
                        Layout.fillWidth: true
                        elide: Text.ElideRight
                        text: row.name
                    }
                    Label {
                        opacity: 0.7
                        font.pixelSize: 12
                        text: row.songCountText
                    }
                }
                ToolButton {
                    objectName: "playlistMenu" + row.index
                    text: "\u22EE"
                    Accessible.name: qsTr("More for %1").arg(row.name)
                    onClicked: menu.open()
                    Menu {
                        id: menu
                        MenuItem {
                            objectName: "renamePlaylist" + row.index
                            text: qsTr("Rename")
                            onTriggered: {
                                renameDialog.model = App.playlists.newRenameDialog(row.index)
                                renameDialog.open()
                            }
                        }
                        MenuItem {
                            objectName: "deletePlaylist" + row.index
                            text: qsTr("Delete")
                            onTriggered: {
                                deleteDialog.model = App.playlists.newDeleteAlert(row.index)
                                deleteDialog.open()
                            }
                        }
                    }
                }
            }
            onClicked: {
                playlistSheet.model = App.openPlaylist(row.index)
                playlistSheet.open()
            }
            Accessible.name: name + ", " + songCountText
        }
    }

    FavouritesSheet {
        id: favouritesSheet
        objectName: "favouritesSheet"
        width: page.width
        height: page.height * 0.85
        onIndicate: text => page.indicate(text)
    }

    PlaylistSheet {
        id: playlistSheet
        objectName: "playlistSheet"
        width: page.width
        height: page.height * 0.85
    }

    Dialog {
        id: renameDialog
        objectName: "renamePlaylistDialog"
        property var model: null
        anchors.centerIn: parent
        width: Math.min(parent.width - 32, 360)
        modal: true
        title: model ? model.title : ""
        onClosed: model = null
        ColumnLayout {
            anchors.fill: parent
            Label {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                text: renameDialog.model ? renameDialog.model.message : ""
            }
            TextField {
                objectName: "renamePlaylistName"
                Layout.fillWidth: true
                placeholderText: renameDialog.model ? renameDialog.model.placeholder : ""
                text: renameDialog.model ? renameDialog.model.text : ""
                onTextEdited: if (renameDialog.model) renameDialog.model.text = text
            }
        }
        footer: DialogButtonBox {
            Button {
                text: renameDialog.model ? renameDialog.model.cancelButton : ""
                flat: true
                onClicked: renameDialog.close()
            }
            Button {
                objectName: "renamePlaylistConfirm"
                text: renameDialog.model ? renameDialog.model.doneButton : ""
                enabled: renameDialog.model ? renameDialog.model.doneEnabled : false
                flat: true
                onClicked: {
                    renameDialog.model.done()
                    renameDialog.close()
                }
            }
        }
    }

    // The confirmation, or the "Attention" alert while the queue plays from that playlist.
    Dialog {
        id: deleteDialog
        objectName: "deletePlaylistDialog"
        property var model: null
        readonly property var prompt: model ? model.prompt : null
        anchors.centerIn: parent
        width: Math.min(parent.width - 32, 360)
        modal: true
        title: prompt ? prompt.title : ""
        onClosed: model = null
        Label {
            objectName: "deletePlaylistMessage"
            width: parent.width
            wrapMode: Text.WordWrap
            text: deleteDialog.prompt ? deleteDialog.prompt.message : ""
        }
        footer: DialogButtonBox {
            Repeater {
                model: deleteDialog.prompt ? deleteDialog.prompt.buttons : []
                Button {
                    required property int index
                    required property string modelData
                    objectName: "deletePlaylistButton" + index
                    text: modelData
                    flat: true
                    onClicked: {
                        // The confirmation's first button is "Delete Playlist"; the
                        // "Attention" alert only informs.
                        const confirms = !deleteDialog.model.playing && index === 0
                        if (confirms)
                            deleteDialog.model.confirm()
                        deleteDialog.close()
                    }
                }
            }
        }
    }

    Dialog {
        id: createDialog
        objectName: "createPlaylistDialog"
        property var model: null
        anchors.centerIn: parent
        width: Math.min(parent.width - 32, 360)
        modal: true
        title: model ? model.title : ""
        onClosed: model = null

        TextField {
            objectName: "playlistName"
            width: parent.width
            placeholderText: createDialog.model ? createDialog.model.placeholder : ""
            text: createDialog.model ? createDialog.model.text : ""
            onTextEdited: if (createDialog.model) createDialog.model.text = text
        }
        footer: DialogButtonBox {
            Button {
                text: createDialog.model ? createDialog.model.cancelButton : ""
                flat: true
                onClicked: createDialog.close()
            }
            Button {
                objectName: "createPlaylistConfirm"
                text: createDialog.model ? createDialog.model.createButton : ""
                enabled: createDialog.model ? createDialog.model.createEnabled : false
                flat: true
                onClicked: {
                    createDialog.model.create()
                    createDialog.close()
                }
            }
        }
    }
}
