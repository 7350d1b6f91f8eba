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
    // The volume booster has four pictures for its level; the bass booster one.
    readonly property url iconSource: sheet.booster.iconLevel !== undefined
        ? "qrc:/Tonewell/icons/volume-%1.svg".arg(sheet.booster.iconLevel)
        : "qrc:/Tonewell/icons/bass.svg"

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
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 12
            Image {
                objectName: sheet.namePrefix + "Icon"
                source: sheet.iconSource
                sourceSize: Qt.size(40, 40)
                opacity: sheet.booster.active ? 1 : 0.6
            }
            Label {
                objectName: sheet.namePrefix + "Value"
                visible: sheet.valueText.length > 0
                font.pixelSize: 28
                text: sheet.valueText
            }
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
