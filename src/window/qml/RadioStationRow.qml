import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// One station in a radio list: its logo (a generic icon until the logo is here), name and
// "country | 128kbps".
ItemDelegate {
    id: row
    required property int index
    required property string name
    required property string subtitle
    required property string favicon
    required property bool playable
    width: ListView.view ? ListView.view.width : implicitWidth
    contentItem: RowLayout {
        spacing: 12
        Rectangle {
            Layout.preferredWidth: 40
            Layout.preferredHeight: 40
            radius: 6
            color: Qt.rgba(0.18, 0.77, 0.71, 0.25)
            Image {
                anchors.centerIn: parent
                width: 24
                height: 24
                visible: logo.status !== Image.Ready
                source: "qrc:/Tonewell/icons/radio.svg"
            }
            Image {
                id: logo
                anchors.fill: parent
                anchors.margins: 2
                fillMode: Image.PreserveAspectFit
                asynchronous: true
                sourceSize.width: 80
                sourceSize.height: 80
                source: row.favicon
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                Layout.fillWidth: true
                text: row.name.length > 0 ? row.name : qsTr("Unnamed station")
                elide: Text.ElideRight
                maximumLineCount: 1
                opacity: row.playable ? 1 : 0.5
            }
            Label {
                Layout.fillWidth: true
                text: row.subtitle
                elide: Text.ElideRight
                opacity: 0.7
                font.pixelSize: 12
                visible: text.length > 0
            }
        }
    }
    Accessible.name: name
}
