import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tonewell

// The Dropbox entry of the import menu, over the whole window: the sign-in when none is kept,
// then the folders, one page each.
Page {
    id: sheet
    readonly property DropboxPage account: App.dropbox
    // The sign-in opens the address in the desktop's browser (tests open it themselves).
    property bool openBrowser: true

    visible: false
    background: Rectangle { color: "#121212" }

    function open() {
        visible = true
        stack.clear()
        if (account.signedIn)
            showRoot()
        else
            stack.push(signInView)
    }
    function close() {
        account.cancelSignIn()
        stack.clear()
        visible = false
    }
    function showRoot() {
        stack.clear()
        stack.push(folderView, { screen: account.openRoot() })
    }

    Connections {
        target: sheet.account
        // "DROPBOX_LOGIN_SUCCESS": the sign-in page gives way to the root folder.
        function onSignedInChanged() {
            if (sheet.visible && sheet.account.signedIn)
                sheet.showRoot()
        }
    }

    StackView {
        id: stack
        objectName: "dropboxStack"
        anchors.fill: parent
    }

    Component {
        id: folderView
        DropboxFolderView {
            onBack: stack.pop()
            onCancel: sheet.close()
            onLogout: {
                sheet.close()
                sheet.account.logout()
            }
            onFolderOpened: folder => stack.push(folderView, { screen: folder })
            Connections {
                target: screen
                function onDismissed() { sheet.close() }
            }
        }
    }

    Component {
        id: signInView
        Page {
            objectName: "dropboxSignInPage"
            background: Rectangle { color: "#121212" }
            header: ToolBar {
                RowLayout {
                    anchors.fill: parent
                    ToolButton {
                        objectName: "dropboxSignInCancel"
                        text: qsTr("Cancel")
                        Accessible.name: text
                        onClicked: sheet.close()
                    }
                    Label {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: qsTr("Dropbox")
                        font.pixelSize: 18
                        font.bold: true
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
                    source: "qrc:/Tonewell/icons/import-cloud.svg"
                    sourceSize: Qt.size(72, 72)
                }
                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    text: sheet.account.waiting
                          ? qsTr("Finish signing in in your browser. This page moves on by itself.")
                          : qsTr("Sign in to Dropbox to pick songs to download.")
                }
                Button {
                    objectName: "dropboxSignIn"
                    Layout.alignment: Qt.AlignHCenter
                    text: qsTr("Sign in to Dropbox")
                    highlighted: true
                    enabled: !sheet.account.waiting
                    Accessible.name: text
                    onClicked: {
                        if (sheet.account.startSignIn() && sheet.openBrowser)
                            Qt.openUrlExternally(sheet.account.authorizeUrl)
                    }
                }
                TextField {
                    objectName: "dropboxSignInAddress"
                    Layout.fillWidth: true
                    visible: sheet.account.waiting
                    readOnly: true
                    selectByMouse: true
                    text: sheet.account.authorizeUrl
                    Accessible.name: qsTr("Sign-in address")
                }
                BusyIndicator {
                    Layout.alignment: Qt.AlignHCenter
                    running: sheet.account.waiting
                    visible: running
                }
                Label {
                    objectName: "dropboxSignInMessage"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    visible: text.length > 0
                    text: sheet.account.message
                    color: "#ef9a9a"
                }
            }
        }
    }
}
