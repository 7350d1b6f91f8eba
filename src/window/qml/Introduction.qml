import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tonewell

// Three pages that say what Tonewell does, shown until they have been gone through once.
Page {
    id: intro
    readonly property var pages: [
        { title: qsTr("Hear more of your music"),
          text: qsTr("Every song plays through a seven-band equalizer with presets, a bass booster and a volume booster.") },
        { title: qsTr("Watch it play"),
          text: qsTr("The visualizer draws the sound while it plays.") },
        { title: qsTr("All your music in one place"),
          text: qsTr("Import files, keep playlists and favourites, and listen to internet radio.") }
    ]

    SwipeView {
        id: view
        anchors.fill: parent
        anchors.bottomMargin: 96
        Repeater {
            model: intro.pages
            Item {
                required property var modelData
                ColumnLayout {
                    anchors.centerIn: parent
                    width: Math.min(parent.width - 48, 480)
                    spacing: 16
                    Image {
                        Layout.alignment: Qt.AlignHCenter
                        Layout.preferredWidth: 96
                        Layout.preferredHeight: 96
                        sourceSize: Qt.size(96, 96)
                        source: "qrc:/Tonewell/icons/music.svg"
                    }
                    Label {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WordWrap
                        font.pixelSize: 26
                        font.bold: true
                        text: modelData.title
                    }
                    Label {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WordWrap
                        opacity: 0.8
                        text: modelData.text
                    }
                }
            }
        }
    }

    ColumnLayout {
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottomMargin: 24
        spacing: 8
        PageIndicator {
            Layout.alignment: Qt.AlignHCenter
            count: view.count
            currentIndex: view.currentIndex
        }
        Button {
            objectName: "introNext"
            Layout.alignment: Qt.AlignHCenter
            highlighted: true
            text: view.currentIndex < view.count - 1 ? qsTr("Next") : qsTr("Get started")
            onClicked: {
                if (view.currentIndex < view.count - 1)
                    view.incrementCurrentIndex()
                else
                    App.introFinished = true
            }
        }
    }
}
