import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tonewell

// The Downloads tab: the files in the music folder. A tap plays the folder as the queue.
Page {
    id: page
    header: ToolBar {
        Label {
            anchors.fill: parent
            leftPadding: 16
            verticalAlignment: Text.AlignVCenter
            text: qsTr("Downloads")
            font.pixelSize: 20
            font.bold: true
        }
    }

    Label {
        anchors.centerIn: parent
        width: parent.width - 48
        visible: App.musicFiles.count === 0
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        opacity: 0.7
        text: qsTr("No files yet. Import some with tonewell files import FILE...")
    }

    ListView {
        objectName: "musicFileList"
        anchors.fill: parent
        clip: true
        model: App.musicFiles
        delegate: ItemDelegate {
            required property int index
            required property string fileName
            required property string durationText
            required property string size
            objectName: "musicFile" + index
            width: ListView.view.width
            contentItem: RowLayout {
                Label {
                    Layout.fillWidth: true
                    elide: Text.ElideMiddle
                    text: fileName
                }
                Label {
                    opacity: 0.7
                    text: durationText.trim()
                }
                Label {
                    opacity: 0.7
                    text: size
                }
            }
            onClicked: App.playMusicFile(index)
            Accessible.name: fileName
        }
    }
}
