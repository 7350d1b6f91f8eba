import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tonewell

// One Dropbox folder: its sub-folders, then its audio files with a tick each; Select All and
// Download at the bottom. The root has Cancel and Logout; a sub-folder has Back and Cancel.
Page {
    id: view
    property DropboxFolderScreen screen
    // Names of this page's controls carry its depth, so a sub-folder's differ from its parent's.
    readonly property string depth: StackView.index > 0 ? String(StackView.index) : ""
    signal back()
    signal cancel()
    signal logout()
    signal folderOpened(DropboxFolderScreen folder)

    background: Rectangle { color: "#121212" }

    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            ToolButton {
                objectName: view.screen && view.screen.isRoot ? "dropboxCancel" : "dropboxBack"
                text: view.screen && view.screen.isRoot ? qsTr("Cancel") : qsTr("Back")
                Accessible.name: text
                onClicked: view.screen.isRoot ? view.cancel() : view.back()
            }
            Label {
                objectName: "dropboxTitle" + view.depth
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: view.screen ? view.screen.title : ""
                font.pixelSize: 18
                font.bold: true
                elide: Text.ElideMiddle
            }
            ToolButton {
                objectName: view.screen && view.screen.isRoot ? "dropboxLogout" : "dropboxFolderCancel"
                text: view.screen && view.screen.isRoot ? qsTr("Logout") : qsTr("Cancel")
                Accessible.name: text
                onClicked: view.screen.isRoot ? view.logout() : view.cancel()
            }
        }
    }

    ListView {
        id: list
        objectName: "dropboxList" + view.depth
        anchors.fill: parent
        clip: true
        model: view.screen
        section.property: "section"
        section.delegate: Label {
            required property string section
            width: ListView.view.width
            padding: 12
            text: section === "0" ? qsTr("Folders") : qsTr("Audio")
            color: Material.accent
            font.bold: true
        }
        delegate: ItemDelegate {
            id: row
            required property int index
            required property string name
            required property int section
            required property bool ticked
            required property string iconName
            objectName: "dropboxRow" + view.depth + "_" + index
            width: ListView.view.width
            height: 56
            Accessible.name: name
            onClicked: {
                if (section === 0) {
                    const folder = view.screen.openFolder(index)
                    if (folder)
                        view.folderOpened(folder)
                } else {
                    view.screen.toggle(index)
                }
            }
            contentItem: RowLayout {
                spacing: 12
                Image {
                    source: "qrc:/Tonewell/icons/" + row.iconName + ".svg"
                    sourceSize: Qt.size(24, 24)
                }
                Label {
                    Layout.fillWidth: true
                    text: row.name
                    elide: Text.ElideRight
                }
                CheckBox {
                    objectName: "dropboxTick" + view.depth + "_" + row.index
                    visible: row.section === 1
                    checked: row.ticked
                    Accessible.name: qsTr("Tick %1").arg(row.name)
                    onClicked: view.screen.toggle(row.index)
                }
            }
        }
    }

    BusyIndicator {
        objectName: "dropboxSpinner" + view.depth
        anchors.centerIn: parent
        running: view.screen ? view.screen.loading : false
        visible: running
    }
    Label {
        objectName: "dropboxEmpty" + view.depth
        anchors.centerIn: parent
        visible: view.screen ? view.screen.emptyViewVisible && !view.screen.alertTitle : false
        text: qsTr("No folders or audio files here.")
        color: "#9e9e9e"
    }

    footer: ToolBar {
        RowLayout {
            anchors.fill: parent
            // Side margins only: the bar is as high as its buttons.
            anchors.leftMargin: 8
            anchors.rightMargin: 8
            Button {
                objectName: "dropboxSelectAll" + view.depth
                text: view.screen ? view.screen.selectAllText : ""
                enabled: view.screen ? view.screen.selectAllEnabled : false
                flat: true
                Accessible.name: text
                onClicked: view.screen.selectAll()
            }
            Item { Layout.fillWidth: true }
            Button {
                objectName: "dropboxDownload" + view.depth
                text: qsTr("Download")
                enabled: view.screen ? view.screen.downloadEnabled : false
                highlighted: true
                Accessible.name: text
                onClicked: view.screen.download()
            }
        }
    }

    Dialog {
        objectName: "dropboxAlert" + view.depth
        anchors.centerIn: parent
        modal: true
        title: view.screen ? view.screen.alertTitle : ""
        visible: view.screen ? view.screen.alertTitle.length > 0 : false
        standardButtons: Dialog.Ok
        Label {
            objectName: "dropboxAlertMessage" + view.depth
            text: view.screen ? view.screen.alertMessage : ""
            wrapMode: Text.WordWrap
        }
        // OK, Escape or a tap outside: the listing is not coming, so the browser closes.
        onClosed: {
            view.screen.dismissAlert()
            view.cancel()
        }
    }
}
