import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tonewell

// The visualizer panel: the circle or one of four bar layouts, the switch and the next style.
// It runs while open and stops when closed or when another effect panel opens.
Drawer {
    id: sheet
    edge: Qt.BottomEdge
    Material.theme: Material.Dark
    background: Rectangle {
        color: sheet.Material.dialogColor
        radius: 12
    }

    readonly property var vis: App.visualizer

    onOpened: vis.show()
    onClosed: vis.hide()

    Connections {
        target: sheet.vis
        function onShownChanged() {
            if (!sheet.vis.shown && sheet.opened)
                sheet.close()
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            Label {
                Layout.fillWidth: true
                text: qsTr("Visualizer")
                font.pixelSize: 20
                font.bold: true
                elide: Text.ElideRight
            }
            ToolButton {
                objectName: "visualizerNextStyle"
                icon.source: "qrc:/Tonewell/icons/next-style.svg"
                enabled: sheet.vis.active
                onClicked: sheet.vis.nextStyle()
                Accessible.name: qsTr("Next style")
                ToolTip.visible: hovered
                ToolTip.text: qsTr("Next style")
            }
            Switch {
                objectName: "visualizerSwitch"
                checked: sheet.vis.active
                onToggled: sheet.vis.active = checked
                Accessible.name: qsTr("Visualizer on")
            }
        }

        Item {
            id: holder
            objectName: "visualizerHolder"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true

            VisualizerCircle {
                objectName: "visualizerCircle"
                anchors.centerIn: parent
                width: Math.min(parent.width, parent.height)
                height: width
                visible: sheet.vis.active && sheet.vis.circleStyle
                source: sheet.vis
                running: visible && sheet.vis.running
                discColor: sheet.Material.accent
                Accessible.name: qsTr("Circle visualizer")
                Accessible.role: Accessible.Animation
            }

            // Sixteen bars in a row, 4 apart, standing 50 above the holder's bottom, the newest
            // level on the right. Style 0 grows up, 1 grows both ways from a middle line, 2 is
            // thin rounded columns, 3 is mirrored with the newest in the middle.
            Item {
                id: bars
                objectName: "visualizerBars"
                anchors.fill: parent
                visible: sheet.vis.active && !sheet.vis.circleStyle
                Accessible.name: qsTr("Bar visualizer")
                Accessible.role: Accessible.Animation

                readonly property int count: sheet.vis.barCount
                readonly property real gap: 4
                readonly property real barWidth: (width - gap * (count - 1)) / count
                readonly property real floorY: height - 50
                readonly property real reach: Math.max(0, floorY - 8)

                Repeater {
                    model: bars.count
                    Rectangle {
                        required property int index
                        objectName: "visualizerBar" + index
                        readonly property int style: sheet.vis.style
                        readonly property int source: style === 3
                            ? bars.count - 1 - (Math.abs(index - (bars.count - 1) / 2) | 0) : index
                        readonly property real value: sheet.vis.bars[source] ?? 0
                        readonly property real length: Math.max(4, value * bars.reach)
                        readonly property real slim: style === 2 ? bars.barWidth * 0.4 : 0

                        x: index * (bars.barWidth + bars.gap) + slim / 2
                        width: bars.barWidth - slim
                        height: style === 1 ? length * 0.5 : length
                        y: style === 1 ? bars.floorY / 2 - height / 2 : bars.floorY - height
                        radius: style === 2 ? width / 2 : sheet.vis.barCornerRadius
                        color: Qt.rgba(1, 1, 1, 0.7)
                    }
                }
            }

            Label {
                objectName: "visualizerOff"
                anchors.centerIn: parent
                visible: !sheet.vis.active
                text: qsTr("The visualizer is off.")
                opacity: 0.7
            }
        }
    }
}
