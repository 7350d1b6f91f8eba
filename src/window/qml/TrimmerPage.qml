import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tonewell

// The trimmer: the song's waveform under two knobs, the clip's type, fades and name, the
// preview and Save. Shown over the player page while a screen is open; the back gesture (Escape,
// the mouse's back button) does nothing here: leaving goes through Back and its question.
Page {
    id: page
    property TrimmerScreen screen: null
    readonly property TrimmerView trimmer: screen ? screen.trimmer : null
    // The app's shared alert view shows these.
    signal alert(string title, string message)
    signal indicate(string text)

    visible: screen !== null
    background: Rectangle { color: "#121212" }

    function open(trimmerScreen) {
        screen = trimmerScreen
        trimmer.setViewSize(strip.width, strip.height)
        screen.loadInBackground(Math.max(256, Math.round(strip.width * 4)))
    }
    function close() {
        if (!screen)
            return
        screen.stopPreview()
        typeSheet.close()
        screen = null
    }
    function selectedTypeTitle() {
        if (!screen)
            return ""
        const row = screen.typeRows.find(r => r.selected)
        return row ? row.title : ""
    }

    Connections {
        target: page.screen
        function onAlertRequested(title, message) { page.alert(title, message) }
        function onTrimAlertRequested(text) { page.alert(qsTr("Trim"), text) }
        function onMessageShown(text) { page.indicate(text) }
        function onDiscardRequested(title, message) {
            discardDialog.title = title
            discardText.text = message
            discardDialog.open()
        }
        function onCloseRequested() { page.close() }
        function onFadePickerRequested(fadeIn) { (fadeIn ? fadeInPicker : fadeOutPicker).open() }
        function onLoadFailed(error) {
            page.alert(qsTr("Trim"), error)
            page.close()
        }
    }
    // Going to the background stops the preview.
    Connections {
        target: page.Window.window
        function onVisibilityChanged(visibility) {
            if (visibility === Window.Minimized && page.screen)
                page.screen.stopPreview()
        }
    }
    Shortcut {
        sequences: ["Esc", StandardKey.Back]
        enabled: page.visible
        onActivated: {}
    }
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.BackButton
        enabled: page.visible
    }

    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            ToolButton {
                objectName: "trimmerBack"
                icon.source: "qrc:/Tonewell/icons/back.svg"
                Accessible.name: qsTr("Back")
                onClicked: page.screen.back()
            }
            Button {
                objectName: "trimmerTypeButton"
                Layout.fillWidth: true
                flat: true
                text: page.selectedTypeTitle()
                Accessible.name: qsTr("Clip type: %1").arg(text)
                onClicked: typeSheet.open()
            }
            ToolButton {
                objectName: "trimmerSave"
                text: qsTr("Save")
                enabled: page.screen !== null && !page.screen.busy && page.trimmer.laidOut
                Accessible.name: qsTr("Save the clip")
                onClicked: page.screen.save()
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            ColumnLayout {
                Layout.fillWidth: true
                Label {
                    objectName: "trimmerTitle"
                    Layout.fillWidth: true
                    text: page.screen ? page.screen.audioTitleAfterRename : ""
                    font.pixelSize: 18
                    font.bold: true
                    elide: Text.ElideRight
                }
                Label {
                    Layout.fillWidth: true
                    text: page.screen ? page.screen.artistName : ""
                    opacity: 0.7
                    elide: Text.ElideRight
                }
            }
            ToolButton {
                objectName: "trimmerRename"
                icon.source: "qrc:/Tonewell/icons/rename.svg"
                Accessible.name: qsTr("Rename the clip")
                onClicked: {
                    renameField.text = page.screen.audioTitleAfterRename
                    renameDialog.open()
                }
            }
        }

        // The selection: the track area between the margins shows exactly the longest clip.
        Item {
            id: strip
            objectName: "trimmerStrip"
            Layout.fillWidth: true
            Layout.preferredHeight: Math.max(55, Math.min(page.height * 0.3, 220))
            onWidthChanged: if (page.trimmer) page.trimmer.setViewSize(width, height)

            readonly property real margin: page.trimmer ? page.trimmer.marginCenterX : 60

            Rectangle {
                x: strip.margin
                width: strip.width - 2 * strip.margin
                height: parent.height
                color: "#1E1E1E"
                radius: 4
            }
            Flickable {
                id: waveform
                objectName: "trimmerWaveform"
                x: strip.margin
                width: strip.width - 2 * strip.margin
                height: parent.height
                clip: true
                contentWidth: page.trimmer ? Math.max(width, page.trimmer.waveformWidth) : width
                contentHeight: height
                flickableDirection: Flickable.HorizontalFlick
                boundsBehavior: Flickable.StopAtBounds
                onContentXChanged: {
                    if ((dragging || flicking) && page.trimmer)
                        page.trimmer.scrollTo(contentX)
                }
                Binding on contentX {
                    when: page.trimmer !== null && !waveform.dragging && !waveform.flicking
                    value: page.trimmer ? page.trimmer.scrollOffset : 0
                }
            }
            // Drawn for the visible stretch only: a long track's waveform is far wider.
            Canvas {
                id: wave
                objectName: "trimmerWaveImage"
                x: strip.margin
                width: strip.width - 2 * strip.margin
                height: parent.height
                property var values: page.screen ? page.screen.waveform : []
                property real offset: page.trimmer ? page.trimmer.scrollOffset : 0
                property real total: page.trimmer ? page.trimmer.waveformWidth : 1
                onValuesChanged: requestPaint()
                onOffsetChanged: requestPaint()
                onTotalChanged: requestPaint()
                onWidthChanged: requestPaint()
                onPaint: {
                    const ctx = getContext("2d")
                    ctx.clearRect(0, 0, width, height)
                    const n = values.length
                    if (n === 0 || total <= 0)
                        return
                    ctx.fillStyle = "#2EC4B6"
                    const floor = -50
                    for (let x = 0; x < width; x += 2) {
                        const index = Math.min(n - 1, Math.floor((offset + x) / total * n))
                        const level = Math.max(0, (values[index] - floor) / -floor)
                        const h = Math.max(1, level * (height - 8))
                        ctx.fillRect(x, (height - h) / 2, 1.5, h)
                    }
                }
            }
            BusyIndicator {
                anchors.centerIn: parent
                running: page.screen !== null && page.screen.loading
                visible: running
            }
            Rectangle {
                objectName: "trimmerSelection"
                x: page.trimmer ? page.trimmer.startKnobX : 0
                width: page.trimmer ? page.trimmer.endKnobX - page.trimmer.startKnobX : 0
                height: parent.height
                color: "#332EC4B6"
                border.color: "#2EC4B6"
                visible: page.trimmer !== null && page.trimmer.laidOut
            }
            Rectangle {
                objectName: "trimmerIndicator"
                x: (page.trimmer ? page.trimmer.indicatorX : 0) - 1
                width: 2
                height: parent.height
                color: "white"
                visible: page.trimmer !== null && page.trimmer.laidOut
            }
            Repeater {
                model: [{ name: "trimmerStartKnob", start: true }, { name: "trimmerEndKnob", start: false }]
                Item {
                    required property var modelData
                    objectName: modelData.name
                    width: 44
                    height: strip.height
                    visible: page.trimmer !== null && page.trimmer.laidOut
                    x: (page.trimmer ? (modelData.start ? page.trimmer.startKnobX
                                                        : page.trimmer.endKnobX) : 0) - width / 2
                    Behavior on x {
                        enabled: page.trimmer !== null && page.trimmer.animated
                        NumberAnimation { duration: 200 }
                    }
                    Rectangle {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 6
                        height: parent.height
                        radius: 3
                        color: "#2EC4B6"
                    }
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.SizeHorCursor
                        onPositionChanged: mouse => {
                            const x = mapToItem(strip, mouse.x, 0).x
                            if (parent.modelData.start)
                                page.trimmer.moveStartKnob(x)
                            else
                                page.trimmer.moveEndKnob(x)
                        }
                    }
                    Accessible.role: Accessible.Slider
                    Accessible.name: modelData.start ? qsTr("Clip start") : qsTr("Clip end")
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Repeater {
                model: [{ name: "trimmerStartBack", text: "−1s", label: qsTr("Start one second earlier") },
                        { name: "trimmerStartForward", text: "+1s", label: qsTr("Start one second later") }]
                Button {
                    required property var modelData
                    required property int index
                    objectName: modelData.name
                    text: modelData.text
                    font.capitalization: Font.MixedCase
                    flat: true
                    Accessible.name: modelData.label
                    onClicked: index === 0 ? page.trimmer.startBack() : page.trimmer.startForward()
                }
            }
            Label {
                objectName: "trimmerStartText"
                text: page.trimmer ? page.trimmer.startText : ""
            }
            Item { Layout.fillWidth: true }
            Label {
                objectName: "trimmerEndText"
                text: page.trimmer ? page.trimmer.endText : ""
            }
            Repeater {
                model: [{ name: "trimmerEndBack", text: "−1s", label: qsTr("End one second earlier") },
                        { name: "trimmerEndForward", text: "+1s", label: qsTr("End one second later") }]
                Button {
                    required property var modelData
                    required property int index
                    objectName: modelData.name
                    text: modelData.text
                    font.capitalization: Font.MixedCase
                    flat: true
                    Accessible.name: modelData.label
                    onClicked: index === 0 ? page.trimmer.endBack() : page.trimmer.endForward()
                }
            }
        }

        Label {
            objectName: "trimmerLength"
            Layout.alignment: Qt.AlignHCenter
            text: page.trimmer ? qsTr("Clip length %1").arg(page.trimmer.croppedText) : ""
            opacity: 0.8
        }

        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 16
            Button {
                objectName: "trimmerFadeIn"
                text: qsTr("Fade In")
                icon.source: "qrc:/Tonewell/icons/fade-in.svg"
                highlighted: page.screen !== null && page.screen.isFadeIn
                flat: !highlighted
                Accessible.name: qsTr("Fade in, %1").arg(highlighted ? qsTr("on") : qsTr("off"))
                onClicked: page.screen.fadeInTapped()
            }
            RoundButton {
                objectName: "trimmerPlay"
                icon.source: page.trimmer && page.trimmer.isAudioPlaying
                             ? "qrc:/Tonewell/icons/pause.svg" : "qrc:/Tonewell/icons/play.svg"
                enabled: page.trimmer !== null && page.trimmer.laidOut
                Accessible.name: page.trimmer && page.trimmer.isAudioPlaying ? qsTr("Pause the preview")
                                                                              : qsTr("Play the preview")
                onClicked: page.screen.playPause()
            }
            Button {
                objectName: "trimmerFadeOut"
                text: qsTr("Fade Out")
                icon.source: "qrc:/Tonewell/icons/fade-out.svg"
                highlighted: page.screen !== null && page.screen.isFadeOut
                flat: !highlighted
                Accessible.name: qsTr("Fade out, %1").arg(highlighted ? qsTr("on") : qsTr("off"))
                onClicked: page.screen.fadeOutTapped()
            }
        }

        Button {
            objectName: "trimmerReset"
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Reset")
            flat: true
            visible: opacity > 0
            opacity: page.trimmer && page.trimmer.resetVisible ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 400 } }
            Accessible.name: qsTr("Reset the selection and fades")
            onClicked: page.screen.reset()
        }

        ColumnLayout {
            objectName: "trimmerBusy"
            Layout.fillWidth: true
            visible: page.screen !== null && page.screen.busy
            ProgressBar {
                Layout.fillWidth: true
                value: page.screen ? page.screen.progress : 0
            }
            Button {
                objectName: "trimmerCancelSave"
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("Cancel")
                flat: true
                Accessible.name: qsTr("Cancel saving")
                onClicked: page.screen.cancelExport()
            }
        }
        Item { Layout.fillHeight: true }
    }

    // The type sheet: six rows; the current type's row (or Custom's) is marked.
    Drawer {
        id: typeSheet
        objectName: "trimmerTypeSheet"
        edge: Qt.BottomEdge
        Material.theme: Material.Dark
        background: Rectangle {
            color: typeSheet.Material.dialogColor
            radius: 12
        }
        width: page.width
        height: Math.min(page.height * 0.7, typeList.contentHeight + 24)
        ListView {
            id: typeList
            anchors.fill: parent
            anchors.topMargin: 12
            model: page.screen ? page.screen.typeRows : []
            delegate: ItemDelegate {
                required property var modelData
                required property int index
                objectName: "trimmerTypeRow" + index
                width: ListView.view.width
                highlighted: modelData.selected
                contentItem: RowLayout {
                    ColumnLayout {
                        Layout.fillWidth: true
                        Label {
                            Layout.fillWidth: true
                            text: modelData.title
                            font.bold: true
                            elide: Text.ElideRight
                        }
                        Label {
                            Layout.fillWidth: true
                            text: modelData.description
                            opacity: 0.7
                            elide: Text.ElideRight
                        }
                    }
                    Button {
                        icon.source: "qrc:/Tonewell/icons/check.svg"
                        icon.color: Material.accent
                        visible: modelData.selected
                        flat: true
                        enabled: false
                        background: null
                        Accessible.ignored: true
                    }
                }
                Accessible.name: modelData.title + ", " + modelData.description
                                 + (modelData.selected ? ", " + qsTr("selected") : "")
                onClicked: {
                    // Choosing rebuilds the rows, this one too: the sheet closes first.
                    const row = index
                    typeSheet.close()
                    page.screen.chooseTypeRow(row)
                }
            }
        }
    }

    component FadePicker: Popup {
        id: picker
        property bool fadeIn: true
        anchors.centerIn: Overlay.overlay
        width: Math.min(page.width - 32, 360)
        modal: true
        Material.theme: Material.Dark
        readonly property real seconds: page.screen ? (fadeIn ? page.screen.fadeInDuration
                                                              : page.screen.fadeoutDuration) : 0
        ColumnLayout {
            anchors.fill: parent
            Label {
                text: (picker.fadeIn ? qsTr("Fade In") : qsTr("Fade Out")) + ": "
                      + qsTr("%1 s").arg(picker.seconds.toFixed(1))
                font.bold: true
            }
            Slider {
                objectName: picker.objectName + "Slider"
                Layout.fillWidth: true
                from: 0
                to: 5
                stepSize: 0.1
                snapMode: Slider.SnapAlways
                value: picker.seconds
                Accessible.name: picker.fadeIn ? qsTr("Fade-in length") : qsTr("Fade-out length")
                onMoved: {
                    if (picker.fadeIn)
                        page.screen.fadeInDuration = value
                    else
                        page.screen.fadeoutDuration = value
                }
            }
            // The ruler: ten ticks a second.
            Row {
                Layout.fillWidth: true
                Layout.leftMargin: 10
                Layout.rightMargin: 10
                height: 12
                spacing: 0
                Repeater {
                    model: 51
                    Item {
                        required property int index
                        width: index === 50 ? 1 : (parent.width - 1) / 50
                        height: 12
                        Rectangle {
                            width: 1
                            height: index % 10 === 0 ? 12 : 6
                            color: "#888888"
                        }
                    }
                }
            }
            Button {
                Layout.alignment: Qt.AlignRight
                text: qsTr("Done")
                flat: true
                onClicked: picker.close()
            }
        }
    }
    FadePicker {
        id: fadeInPicker
        objectName: "fadeInPicker"
        fadeIn: true
    }
    FadePicker {
        id: fadeOutPicker
        objectName: "fadeOutPicker"
        fadeIn: false
    }

    Dialog {
        id: renameDialog
        objectName: "renameDialog"
        anchors.centerIn: Overlay.overlay
        width: Math.min(page.width - 32, 360)
        modal: true
        Material.theme: Material.Dark
        title: qsTr("Rename")
        TextField {
            id: renameField
            objectName: "renameField"
            width: parent.width
            placeholderText: qsTr("Enter name")
            inputMethodHints: Qt.ImhPreferUppercase
            Accessible.name: qsTr("Clip name")
        }
        standardButtons: Dialog.Ok | Dialog.Cancel
        onAccepted: page.screen.rename(renameField.text)
    }

    Dialog {
        id: discardDialog
        objectName: "discardDialog"
        anchors.centerIn: Overlay.overlay
        width: Math.min(page.width - 32, 360)
        modal: true
        Material.theme: Material.Dark
        Label {
            id: discardText
            width: parent.width
            wrapMode: Text.WordWrap
        }
        footer: DialogButtonBox {
            Button {
                objectName: "discardButton"
                text: qsTr("Discard")
                flat: true
                Material.foreground: Material.Red
                onClicked: {
                    discardDialog.close()
                    page.screen.discard()
                }
            }
            Button {
                objectName: "discardCancel"
                text: qsTr("Cancel")
                flat: true
                onClicked: discardDialog.close()
            }
        }
    }
}
