import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Tonewell

// The Downloads tab: the files in the music folder. A tap plays the folder as the queue; the
// import button (or files dropped on the window) copies files in.
Page {
    id: page
    // Messages for the files an import refused.
    signal importRefused(var messages)

    function importFiles(urls) {
        const refused = App.importFiles(urls)
        if (refused.length > 0)
            page.importRefused(refused)
    }

    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            Label {
                Layout.fillWidth: true
                leftPadding: 16
                text: qsTr("Downloads")
                font.pixelSize: 20
                font.bold: true
            }
            ToolButton {
                objectName: "importFiles"
                text: qsTr("Import")
                onClicked: fileDialog.open()
            }
        }
    }

    FileDialog {
        id: fileDialog
        title: qsTr("Import audio files")
        fileMode: FileDialog.OpenFiles
        nameFilters: [qsTr("Audio files (*.mp3 *.m4a *.aac *.flac *.wav *.ogg *.opus *.aiff *.aif *.wma *.alac)"),
                      qsTr("All files (*)")]
        onAccepted: page.importFiles(selectedFiles)
    }

    Label {
        anchors.centerIn: parent
        width: parent.width - 48
        visible: App.musicFiles.count === 0
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        opacity: 0.7
        text: qsTr("No files yet. Import some, or drop them here.")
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
