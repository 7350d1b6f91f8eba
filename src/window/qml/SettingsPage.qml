import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tonewell

// The Settings tab: what a user changes (the introduction again, the effects back to their
// defaults), the version, and where Tonewell keeps its files.
Page {
    id: page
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
        header: ColumnLayout {
            width: ListView.view.width
            spacing: 0
            ItemDelegate {
                objectName: "showIntroduction"
                Layout.fillWidth: true
                text: qsTr("Show the introduction")
                Accessible.name: text
                onClicked: App.introFinished = false
            }
            ItemDelegate {
                objectName: "reportProblem"
                Layout.fillWidth: true
                text: qsTr("Report a Problem")
                Accessible.name: text
                onClicked: reportProblemPage.open()
            }
            ItemDelegate {
                objectName: "resetEffects"
                Layout.fillWidth: true
                text: qsTr("Reset the effects")
                Accessible.name: text
                onClicked: resetDialog.open()
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                Label {
                    Layout.fillWidth: true
                    text: qsTr("DRM-Protected Songs")
                    elide: Text.ElideRight
                }
                // Segment 1 hides the library songs that have no audio here.
                TabBar {
                    objectName: "drmProtectedSongs"
                    currentIndex: App.home.hideSongsWithoutAudio ? 1 : 0
                    onCurrentIndexChanged: App.home.hideSongsWithoutAudio = currentIndex === 1
                    Accessible.name: qsTr("DRM-Protected Songs")
                    TabButton {
                        objectName: "drmProtectedShow"
                        text: qsTr("Show")
                        width: implicitWidth
                        Accessible.name: qsTr("Show DRM-protected songs")
                    }
                    TabButton {
                        objectName: "drmProtectedHide"
                        text: qsTr("Hide")
                        width: implicitWidth
                        Accessible.name: qsTr("Hide DRM-protected songs")
                    }
                }
            }
            MenuSeparator { Layout.fillWidth: true }
        }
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

    ReportProblemPage {
        id: reportProblemPage
        objectName: "reportProblemPage"
    }

    Dialog {
        id: resetDialog
        objectName: "resetEffectsDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 360)
        modal: true
        contentHeight: resetContent.implicitHeight
        Column {
            id: resetContent
            width: resetDialog.availableWidth
            spacing: 12
            Label {
                width: parent.width
                text: qsTr("Reset the effects?")
                font.pixelSize: 18
                font.bold: true
            }
            Label {
                objectName: "resetEffectsText"
                width: parent.width
                wrapMode: Text.WordWrap
                text: qsTr("The equalizer, the bass booster and the volume booster are switched "
                           + "off and set back to their starting levels. Your saved presets stay.")
            }
        }
        footer: DialogButtonBox {
            Button {
                objectName: "resetEffectsCancel"
                text: qsTr("Cancel")
                flat: true
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            Button {
                objectName: "resetEffectsConfirm"
                text: qsTr("Reset")
                flat: true
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
        }
        onAccepted: App.effects.resetEffects()
    }
}
