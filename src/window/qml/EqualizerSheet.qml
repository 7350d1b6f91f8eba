import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tonewell

// The equalizer panel: the switch, seven bands, the two preset lists, Save and Reset.
Drawer {
    id: sheet
    edge: Qt.BottomEdge
    Material.theme: Material.Dark
    background: Rectangle {
        color: sheet.Material.dialogColor
        radius: 12
    }

    readonly property var eq: App.effects.equalizer
    readonly property var bandNames: ["60", "150", "400", "1K", "2.4K", "6K", "15K"]

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            Label {
                Layout.fillWidth: true
                text: qsTr("Equalizer")
                font.pixelSize: 20
                font.bold: true
            }
            Switch {
                objectName: "eqSwitch"
                checked: sheet.eq.enabled
                onToggled: sheet.eq.enabled = checked
                Accessible.name: qsTr("Equalizer on")
            }
        }

        // The bands share the sheet's width up to a comfortable spread, centred.
        RowLayout {
            Layout.fillWidth: true
            Layout.maximumWidth: 560
            Layout.alignment: Qt.AlignHCenter
            Layout.fillHeight: true
            Layout.minimumHeight: 160
            spacing: 4
            Repeater {
                model: sheet.eq.bandCount
                ColumnLayout {
                    id: band
                    required property int index
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Label {
                        Layout.alignment: Qt.AlignHCenter
                        font.pixelSize: 11
                        text: Math.round(slider.value) + " dB"
                    }
                    Slider {
                        id: slider
                        objectName: "band" + band.index
                        Layout.alignment: Qt.AlignHCenter
                        Layout.fillHeight: true
                        orientation: Qt.Vertical
                        enabled: sheet.eq.enabled
                        from: sheet.eq.minimumGain
                        to: sheet.eq.maximumGain
                        stepSize: 0.5
                        value: sheet.eq.gains[band.index]
                        onMoved: sheet.eq.moveBandSlider(band.index, value)
                        onPressedChanged: if (!pressed) sheet.eq.releaseBandSlider(band.index)
                        Accessible.name: qsTr("Band %1 Hz").arg(sheet.bandNames[band.index])
                    }
                    Label {
                        Layout.alignment: Qt.AlignHCenter
                        font.pixelSize: 11
                        opacity: 0.7
                        text: sheet.bandNames[band.index]
                    }
                }
            }
        }

        TabBar {
            Layout.fillWidth: true
            currentIndex: sheet.eq.segment
            onCurrentIndexChanged: sheet.eq.segment = currentIndex
            TabButton { text: qsTr("Presets") }
            TabButton { objectName: "customSegment"; text: qsTr("Custom") }
        }

        ListView {
            objectName: "presetList"
            Layout.fillWidth: true
            Layout.preferredHeight: 44
            orientation: ListView.Horizontal
            spacing: 8
            clip: true
            model: sheet.eq.segment === 0 ? sheet.eq.presets : sheet.eq.customPresets
            delegate: Button {
                required property int index
                required property string name
                required property bool selected
                objectName: "preset" + index
                text: name
                flat: !selected
                highlighted: selected
                enabled: sheet.eq.enabled
                onClicked: sheet.eq.selectPresetAt(sheet.eq.segment, index)
                Accessible.name: name
            }
            footer: Button {
                visible: sheet.eq.segment === 1
                text: "+"
                enabled: sheet.eq.enabled
                onClicked: sheet.eq.selectPresetAt(1, sheet.eq.customPresets.count)
                Accessible.name: qsTr("Save as a new preset")
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Button {
                objectName: "eqReset"
                text: qsTr("Reset")
                enabled: sheet.eq.resetEnabled
                onClicked: sheet.eq.reset()
            }
            Item { Layout.fillWidth: true }
            Button {
                objectName: "eqSave"
                text: qsTr("Save")
                highlighted: true
                enabled: sheet.eq.saveEnabled
                onClicked: sheet.eq.requestSave()
            }
        }
    }
}
