import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tonewell

// The Playlists tab: the favourites tile, then the playlists with their song counts, and the
// create dialog.
Page {
    id: page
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
            width: ListView.view.width
            text: App.playlists.favouritesTileTitle
            font.bold: true
            Accessible.name: text
        }
        delegate: ItemDelegate {
            required property int index
            required property string name
            required property string songCountText
            objectName: "playlist" + index
            width: ListView.view.width
            contentItem: ColumnLayout {
                spacing: 2
                Label {
                    Layout.fillWidth: true
                    elide: Text.ElideRight
                    text: name
                }
                Label {
                    opacity: 0.7
                    font.pixelSize: 12
                    text: songCountText
                }
            }
            Accessible.name: name + ", " + songCountText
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
