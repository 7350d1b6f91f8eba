import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Dialogs
import QtQuick.Layouts
import Tonewell

// Report a Problem: the address, the details with their counter, up to four screenshots that
// upload as soon as they are picked, the system-information box, Send, and the panel with the
// answer. Each opening gets a fresh form; a failure keeps it for another try.
Popup {
    id: sheet
    property var form: null
    parent: Overlay.overlay
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    padding: 0
    modal: true
    closePolicy: Popup.CloseOnEscape
    onAboutToShow: form = App.newReportProblemPage()
    onClosed: form = null
    // The details field is edited in place: each new form starts it from its own text.
    onFormChanged: details.text = form ? form.details : ""

    readonly property bool wide: width >= 720
    readonly property color errorColor: Qt.rgba(1, 0, 0, 0.7)

    background: Rectangle { color: sheet.Material.backgroundColor }

    // Messages of the form (offline, a refused file, no mail), shown for a moment.
    Connections {
        target: sheet.form
        function onMessage(text) {
            toast.text = text
            toastTimer.restart()
        }
        function onDetailsChanged() {
            if (details.text !== sheet.form.details)
                details.text = sheet.form.details
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        ToolBar {
            Layout.fillWidth: true
            RowLayout {
                anchors.fill: parent
                ToolButton {
                    objectName: "reportProblemClose"
                    icon.source: "qrc:/Tonewell/icons/back.svg"
                    Accessible.name: qsTr("Back")
                    onClicked: sheet.close()
                }
                Label {
                    Layout.fillWidth: true
                    text: qsTr("Report a Problem")
                    font.pixelSize: 20
                    font.bold: true
                    elide: Text.ElideRight
                }
            }
        }

        Flickable {
            id: flick
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: width
            contentHeight: content.implicitHeight + 32
            ScrollBar.vertical: ScrollBar {}

            ColumnLayout {
                id: content
                x: Math.max(16, (flick.width - width) / 2)
                y: 16
                width: Math.min(flick.width - 32, 640)
                spacing: 8
                enabled: sheet.form !== null

                Label {
                    text: qsTr("Email")
                    font.bold: true
                }
                TextField {
                    id: email
                    objectName: "feedbackEmail"
                    Layout.fillWidth: true
                    placeholderText: qsTr("name@example.com")
                    inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
                    text: sheet.form ? sheet.form.email : ""
                    Accessible.name: qsTr("Your email address")
                    onTextEdited: sheet.form.email = text
                    onActiveFocusChanged: if (activeFocus && sheet.form) sheet.form.touchEmail()
                }
                Label {
                    objectName: "feedbackEmailMessage"
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    font.pixelSize: 12
                    text: sheet.form ? sheet.form.emailMessage : ""
                    color: sheet.form && sheet.form.emailMessageIsError ? sheet.errorColor
                                                                        : sheet.Material.hintTextColor
                }

                Label {
                    Layout.topMargin: 8
                    text: qsTr("Details")
                    font.bold: true
                }
                TextArea {
                    id: details
                    objectName: "feedbackDetails"
                    Layout.fillWidth: true
                    Layout.preferredHeight: sheet.wide ? 200 : 160
                    wrapMode: TextEdit.Wrap
                    placeholderText: sheet.form ? sheet.form.placeholderText : ""
                    Accessible.name: qsTr("Details of the problem")
                    onTextChanged: if (sheet.form && text !== sheet.form.details) sheet.form.details = text
                }
                Label {
                    objectName: "feedbackCounter"
                    Layout.alignment: Qt.AlignRight
                    font.pixelSize: 12
                    opacity: 0.7
                    text: sheet.form ? sheet.form.counterText : ""
                }

                Label {
                    text: qsTr("Screenshots")
                    font.bold: true
                }
                ListView {
                    objectName: "feedbackAttachments"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 88
                    orientation: ListView.Horizontal
                    spacing: 8
                    clip: true
                    model: sheet.form
                    footer: Item {
                        width: addButton.visible ? 88 : 0
                        height: 80
                        Button {
                            id: addButton
                            objectName: "feedbackAddScreenshot"
                            anchors.left: parent.left
                            anchors.leftMargin: 8
                            width: 80
                            height: 80
                            visible: sheet.form !== null && sheet.form.attachmentCount < sheet.form.maxLimit
                            icon.source: "qrc:/Tonewell/icons/add-photo.svg"
                            Accessible.name: qsTr("Add a screenshot")
                            onClicked: imageDialog.open()
                        }
                    }
                    delegate: Rectangle {
                        id: thumb
                        required property int index
                        required property url source
                        required property int state
                        required property string name
                        objectName: "feedbackAttachment" + index
                        width: 80
                        height: 80
                        radius: 6
                        color: Qt.rgba(1, 1, 1, 0.08)
                        Accessible.name: name
                        Image {
                            anchors.fill: parent
                            anchors.margins: 2
                            source: thumb.source
                            sourceSize: Qt.size(160, 160)
                            fillMode: Image.PreserveAspectCrop
                            asynchronous: true
                            opacity: thumb.state === ReportProblemForm.Failed ? 0.35 : 1.0
                        }
                        BusyIndicator {
                            anchors.centerIn: parent
                            width: 32
                            height: 32
                            running: thumb.state === ReportProblemForm.Preparing
                                     || thumb.state === ReportProblemForm.Uploading
                            visible: running
                        }
                        Image {
                            anchors.centerIn: parent
                            width: 28
                            height: 28
                            visible: thumb.state === ReportProblemForm.Failed
                            source: "qrc:/Tonewell/icons/submitionFail.svg"
                        }
                        RoundButton {
                            objectName: "feedbackRemove" + thumb.index
                            anchors.top: parent.top
                            anchors.right: parent.right
                            anchors.margins: -6
                            width: 30
                            height: 30
                            padding: 4
                            icon.source: "qrc:/Tonewell/icons/close.svg"
                            icon.width: 14
                            icon.height: 14
                            Accessible.name: qsTr("Remove %1").arg(thumb.name)
                            onClicked: sheet.form.removeAttachment(thumb.index)
                        }
                    }
                }
                Label {
                    objectName: "feedbackSizeLimit"
                    Layout.fillWidth: true
                    visible: sheet.form !== null && sheet.form.sizeLimitVisible
                    wrapMode: Text.WordWrap
                    color: sheet.errorColor
                    text: sheet.form ? sheet.form.sizeLimitText : ""
                }

                CheckBox {
                    objectName: "feedbackSystemInfo"
                    Layout.fillWidth: true
                    text: qsTr("Include system information (app version, device, OS, storage, "
                               + "library size, connection, region and language)")
                    checked: sheet.form ? sheet.form.systemInfoSelected : true
                    onToggled: sheet.form.systemInfoSelected = checked
                    Accessible.name: qsTr("Include system information")
                    contentItem: Label {
                        leftPadding: parent.indicator.width + parent.spacing
                        text: parent.text
                        wrapMode: Text.WordWrap
                        verticalAlignment: Text.AlignVCenter
                    }
                }

                Button {
                    objectName: "feedbackSend"
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    highlighted: true
                    text: sheet.form ? sheet.form.sendTitle : ""
                    enabled: sheet.form !== null && sheet.form.sendActive
                    Accessible.name: qsTr("Send")
                    onClicked: {
                        email.focus = false
                        details.focus = false
                        sheet.form.send()
                    }
                    BusyIndicator {
                        objectName: "feedbackSending"
                        anchors.centerIn: parent
                        width: 28
                        height: 28
                        running: sheet.form !== null && sheet.form.sending
                        visible: running
                    }
                }
                Button {
                    objectName: "feedbackMail"
                    Layout.alignment: Qt.AlignHCenter
                    flat: true
                    icon.source: "qrc:/Tonewell/icons/mail.svg"
                    text: qsTr("Write us an email instead")
                    Accessible.name: text
                    onClicked: sheet.form.openMail()
                }
            }
        }
    }

    Label {
        id: toast
        objectName: "feedbackToast"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 32
        width: Math.min(implicitWidth, parent.width - 48)
        padding: 12
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
        visible: toastTimer.running
        background: Rectangle {
            color: Qt.rgba(0.15, 0.15, 0.15, 0.95)
            radius: 8
        }
        Timer {
            id: toastTimer
            interval: 3000
        }
    }

    // The answer: success until Done closes the screen; a failure until it is dismissed.
    Rectangle {
        objectName: "feedbackPanel"
        anchors.fill: parent
        visible: sheet.form !== null && sheet.form.panel !== ReportProblemForm.NoPanel
        color: Qt.rgba(0, 0, 0, 0.6)
        MouseArea { anchors.fill: parent }
        Pane {
            anchors.centerIn: parent
            width: Math.min(parent.width - 48, 360)
            Material.elevation: 8
            ColumnLayout {
                anchors.left: parent.left
                anchors.right: parent.right
                spacing: 12
                Image {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.preferredWidth: 72
                    Layout.preferredHeight: 72
                    sourceSize: Qt.size(144, 144)
                    source: sheet.form && sheet.form.panelImage
                            ? "qrc:/Tonewell/icons/" + sheet.form.panelImage + ".svg" : ""
                }
                Label {
                    objectName: "feedbackPanelTitle"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    font.pixelSize: 20
                    font.bold: true
                    wrapMode: Text.WordWrap
                    text: sheet.form ? sheet.form.panelTitle : ""
                }
                Label {
                    objectName: "feedbackPanelMessage"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    text: sheet.form ? sheet.form.panelMessage : ""
                }
                Button {
                    objectName: "feedbackPanelDone"
                    Layout.alignment: Qt.AlignHCenter
                    highlighted: true
                    text: sheet.form && sheet.form.panel === ReportProblemForm.SuccessPanel
                          ? qsTr("Done") : qsTr("OK")
                    Accessible.name: text
                    onClicked: {
                        if (sheet.form.panel === ReportProblemForm.SuccessPanel)
                            sheet.close()
                        else
                            sheet.form.dismissPanel()
                    }
                }
            }
        }
    }

    FileDialog {
        id: imageDialog
        title: qsTr("Pick a screenshot")
        nameFilters: [qsTr("Images (*.png *.jpg *.jpeg *.gif *.bmp *.webp)"), qsTr("All files (*)")]
        onAccepted: sheet.form.pickImageUrl(selectedFile)
    }
}
