import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tonewell

// Why protected songs take no effects: the player's info button opens it.
Drawer {
    id: sheet
    edge: Qt.BottomEdge
    dragMargin: 0

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 12
        Label {
            Layout.fillWidth: true
            text: qsTr("Important Notice")
            font.pixelSize: 20
            font.bold: true
        }
        ListView {
            objectName: "protectedSongsTexts"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 12
            model: App.home.explanationTexts
            delegate: Label {
                required property string modelData
                width: ListView.view.width
                wrapMode: Text.WordWrap
                text: modelData
            }
        }
        Button {
            objectName: "protectedSongsClose"
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("OK")
            Accessible.name: text
            onClicked: sheet.close()
        }
    }
}
