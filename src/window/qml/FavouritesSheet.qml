import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tonewell

// The favourites: a tap plays them as the queue; a row's menu takes one out.
Drawer {
    id: sheet
    edge: Qt.BottomEdge
    // A short message for the user, shown by the window.
    signal indicate(string text)

    background: Rectangle {
        color: sheet.Material.dialogColor
        radius: 12
    }
    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        Label {
            Layout.fillWidth: true
            padding: 16
            font.pixelSize: 20
            font.bold: true
            text: App.playlists.favouritesTileTitle
        }
        Label {
            Layout.fillWidth: true
            leftPadding: 16
            visible: App.favourites.count === 0
            opacity: 0.7
            text: qsTr("No favourites yet: the heart on the player adds the playing song.")
            wrapMode: Text.WordWrap
        }
        ListView {
            objectName: "favouriteSongs"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: App.favourites
            delegate: ItemDelegate {
                id: row
                required property int index
                required property string title
                required property string artist
                required property string duration
                objectName: "favourite" + index
                width: ListView.view.width
                contentItem: RowLayout {
                    Label {
                        objectName: "favouriteTitle" + row.index
                        Layout.fillWidth: true
                        elide: Text.ElideRight
                        text: row.title + (row.artist.length > 0 ? " \u2014 " + row.artist : "")
                    }
                    Label {
                        opacity: 0.7
                        text: row.duration
                    }
                    ToolButton {
                        objectName: "favouriteMenu" + row.index
                        text: "\u22EE"
                        Accessible.name: qsTr("More for %1").arg(row.title)
                        onClicked: menu.open()
                        Menu {
                            id: menu
                            MenuItem {
                                objectName: "removeFavourite" + row.index
                                text: qsTr("Remove from Favorites")
                                onTriggered: sheet.indicate(App.favourites.removeAt(row.index))
                            }
                        }
                    }
                }
                onClicked: {
                    App.playFavourite(index)
                    sheet.close()
                }
                Accessible.name: title
            }
        }
    }
}
