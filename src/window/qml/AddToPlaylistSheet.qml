import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tonewell

// Adds a song to a playlist the user picks, or to a new one. Opened for a file of the Downloads
// list or for the song that plays; it closes itself once the song is in.
Drawer {
    id: sheet
    property var picker: null
    edge: Qt.BottomEdge
    // A short message for the user, shown by the window (it outlives the sheet).
    signal indicate(string text)

    // A null picker was refused, and its alert is already on its way.
    function show(newPicker) {
        if (!newPicker)
            return
        picker = newPicker
        open()
    }
    function showForLibrarySong(list, row) {
        show(App.pickerForLibrarySong(list, row))
    }
    function showForCurrentSong() {
        show(App.pickerForCurrentSong())
    }
    function showForMusicFile(row) {
        show(App.pickerForMusicFile(row))
    }

    onClosed: {
        createDialog.close()
        createDialog.model = null
        picker = null
    }

    Connections {
        target: sheet.picker
        function onMessageShown(message) {
            // An indicator has no buttons; an alert waits for its "OK".
            if (message.buttons.length === 0) {
                sheet.indicate(message.title)
                return
            }
            alertDialog.title = message.title
            alertText.text = message.message
            alertButton.text = message.buttons[0]
            alertDialog.open()
        }
        function onCloseRequested() {
            sheet.close()
        }
    }

    background: Rectangle {
        color: sheet.Material.dialogColor
        radius: 12
    }
    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        Label {
            Layout.fillWidth: true
            padding: 16
            font.pixelSize: 20
            font.bold: true
            text: qsTr("Add to Playlist")
        }
        ItemDelegate {
            objectName: "pickerNewPlaylist"
            Layout.fillWidth: true
            text: qsTr("New Playlist")
            font.bold: true
            Accessible.name: qsTr("Add to a new playlist")
            onClicked: {
                createDialog.model = sheet.picker.newCreateDialog()
                createDialog.open()
            }
        }
        ListView {
            objectName: "pickerPlaylists"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: sheet.picker ? sheet.picker.playlistList : null
            delegate: ItemDelegate {
                id: row
                required property int index
                required property string name
                required property string songCountText
                objectName: "pickPlaylist" + index
                width: ListView.view.width
                contentItem: ColumnLayout {
                    spacing: 2
                    Label {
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
                onClicked: sheet.picker.addToRow(index)
                Accessible.name: name + ", " + songCountText
            }
        }
    }

    // "Failed" with nothing to add, or the song was there already; its button may close the
    // sheet (the picker says).
    Dialog {
        id: alertDialog
        objectName: "pickerAlert"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent.width - 32, 360)
        modal: true
        closePolicy: Popup.NoAutoClose
        Label {
            id: alertText
            objectName: "pickerAlertText"
            width: parent.width
            visible: text.length > 0
            wrapMode: Text.WordWrap
        }
        footer: DialogButtonBox {
            Button {
                id: alertButton
                objectName: "pickerAlertOk"
                flat: true
                onClicked: {
                    alertDialog.close()
                    if (sheet.picker)
                        sheet.picker.acknowledgeAlert()
                }
            }
        }
    }

    // A new playlist, which the song goes into at once.
    Dialog {
        id: createDialog
        objectName: "pickerCreateDialog"
        property var model: null
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent.width - 32, 360)
        modal: true
        title: model ? model.title : ""
        TextField {
            objectName: "pickerPlaylistName"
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
                objectName: "pickerCreateConfirm"
                text: createDialog.model ? createDialog.model.createButton : ""
                enabled: createDialog.model ? createDialog.model.createEnabled : false
                flat: true
                onClicked: {
                    const dialog = createDialog.model
                    createDialog.close()
                    dialog.create()
                }
            }
        }
    }
}
