import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tonewell

// The files waiting in the Wi-Fi Sync folder: its folders, then its audio files, ticked to be
// moved into Downloads. The Move alerts come one after the other; "Added to Downloads." ends it.
Page {
    id: page
    readonly property StagedFilesScreen files: App.stagedFiles
    property var alerts: []
    signal finished()

    visible: false
    background: Rectangle { color: "#121212" }

    function open() {
        files.reload()
        visible = true
    }
    function close() {
        alertDialog.close()
        visible = false
    }
    function showAlerts(texts) {
        alerts = texts
        nextAlert()
    }
    function nextAlert() {
        if (alerts.length === 0)
            return
        alertText.text = alerts[0]
        alerts = alerts.slice(1)
        alertDialog.open()
    }

    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            ToolButton {
                objectName: "stagedFilesBack"
                icon.source: "qrc:/Tonewell/icons/back.svg"
                Accessible.name: qsTr("Back")
                onClicked: page.close()
            }
            Label {
                Layout.fillWidth: true
                text: page.files.title
                font.pixelSize: 18
                font.bold: true
                elide: Text.ElideRight
            }
            ToolButton {
                objectName: "stagedFilesSelectAll"
                text: page.files.allTicked ? qsTr("Deselect All") : qsTr("Select All")
                Accessible.name: text
                onClicked: page.files.toggleAll()
            }
        }
    }

    footer: ToolBar {
        Button {
            objectName: "stagedFilesMove"
            anchors.centerIn: parent
            text: page.files.tickedCount > 0 ? qsTr("Move (%1)").arg(page.files.tickedCount) : qsTr("Move")
            enabled: page.files.tickedCount > 0
            highlighted: true
            Accessible.name: qsTr("Move")
            onClicked: page.showAlerts(page.files.move())
        }
    }

    Label {
        anchors.centerIn: parent
        width: parent.width - 48
        visible: page.files.count === 0
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        opacity: 0.7
        text: qsTr("Nothing has arrived yet. Upload files from the Wi-Fi Sync page in a browser.")
    }

    ListView {
        id: list
        objectName: "stagedFilesList"
        anchors.fill: parent
        clip: true
        model: page.files
        section.property: "section"
        section.delegate: Label {
            required property string section
            width: ListView.view.width
            leftPadding: 16
            topPadding: 12
            bottomPadding: 4
            opacity: 0.7
            font.bold: true
            text: section === "0" ? qsTr("Folders") : qsTr("Audio Files")
        }
        delegate: ItemDelegate {
            id: row
            required property int index
            required property string name
            required property string iconName
            required property bool ticked
            required property bool isFolder
            objectName: "stagedFile_" + name
            width: ListView.view.width
            Accessible.name: name
            onClicked: page.files.toggle(index)
            contentItem: RowLayout {
                spacing: 12
                Image {
                    source: "qrc:/Tonewell/icons/" + row.iconName + ".svg"
                    sourceSize: Qt.size(32, 32)
                }
                Label {
                    Layout.fillWidth: true
                    text: row.name
                    elide: Text.ElideMiddle
                }
                CheckBox {
                    objectName: "stagedFileTick_" + row.name
                    visible: !row.isFolder
                    checked: row.ticked
                    Accessible.name: qsTr("Move %1").arg(row.name)
                    onClicked: page.files.toggle(row.index)
                }
            }
        }
    }

    Dialog {
        id: alertDialog
        objectName: "stagedFilesAlert"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 360)
        modal: true
        standardButtons: Dialog.Ok
        Label {
            id: alertText
            objectName: "stagedFilesAlertText"
            width: parent.width
            wrapMode: Text.WordWrap
        }
        onAccepted: {
            if (alertText.text === page.files.addedAlert) {
                page.close()
                page.finished()
                return
            }
            page.nextAlert()
        }
    }
}
