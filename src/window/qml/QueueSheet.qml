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
            id: queueList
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
            ScrollBar.vertical: ScrollBar {}

            delegate: Item {
                id: entry
                required property int index
                required property string title
                required property string artist
                required property bool selected
                required property int sectionIndex
                required property int row
                width: ListView.view.width
                height: content.implicitHeight
                z: handle.drag.active ? 1 : 0

                ItemDelegate {
                    id: content
                    objectName: "queueRow" + entry.index
                    width: entry.width
                    highlighted: entry.selected
                    opacity: handle.drag.active ? 0.85 : 1
                    onClicked: App.queue.tapAt(entry.index)
                    Accessible.name: entry.title
                    contentItem: RowLayout {
                        spacing: 12
                        CheckBox {
                            visible: App.queue.editing
                            checked: entry.selected
                            // The row's tap toggles it.
                            enabled: false
                            padding: 0
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 0
                            Label {
                                Layout.fillWidth: true
                                elide: Text.ElideRight
                                text: entry.title.length > 0 ? entry.title : "-"
                            }
                            Label {
                                Layout.fillWidth: true
                                elide: Text.ElideRight
                                opacity: 0.7
                                font.pixelSize: 12
                                text: entry.artist.length > 0 ? entry.artist : "-"
                            }
                        }
                        Item {
                            Layout.preferredWidth: 40
                            Layout.fillHeight: true
                            Image {
                                anchors.centerIn: parent
                                source: "qrc:/Tonewell/icons/drag-handle.svg"
                                sourceSize: Qt.size(20, 20)
                                opacity: 0.6
                            }
                            // The handle drags the row; where it is let go decides the move.
                            MouseArea {
                                id: handle
                                objectName: "queueHandle" + entry.index
                                anchors.fill: parent
                                preventStealing: true
                                cursorShape: Qt.SizeVerCursor
                                drag.target: content
                                drag.axis: Drag.YAxis
                                onReleased: {
                                    if (!drag.active)
                                        return
                                    const centre = content.mapToItem(queueList.contentItem,
                                                                     content.width / 2, content.height / 2)
                                    content.y = 0
                                    const target = queueList.itemAt(centre.x, centre.y)
                                    if (target && target !== entry)
                                        App.queue.dropRow(entry.sectionIndex, entry.row,
                                                          target.sectionIndex, target.row)
                                }
                                onCanceled: content.y = 0
                                Accessible.name: qsTr("Move %1").arg(entry.title)
                            }
                        }
                    }
                }
            }
        }
    }
}
