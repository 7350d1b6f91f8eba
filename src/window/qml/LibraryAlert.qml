import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tonewell

// The protected-song alert: why a song takes no effects, Cancel and a second button that
// leads to the library or the store.
Dialog {
    id: dialog
    property string message
    property string secondButton

    // `alert` is App.home.protectedSongAlert(title); an empty one shows nothing.
    function show(alert) {
        if (!alert || !alert.title)
            return
        title = alert.title
        message = alert.message
        secondButton = alert.secondButton
        open()
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(parent.width - 48, 360)
    modal: true
    contentHeight: alertText.implicitHeight
    Label {
        id: alertText
        objectName: "libraryAlertText"
        width: dialog.availableWidth
        wrapMode: Text.WordWrap
        text: dialog.message
    }
    footer: DialogButtonBox {
        Button {
            objectName: "libraryAlertCancel"
            text: qsTr("Cancel")
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            Accessible.name: text
        }
        Button {
            objectName: "libraryAlertSecond"
            text: dialog.secondButton
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            Accessible.name: text
        }
    }
    onAccepted: App.home.alertSecondButton()
}
