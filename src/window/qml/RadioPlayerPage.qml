import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tonewell

// The radio player page: the station that plays, its stream's title and the radio queue's
// buttons. It opens when a station starts and closes back to the tab it came from.
Page {
    id: page
    readonly property var radio: App.radioPlayer
    property bool shown: false
    signal alert(string title, string message)
    signal indicate(string text)

    visible: shown

    Connections {
        target: page.radio
        function onStationChanged() { page.shown = true }
        function onAlertRequested(title, message) { page.alert(title, message) }
        function onIndicatorMessage(text) { page.indicate(text) }
    }

    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            ToolButton {
                objectName: "radioPlayerClose"
                icon.source: "qrc:/Tonewell/icons/chevron-down.svg"
                Accessible.name: qsTr("Close the radio player")
                onClicked: page.shown = false
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("Radio")
                font.bold: true
            }
            Item { Layout.preferredWidth: 48 }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 14

        // The station's logo over our placeholder; the spinner shows while the stream buffers.
        Item {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: Math.min(page.width - 48, page.height * 0.36, 360)
            Layout.preferredHeight: Layout.preferredWidth
            Rectangle {
                anchors.fill: parent
                radius: 12
                visible: favicon.status !== Image.Ready
                gradient: Gradient {
                    GradientStop { position: 0; color: "#2EC4B6" }
                    GradientStop { position: 1; color: "#14213D" }
                }
                Image {
                    anchors.centerIn: parent
                    width: parent.width * 0.4
                    height: width
                    sourceSize: Qt.size(width, height)
                    source: "qrc:/Tonewell/icons/radio.svg"
                    opacity: 0.6
                }
            }
            Image {
                id: favicon
                objectName: "radioFavicon"
                anchors.fill: parent
                fillMode: Image.PreserveAspectFit
                asynchronous: true
                sourceSize: Qt.size(360, 360)
                source: page.radio.favicon
                Accessible.role: Accessible.Graphic
                Accessible.name: qsTr("Station logo")
            }
            BusyIndicator {
                objectName: "radioBuffering"
                anchors.centerIn: parent
                running: page.radio.buffering
                opacity: running ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: 200 } }
                Accessible.name: qsTr("Buffering")
            }
        }

        Label {
            objectName: "radioStationName"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            font.pixelSize: 22
            font.bold: true
            text: page.radio.name.length > 0 ? page.radio.name : "-"
            Accessible.name: text
        }
        Label {
            objectName: "radioSubtitle"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            opacity: 0.7
            text: page.radio.subtitle
            Accessible.name: text
        }
        // What the station says is on air now.
        Label {
            objectName: "radioStreamTitle"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            color: Material.accent
            visible: text.length > 0
            text: page.radio.streamTitle
            Accessible.name: qsTr("On air: %1").arg(text)
        }
        Label {
            objectName: "radioStalled"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            visible: page.radio.stalled
            color: Material.color(Material.Orange)
            text: page.radio.stalledText
            Accessible.name: text
        }

        Item { Layout.fillHeight: true }

        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 16
            ToolButton {
                objectName: "radioFavourite"
                icon.source: page.radio.favourite ? "qrc:/Tonewell/icons/heart-filled.svg"
                                                  : "qrc:/Tonewell/icons/heart.svg"
                icon.color: page.radio.favourite ? Material.accent : Material.foreground
                onClicked: page.radio.btnFavouriteAction()
                Accessible.name: page.radio.favourite ? qsTr("Remove from favourites")
                                                      : qsTr("Add to favourites")
            }
            ToolButton {
                objectName: "radioPrevious"
                icon.source: "qrc:/Tonewell/icons/previous.svg"
                enabled: page.radio.previousEnabled
                onClicked: page.radio.btnPreviousAction()
                Accessible.name: qsTr("Previous station")
            }
            RoundButton {
                objectName: "radioPlayPause"
                icon.source: page.radio.playing ? "qrc:/Tonewell/icons/pause.svg"
                                                : "qrc:/Tonewell/icons/play.svg"
                icon.width: 32
                icon.height: 32
                highlighted: true
                enabled: page.radio.hasStation
                Layout.preferredWidth: 64
                Layout.preferredHeight: 64
                onClicked: page.radio.btnPlayPauseAction()
                Accessible.name: page.radio.playing ? qsTr("Pause") : qsTr("Play")
            }
            ToolButton {
                objectName: "radioNext"
                icon.source: "qrc:/Tonewell/icons/next.svg"
                enabled: page.radio.nextEnabled && page.radio.count > 0
                onClicked: page.radio.btnNextAction()
                Accessible.name: qsTr("Next station")
            }
            Item { Layout.preferredWidth: 48 }
        }
    }
}
