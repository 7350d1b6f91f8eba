import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tonewell

// The bass booster or the volume booster: a switch and one slider.
Drawer {
    id: sheet
    edge: Qt.BottomEdge
    Material.theme: Material.Dark
    background: Rectangle {
        color: sheet.Material.dialogColor
        radius: 12
    }

    required property var booster
    required property string title
    property string valueText: ""
    property string namePrefix: ""

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 16

        RowLayout {
            Layout.fillWidth: true
            Label {
                Layout.fillWidth: true
                text: sheet.title
                font.pixelSize: 20
                font.bold: true
            }
            Switch {
                objectName: sheet.namePrefix + "Switch"
                checked: sheet.booster.active
                onToggled: sheet.booster.toggle()
                Accessible.name: qsTr("%1 on").arg(sheet.title)
            }
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            visible: sheet.valueText.length > 0
            font.pixelSize: 28
            text: sheet.valueText
        }
        Slider {
            objectName: sheet.namePrefix + "Slider"
            Layout.fillWidth: true
            enabled: sheet.booster.active
            from: sheet.booster.minimum
            to: sheet.booster.maximum
            value: sheet.booster.level
            onMoved: sheet.booster.sliderChanged(value)
            onPressedChanged: if (!pressed) sheet.booster.sliderReleased()
            Accessible.name: sheet.title
        }
        Item { Layout.fillHeight: true }
    }
}
