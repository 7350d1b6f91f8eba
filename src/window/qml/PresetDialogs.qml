import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tonewell

// The preset save/rename dialog and the delete confirmation the effect panels open.
Item {
    id: dialogs

    Dialog {
        id: nameDialog
        objectName: "presetNameDialog"
        anchors.centerIn: parent
        width: Math.min(parent.width - 32, 360)
        modal: true
        visible: App.effects.nameDialog !== null
        closePolicy: Popup.NoAutoClose
        title: App.effects.nameDialog ? App.effects.nameDialog.title : ""

        ColumnLayout {
            anchors.fill: parent
            TextField {
                id: nameField
                objectName: "presetName"
                Layout.fillWidth: true
                placeholderText: App.effects.nameDialog ? App.effects.nameDialog.placeholder : ""
                text: App.effects.nameDialog ? App.effects.nameDialog.text : ""
                onTextEdited: if (App.effects.nameDialog) App.effects.nameDialog.text = text
                onAccepted: if (App.effects.nameDialog && App.effects.nameDialog.confirmEnabled)
                                App.effects.confirmNameDialog()
                Accessible.name: placeholderText
            }
            Label {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                color: Material.color(Material.Red)
                visible: text.length > 0
                text: App.effects.nameDialog ? App.effects.nameDialog.refusal : ""
            }
        }
        footer: DialogButtonBox {
            Button {
                objectName: "presetNameCancel"
                text: App.effects.nameDialog ? App.effects.nameDialog.cancelButton : ""
                flat: true
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
                onClicked: App.effects.cancelNameDialog()
            }
            Button {
                objectName: "presetNameConfirm"
                text: App.effects.nameDialog ? App.effects.nameDialog.confirmButton : ""
                enabled: App.effects.nameDialog ? App.effects.nameDialog.confirmEnabled : false
                flat: true
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
                onClicked: App.effects.confirmNameDialog()
            }
        }
    }

    Dialog {
        objectName: "presetDeleteAlert"
        anchors.centerIn: parent
        width: Math.min(parent.width - 32, 360)
        modal: true
        visible: App.effects.deleteAlertOpen
        closePolicy: Popup.NoAutoClose
        title: App.effects.deleteAlertPresetName
        Label {
            objectName: "presetDeleteMessage"
            width: parent.width
            wrapMode: Text.WordWrap
            text: App.effects.deleteAlertMessage
        }
        footer: DialogButtonBox {
            Button {
                objectName: "presetDeleteCancel"
                text: App.effects.cancelButton
                flat: true
                onClicked: App.effects.cancelDeleteAlert()
            }
            Button {
                objectName: "presetDeleteConfirm"
                text: App.effects.deletePresetButton
                flat: true
                // The destructive choice.
                Material.foreground: Material.Red
                onClicked: App.effects.confirmDeleteAlert()
            }
        }
    }
}
