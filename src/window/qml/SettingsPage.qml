import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tonewell

// The Settings tab: the version and where Tonewell keeps its files.
Page {
    header: ToolBar {
        Label {
            anchors.fill: parent
            leftPadding: 16
            verticalAlignment: Text.AlignVCenter
            text: qsTr("Settings")
            font.pixelSize: 20
            font.bold: true
        }
    }

    ListView {
        anchors.fill: parent
        clip: true
        model: [
            { name: qsTr("Version"), value: App.version },
            { name: qsTr("Music folder"), value: App.musicFolder },
            { name: qsTr("Library and data"), value: App.dataFolder },
            { name: qsTr("Settings file"), value: App.settingsFile }
        ]
        delegate: ItemDelegate {
            required property var modelData
            width: ListView.view.width
            contentItem: ColumnLayout {
                spacing: 2
                Label { text: modelData.name }
                Label {
                    Layout.fillWidth: true
                    opacity: 0.7
                    font.pixelSize: 12
                    elide: Text.ElideMiddle
                    text: modelData.value
                }
            }
            Accessible.name: modelData.name + ": " + modelData.value
        }
    }
}
