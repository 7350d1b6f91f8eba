import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A tab whose screens come later: its name and a line on what will be there.
Page {
    id: page
    property string heading
    property string line

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 480)
        spacing: 8
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: page.heading
            font.pixelSize: 28
            font.bold: true
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            opacity: 0.7
            text: page.line
        }
    }
}
