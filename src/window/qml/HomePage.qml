import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tonewell

// The Home tab: the music library's rows (recently played, most played, playlists, albums,
// artists) above all its songs, search across titles, and the permission view when none of
// the music folders can be read.
Page {
    id: page

    header: ToolBar {
        ColumnLayout {
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            spacing: 0
            Label {
                text: qsTr("Home")
                font.pixelSize: 20
                font.bold: true
                Layout.topMargin: 8
            }
            TextField {
                id: searchField
                objectName: "librarySearchField"
                Layout.fillWidth: true
                Layout.bottomMargin: 4
                visible: App.home.authorized
                placeholderText: qsTr("Search your music library")
                leftPadding: 32
                text: App.home.searchText
                onTextChanged: App.home.searchText = text
                Accessible.name: qsTr("Search your music library")
                Image {
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    width: 20
                    height: 20
                    source: "qrc:/Tonewell/icons/search.svg"
                    opacity: 0.6
                }
            }
        }
        implicitHeight: App.home.authorized ? 104 : 48
    }

    // None of the folders can be read.
    ColumnLayout {
        objectName: "libraryPermissionView"
        visible: !App.home.authorized
        anchors.fill: parent
        anchors.margins: 24
        spacing: 12
        Item { Layout.fillHeight: true }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            font.pixelSize: 18
            font.bold: true
            text: qsTr("Tonewell cannot read your music library")
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            opacity: 0.8
            text: qsTr("None of these folders could be read:")
        }
        ListView {
            objectName: "libraryFoldersTried"
            Layout.fillWidth: true
            Layout.preferredHeight: contentHeight
            interactive: false
            model: App.home.foldersTried
            delegate: Label {
                required property string modelData
                width: ListView.view.width
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideMiddle
                font.family: "monospace"
                text: modelData
            }
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            opacity: 0.7
            font.pixelSize: 12
            text: qsTr("Name your music folders in TONEWELL_MUSIC_LIBRARY (separated by colons) and start Tonewell again, or make one of these readable.")
        }
        Button {
            objectName: "libraryRetryButton"
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Try Again")
            Accessible.name: text
            onClicked: App.home.refresh()
        }
        Item { Layout.fillHeight: true }
    }

    signal addToPlaylistRequested(int list, int row)

    component SongRow: ItemDelegate {
        id: row
        property int list: 0
        required property int index
        required property string title
        required property string artist
        required property string album
        required property bool playsWithEffects
        width: ListView.view.width
        contentItem: RowLayout {
            spacing: 12
            Image {
                Layout.preferredWidth: 24
                Layout.preferredHeight: 24
                source: "qrc:/Tonewell/icons/music.svg"
                opacity: row.playsWithEffects ? 0.8 : 0.35
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    Layout.fillWidth: true
                    text: row.title
                    elide: Text.ElideRight
                }
                Label {
                    Layout.fillWidth: true
                    text: [row.artist, row.album].filter(t => t.length > 0).join(" · ")
                    elide: Text.ElideRight
                    opacity: 0.7
                    font.pixelSize: 12
                }
            }
            Label {
                visible: !row.playsWithEffects
                text: qsTr("No effects")
                opacity: 0.6
                font.pixelSize: 11
            }
            ToolButton {
                objectName: row.objectName + "Menu"
                text: "\u22EE"
                Accessible.name: qsTr("More for %1").arg(row.title)
                onClicked: songMenu.open()
                Menu {
                    id: songMenu
                    MenuItem {
                        objectName: row.objectName + "AddToPlaylist"
                        text: qsTr("Add to Playlist")
                        onTriggered: page.addToPlaylistRequested(row.list, row.index)
                    }
                }
            }
        }
        Accessible.name: row.title + (row.artist.length > 0 ? ", " + row.artist : "")
    }

    component Shelf: ColumnLayout {
        id: shelf
        property alias title: shelfTitle.text
        property alias model: shelfList.model
        property string listName
        property bool collections: false
        signal tapped(int index)
        visible: shelfList.count > 0
        width: parent ? parent.width : 0
        spacing: 4
        Label {
            id: shelfTitle
            Layout.leftMargin: 16
            Layout.topMargin: 12
            font.bold: true
        }
        ListView {
            id: shelfList
            objectName: shelf.listName
            Layout.fillWidth: true
            Layout.preferredHeight: 112
            orientation: ListView.Horizontal
            spacing: 12
            leftMargin: 16
            rightMargin: 16
            clip: true
            delegate: ItemDelegate {
                id: tile
                required property int index
                required property var model
                width: 120
                height: 112
                padding: 8
                onClicked: shelf.tapped(index)
                contentItem: ColumnLayout {
                    spacing: 4
                    Rectangle {
                        Layout.preferredWidth: 104
                        Layout.preferredHeight: 56
                        radius: 6
                        color: Qt.rgba(0.18, 0.77, 0.71, 0.25)
                        Image {
                            anchors.centerIn: parent
                            width: 28
                            height: 28
                            source: "qrc:/Tonewell/icons/music.svg"
                        }
                    }
                    Label {
                        Layout.fillWidth: true
                        elide: Text.ElideRight
                        text: shelf.collections ? (tile.model.name.length > 0 ? tile.model.name : qsTr("Unknown"))
                                                : tile.model.title
                    }
                    Label {
                        Layout.fillWidth: true
                        elide: Text.ElideRight
                        opacity: 0.7
                        font.pixelSize: 11
                        text: shelf.collections
                              ? (tile.model.songCount === 1 ? qsTr("1 song")
                                                            : qsTr("%1 songs").arg(tile.model.songCount))
                              : tile.model.artist
                    }
                }
                Accessible.name: shelf.collections ? tile.model.name : tile.model.title
            }
        }
    }

    ListView {
        id: allSongs
        objectName: "allSongsList"
        anchors.fill: parent
        visible: App.home.authorized && App.home.searchText.length === 0
        clip: true
        model: App.home.songs
        reuseItems: true
        header: Column {
            width: allSongs.width
            Shelf {
                title: qsTr("Recently Played")
                listName: "recentRow"
                model: App.home.recent
                onTapped: index => App.home.play(1, index)
            }
            Shelf {
                title: qsTr("Most Played")
                listName: "mostPlayedRow"
                model: App.home.mostPlayed
                onTapped: index => App.home.play(2, index)
            }
            Shelf {
                title: qsTr("Playlists")
                listName: "libraryPlaylistsRow"
                collections: true
                model: App.home.playlists
                onTapped: index => App.home.playCollection(5, index)
            }
            Shelf {
                title: qsTr("Albums")
                listName: "albumsRow"
                collections: true
                model: App.home.albums
                onTapped: index => App.home.playCollection(3, index)
            }
            Shelf {
                title: qsTr("Artists")
                listName: "artistsRow"
                collections: true
                model: App.home.artists
                onTapped: index => App.home.playCollection(4, index)
            }
            Label {
                leftPadding: 16
                topPadding: 12
                bottomPadding: 4
                font.bold: true
                text: App.home.songs.count > 0 ? qsTr("All Songs (%1)").arg(App.home.songs.count)
                                               : (App.home.loading ? qsTr("Loading your music library…")
                                                                   : qsTr("Your music library has no songs yet."))
            }
        }
        delegate: SongRow {
            objectName: "song" + index
            onClicked: App.home.play(0, index)
        }
        ScrollIndicator.vertical: ScrollIndicator {}
    }

    ListView {
        id: results
        objectName: "librarySearchResults"
        anchors.fill: parent
        visible: App.home.authorized && App.home.searchText.length > 0
        clip: true
        model: App.home.searchResults
        delegate: SongRow {
            objectName: "result" + index
            list: 6
            onClicked: App.home.playSearchResult(index)
        }
        Label {
            anchors.centerIn: parent
            visible: results.count === 0
            opacity: 0.7
            text: qsTr("No songs found")
        }
    }
}
