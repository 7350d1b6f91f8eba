import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tonewell

// The short indicator messages and the one-button alerts the screens ask for, one at a time:
// later ones wait their turn.
Item {
    id: views

    property var indicators: []
    property var alerts: []

    function indicate(text) {
        indicators = indicators.concat([text])
        if (!indicatorTimer.running)
            nextIndicator()
    }
    function nextIndicator() {
        if (indicators.length === 0) {
            indicator.visible = false
            return
        }
        indicatorText.text = indicators[0]
        indicators = indicators.slice(1)
        indicator.visible = true
        indicatorTimer.restart()
    }
    function alert(title, message) {
        alerts = alerts.concat([{ title: title, message: message }])
        if (!alertDialog.visible)
            nextAlert()
    }
    function nextAlert() {
        if (alerts.length === 0)
            return
        alertDialog.title = alerts[0].title
        alertText.text = alerts[0].message
        alerts = alerts.slice(1)
        alertDialog.open()
    }

    Rectangle {
        id: indicator
        objectName: "indicator"
        visible: false
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.topMargin: 72
        width: Math.min(indicatorText.implicitWidth + 32, parent.width - 32)
        height: indicatorText.implicitHeight + 20
        radius: height / 2
        color: "#E6202020"
        Label {
            id: indicatorText
            objectName: "indicatorText"
            anchors.centerIn: parent
            width: parent.width - 32
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
        }
        Accessible.role: Accessible.AlertMessage
        Accessible.name: indicatorText.text
    }
    Timer {
        id: indicatorTimer
        interval: 1500
        onTriggered: views.nextIndicator()
    }

    Dialog {
        id: alertDialog
        objectName: "alert"
        anchors.centerIn: parent
        width: Math.min(parent.width - 32, 360)
        modal: true
        closePolicy: Popup.NoAutoClose
        Label {
            id: alertText
            objectName: "alertText"
            width: parent.width
            wrapMode: Text.WordWrap
        }
        footer: DialogButtonBox {
            Button {
                objectName: "alertOk"
                text: "OK"
                flat: true
                onClicked: alertDialog.close()
            }
        }
        onClosed: views.nextAlert()
    }

    Connections {
        target: App.player
        function onIndicatorMessage(text) { views.indicate(text) }
        function onAlertRequested(title, message) { views.alert(title, message) }
    }
    Connections {
        target: App.queue
        function onIndicatorMessage(text) { views.indicate(text) }
    }
}
