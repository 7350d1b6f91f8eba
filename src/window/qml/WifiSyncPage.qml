import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tonewell

// Wi-Fi Sync: while shown, the upload server runs on the staging folder and the address to open
// in a browser is shown; Cancel (or leaving) stops it. Browse lists what arrived.
Page {
    id: page
    readonly property WifiSyncScreen screen: App.wifiSync

    visible: false
    background: Rectangle { color: "#121212" }

    function open() {
        visible = true
        screen.shown()
    }
    function close() {
        stagedFiles.close()
        screen.hidden()
        visible = false
    }

    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            ToolButton {
                objectName: "wifiSyncCancel"
                text: page.screen.cancelText
                Accessible.name: text
                onClicked: page.close()
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: page.screen.title
                font.pixelSize: 18
                font.bold: true
                elide: Text.ElideRight
            }
            Item { implicitWidth: 64 }
        }
    }

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 520)
        spacing: 20

        Image {
            Layout.alignment: Qt.AlignHCenter
            source: "qrc:/Tonewell/icons/wifi.svg"
            sourceSize: Qt.size(72, 72)
            opacity: page.screen.running ? 1 : 0.4
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            opacity: 0.8
            text: qsTr("Open this address in a browser on a computer on the same network, and drop audio files on the page.")
        }
        Label {
            objectName: "wifiSyncAddress"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: page.screen.addressText
            color: page.screen.addressColor
            font.pixelSize: 22
            font.bold: true
            elide: Text.ElideMiddle
            Accessible.name: text
        }
        Button {
            objectName: "wifiSyncBrowse"
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Browse Files")
            highlighted: true
            Accessible.name: text
            onClicked: stagedFiles.open()
        }
    }

    WifiSyncFilesPage {
        id: stagedFiles
        objectName: "stagedFilesPage"
        anchors.fill: parent
        // "Added to Downloads." closes the files and, with them, Wi-Fi Sync.
        onFinished: page.close()
    }
}
