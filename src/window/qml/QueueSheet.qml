import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tonewell

// The queue: now playing, playing next and recently played as one list with section headers.
Drawer {
    id: sheet
    edge: Qt.BottomEdge
    Material.theme: Material.Dark
    background: Rectangle {
        color: sheet.Material.dialogColor
        radius: 12
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ToolBar {
            Layout.fillWidth: true
            RowLayout {
                anchors.fill: parent
                Label {
                    Layout.leftMargin: 16
                    Layout.fillWidth: true
                    text: App.queue.title.length > 0 ? App.queue.title : qsTr("Queue")
                    font.bold: true
                }
                ToolButton {
                    objectName: "queueRemove"
                    visible: App.queue.editing
                    enabled: App.queue.selectionCount > 0
                    text: qsTr("Remove")
                    onClicked: App.queue.removeSelected()
                }
                ToolButton {
                    objectName: "queueEdit"
                    text: App.queue.editing ? qsTr("Done") : qsTr("Edit")
                    onClicked: App.queue.editing = !App.queue.editing
                }
            }
        }

        ListView {
            objectName: "queueList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: App.queue
            section.property: "section"
            section.delegate: Label {
                required property string section
                width: ListView.view.width
                padding: 12
                font.bold: true
                opacity: 0.8
                text: section
            }
            delegate: ItemDelegate {
                required property int index
                required property string title
                required property string artist
                required property bool selected
                width: ListView.view.width
                highlighted: selected
                text: title + (artist.length > 0 ? " \u2014 " + artist : "")
                onClicked: App.queue.tapAt(index)
                Accessible.name: title
            }
        }
    }
}
