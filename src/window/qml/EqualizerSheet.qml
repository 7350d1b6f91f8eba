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
    readonly property var bandNames: ["50", "150", "400", "1K", "2K", "6K", "12K"]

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
                    Item {
                        Layout.alignment: Qt.AlignHCenter
                        Layout.fillHeight: true
                        implicitWidth: slider.implicitWidth

                        Slider {
                            id: slider
                            objectName: "band" + band.index
                            anchors.fill: parent
                            orientation: Qt.Vertical
                            // Dimmed while off; a drag still works and switches the equalizer on.
                            enabled: sheet.eq.enabled
                            from: sheet.eq.minimumGain
                            to: sheet.eq.maximumGain
                            value: sheet.eq.gains[band.index]
                            Accessible.name: qsTr("Band %1 Hz").arg(sheet.bandNames[band.index])

                            // The knob's centre travels this part of the slider.
                            readonly property real trackTop: topPadding + handle.height / 2
                            readonly property real trackHeight: availableHeight - handle.height

                            function nudge(step) {
                                sheet.eq.moveBandSlider(band.index, sheet.eq.gains[band.index] + step)
                                sheet.eq.releaseBandSlider(band.index)
                            }
                            Keys.onUpPressed: event => { nudge(1); event.accepted = true }
                            Keys.onDownPressed: event => { nudge(-1); event.accepted = true }
                        }
                        // The touch point, not the knob's offset, sets the gain. Beside the
                        // slider rather than in it, so it works while the slider is disabled.
                        MouseArea {
                            objectName: "bandTouch" + band.index
                            anchors.fill: slider
                            preventStealing: true
                            function move(y) {
                                sheet.eq.moveBandSlider(band.index, sheet.eq.touchGain(
                                    y - slider.trackTop, Math.max(slider.trackHeight, 1)))
                            }
                            onPressed: mouse => move(mouse.y)
                            onPositionChanged: mouse => move(mouse.y)
                            onReleased: sheet.eq.releaseBandSlider(band.index)
                            onCanceled: sheet.eq.releaseBandSlider(band.index)
                        }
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
            id: presetList
            objectName: "presetList"
            Layout.fillWidth: true
            Layout.preferredHeight: 44
            orientation: ListView.Horizontal
            spacing: 8
            clip: true
            readonly property bool custom: sheet.eq.segment === 1
            // A drag on a custom preset moves the preset, not the list; the scroll bar scrolls it.
            interactive: !custom
            ScrollBar.horizontal: ScrollBar {
                policy: presetList.custom && presetList.contentWidth > presetList.width
                        ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
            }
            model: custom ? sheet.eq.customPresets : sheet.eq.presets

            delegate: Item {
                id: cell
                required property int index
                required property string name
                required property bool selected
                width: cellButton.implicitWidth
                height: ListView.view.height
                z: cellDrag.drag.active ? 1 : 0

                Button {
                    id: cellButton
                    objectName: "preset" + cell.index
                    width: cell.width
                    height: cell.height
                    text: cell.name
                    flat: !cell.selected
                    highlighted: cell.selected
                    enabled: sheet.eq.enabled
                    opacity: cellDrag.drag.active ? 0.8 : 1
                    Accessible.name: cell.name
                    Accessible.description: presetList.custom
                        ? qsTr("Drag onto another preset to swap them; hold or right-click to rename or delete") : ""
                    Keys.onMenuPressed: cell.openMenu(width / 2, height / 2)
                    onClicked: sheet.eq.selectPresetAt(sheet.eq.segment, cell.index)
                }

                function openMenu(x, y) {
                    presetMenu.position = cell.index
                    presetMenu.popup(cell, x, y)
                }

                // Custom presets: a drag swaps two of them, a long press or right click offers
                // rename and delete. Built-in cells keep the button's own tap.
                MouseArea {
                    id: cellDrag
                    objectName: "presetTouch" + cell.index
                    anchors.fill: parent
                    enabled: presetList.custom
                    acceptedButtons: Qt.LeftButton | Qt.RightButton
                    preventStealing: true
                    drag.target: drag.active || pressedButtons & Qt.LeftButton ? cellButton : null
                    drag.axis: Drag.XAxis
                    onClicked: mouse => {
                        if (mouse.button === Qt.RightButton)
                            cell.openMenu(mouse.x, mouse.y)
                        else if (sheet.eq.enabled)
                            sheet.eq.selectPresetAt(1, cell.index)
                    }
                    onPressAndHold: mouse => {
                        if (!drag.active)
                            cell.openMenu(mouse.x, mouse.y)
                    }
                    onReleased: {
                        if (!drag.active)
                            return
                        const centre = cellButton.mapToItem(presetList.contentItem,
                                                            cellButton.width / 2, cellButton.height / 2)
                        const target = presetList.indexAt(centre.x, centre.y)
                        cellButton.x = 0
                        if (target >= 0 && target !== cell.index)
                            sheet.eq.swapPresets(cell.index, target)
                    }
                    onCanceled: cellButton.x = 0
                }
            }
            footer: Item {
                width: presetList.custom ? addCell.implicitWidth + presetList.spacing : 0
                height: presetList.height
                Button {
                    id: addCell
                    objectName: "addPreset"
                    x: presetList.spacing
                    visible: presetList.custom
                    height: parent.height
                    text: "+"
                    enabled: sheet.eq.enabled
                    onClicked: sheet.eq.selectPresetAt(1, sheet.eq.customPresets.count)
                    Accessible.name: qsTr("All custom presets")
                }
            }

            Menu {
                id: presetMenu
                objectName: "presetMenu"
                property int position: -1
                MenuItem {
                    objectName: "renamePreset"
                    text: qsTr("Rename")
                    onTriggered: sheet.eq.requestRename(presetMenu.position)
                }
                MenuItem {
                    objectName: "deletePreset"
                    text: qsTr("Delete")
                    Material.foreground: Material.Red
                    onTriggered: sheet.eq.requestDelete(presetMenu.position)
                }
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

    // The add cell's answer: every custom preset in one list, a tap picks one.
    Connections {
        target: sheet.eq
        function onCustomPresetListRequested() { allPresets.open() }
    }
    Popup {
        id: allPresets
        objectName: "customPresetList"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent.width - 32, 360)
        height: Math.min(parent.height - 96, 480)
        modal: true
        ColumnLayout {
            anchors.fill: parent
            Label {
                text: qsTr("My Presets")
                font.pixelSize: 18
                font.bold: true
            }
            Label {
                Layout.fillWidth: true
                visible: sheet.eq.customPresets.count === 0
                wrapMode: Text.WordWrap
                opacity: 0.7
                text: qsTr("No presets of your own yet: set the bands and press Save.")
            }
            ListView {
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                model: sheet.eq.customPresets
                ScrollBar.vertical: ScrollBar {}
                delegate: ItemDelegate {
                    required property int index
                    required property string name
                    required property bool selected
                    objectName: "listedPreset" + index
                    width: ListView.view.width
                    text: name
                    highlighted: selected
                    onClicked: {
                        sheet.eq.selectPresetAt(1, index)
                        allPresets.close()
                    }
                    Accessible.name: name
                }
            }
        }
    }
}
