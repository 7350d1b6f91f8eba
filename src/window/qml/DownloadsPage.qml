import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Dialogs
import QtQuick.Layouts
import Tonewell

// The Downloads tab: the files in the music folder and the downloads on their way, with their
// bars and cancel buttons. A tap plays the folder's files as the queue; a row's menu deletes
// the file or adds it to a playlist; the import menu opens Dropbox, the file picker (files
// dropped on the window come in the same way) or Wi-Fi Sync.
Page {
    id: page
    // Messages for the files an import refused.
    signal importRefused(var messages)
    // The row's "Add to Playlist": the window's picker sheet takes it.
    signal addToPlaylistRequested(int row)
    // The import menu's entries that open other pages; the window routes them.
    signal dropboxRequested()
    signal wifiSyncRequested()
    // The "Network Issues" alert and the like.
    signal alertRequested(string title, string message)

    Connections {
        target: App.downloads
        function onDropboxRequested() { page.dropboxRequested() }
        function onWifiSyncRequested() { page.wifiSyncRequested() }
        function onFilePickerRequested() { fileDialog.open() }
    }
    // Each time the tab shows, the list is taken again.
    onVisibleChanged: if (visible) App.downloads.loadDirectoryFiles()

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
                objectName: "downloadsEdit"
                text: App.downloads.editButtonText
                enabled: App.downloads.editEnabled
                Accessible.name: text
                onClicked: App.downloads.toggleEditing()
            }
            ToolButton {
                objectName: "importFiles"
                text: qsTr("Import")
                Accessible.name: qsTr("Import")
                onClicked: importMenu.open()
            }
        }
    }

    // The import menu: a sheet at the bottom with the three ways in.
    Drawer {
        id: importMenu
        objectName: "importMenu"
        edge: Qt.BottomEdge
        width: page.width
        height: Math.min(200, page.height)
        ListView {
            anchors.fill: parent
            anchors.topMargin: 8
            model: App.downloads.importMenu
            delegate: ItemDelegate {
                required property int index
                required property string modelData
                objectName: "importEntry" + index
                width: ListView.view.width
                text: modelData
                icon.source: ["qrc:/Tonewell/icons/import-cloud.svg", "qrc:/Tonewell/icons/import-files.svg",
                              "qrc:/Tonewell/icons/import-wifi.svg"][index]
                Accessible.name: modelData
                onClicked: {
                    importMenu.close()
                    const refused = App.downloads.chooseImport(index)
                    if (refused.title.length > 0)
                        page.alertRequested(refused.title, refused.message)
                }
            }
        }
    }

    FileDialog {
        id: fileDialog
        objectName: "importFileDialog"
        title: qsTr("Import audio files")
        fileMode: FileDialog.OpenFiles
        // Each extension in any case: a picker matches the filter as written.
        nameFilters: App.downloads.fileDialogFilters
        currentFolder: App.downloads.fileDialogFolder
        onAccepted: page.importFiles(selectedFiles)
    }

    Label {
        objectName: "downloadsEmpty"
        anchors.centerIn: parent
        width: parent.width - 48
        visible: App.downloads.emptyViewVisible
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        opacity: 0.7
        text: App.downloads.emptyText
    }

    ListView {
        objectName: "musicFileList"
        anchors.fill: parent
        clip: true
        model: App.downloads.rows
        delegate: ItemDelegate {
            id: row
            required property int index
            required property string fileName
            required property string title
            required property string durationText
            required property string size
            required property bool pending
            required property double progress
            required property bool indeterminate
            readonly property bool ticked: App.downloads.selectedRows.indexOf(index) >= 0
            objectName: "musicFile" + index
            width: ListView.view.width
            contentItem: RowLayout {
                CheckBox {
                    objectName: "musicFileTick" + row.index
                    visible: App.downloads.editing
                    checked: row.ticked
                    Accessible.name: qsTr("Select %1").arg(row.fileName)
                    onClicked: App.downloads.setRowSelected(row.index, !row.ticked)
                }
                Label {
                    objectName: "musicFileTitle" + row.index
                    Layout.fillWidth: true
                    elide: Text.ElideMiddle
                    text: row.title
                }
                ProgressBar {
                    objectName: "musicFileProgress" + row.index
                    visible: row.pending
                    Layout.preferredWidth: 96
                    from: 0
                    to: 1
                    value: row.progress
                    indeterminate: row.indeterminate
                }
                ToolButton {
                    objectName: "cancelDownload" + row.index
                    visible: row.pending
                    icon.source: "qrc:/Tonewell/icons/close.svg"
                    Accessible.name: qsTr("Cancel %1").arg(row.fileName)
                    onClicked: App.downloads.cancel(row.index)
                }
                Label {
                    objectName: "musicFileDuration" + row.index
                    visible: !row.pending
                    opacity: 0.7
                    text: row.durationText
                }
                Label {
                    objectName: "musicFileSize" + row.index
                    visible: !row.pending
                    opacity: 0.7
                    text: row.size
                }
                ToolButton {
                    objectName: "musicFileMenu" + row.index
                    visible: !row.pending
                    text: "\u22EE"
                    Accessible.name: qsTr("More for %1").arg(row.fileName)
                    onClicked: menu.open()
                    Menu {
                        id: menu
                        MenuItem {
                            objectName: "deleteMusicFile" + row.index
                            text: qsTr("Delete from Downloads")
                            onTriggered: deleteDialog.ask(App.newDeleteDownloadAlert(row.index))
                        }
                        MenuItem {
                            objectName: "addMusicFileToPlaylist" + row.index
                            text: qsTr("Add to Playlist")
                            onTriggered: page.addToPlaylistRequested(row.index)
                        }
                    }
                }
            }
            onClicked: {
                if (App.downloads.editing)
                    App.downloads.setRowSelected(index, !ticked)
                else
                    App.downloads.play(index)
            }
            Accessible.name: fileName
        }
    }

    // The edit bar: Select All and Delete for the ticked rows.
    footer: ToolBar {
        objectName: "downloadsEditBar"
        visible: App.downloads.editing
        implicitHeight: 50
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 8
            Button {
                objectName: "downloadsSelectAll"
                text: App.downloads.selectAllText
                flat: true
                Accessible.name: text
                onClicked: App.downloads.toggleSelectAll()
            }
            Item { Layout.fillWidth: true }
            Button {
                objectName: "downloadsDeleteSelected"
                text: qsTr("Delete")
                enabled: App.downloads.deleteSelectedEnabled
                flat: true
                Material.foreground: Material.Red
                Accessible.name: text
                onClicked: deleteDialog.ask(App.downloads.deleteSelected())
            }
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
        function ask(alert) {
            if (!alert)
                return
            model = alert
            shown = alert.prompt
            asking = true
            open()
        }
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
