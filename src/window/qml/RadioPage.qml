import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tonewell

// The Radio tab: the home's lists, the search, the favourite and the recent stations. A tap
// hands the station and its list to the radio player.
Page {
    id: page
    readonly property var radio: App.radio

    function showSection(index) {
        sections.currentIndex = index
        if (index === 1)
            page.radio.search.load()
        else if (index === 2)
            page.radio.favourites.refresh()
    }

    // The directory is asked only once the tab is shown.
    onVisibleChanged: if (visible) page.radio.home.reload()
    Component.onCompleted: if (visible) page.radio.home.reload()

    header: TabBar {
        id: sections
        objectName: "radioSections"
        onCurrentIndexChanged: page.showSection(currentIndex)
        Repeater {
            model: [qsTr("Stations"), qsTr("Search"), qsTr("Favourites"), qsTr("Recent")]
            TabButton {
                required property int index
                required property string modelData
                objectName: ["radioHomeTab", "radioSearchTab", "radioFavouritesTab",
                             "radioRecentTab"][index]
                text: modelData
                font.capitalization: Font.MixedCase
                Accessible.name: modelData
            }
        }
    }

    StackLayout {
        anchors.fill: parent
        currentIndex: sections.currentIndex

        // The home: one shelf of stations per section, empty sections left out.
        ListView {
            id: home
            objectName: "radioHome"
            clip: true
            model: [
                { title: qsTr("Stations in %1").arg(page.radio.home.countryCode),
                  section: RadioHomeScreen.Country, list: page.radio.home.countryStations },
                { title: qsTr("Top Voted"), section: RadioHomeScreen.TopVoted,
                  list: page.radio.home.topVoted },
                { title: qsTr("Last Search: %1").arg(page.radio.home.lastSearchText),
                  section: RadioHomeScreen.LastSearch, list: page.radio.home.lastSearch },
                { title: qsTr("Top Clicked"), section: RadioHomeScreen.TopClicked,
                  list: page.radio.home.topClicked }
            ]
            delegate: ColumnLayout {
                id: shelf
                required property var modelData
                width: ListView.view.width
                spacing: 0
                visible: modelData.list.count > 0
                height: visible ? implicitHeight : 0
                Label {
                    Layout.fillWidth: true
                    topPadding: 12
                    leftPadding: 16
                    rightPadding: 16
                    font.pixelSize: 18
                    font.bold: true
                    elide: Text.ElideRight
                    text: shelf.modelData.title
                }
                ListView {
                    objectName: "radioShelf" + shelf.modelData.section
                    Layout.fillWidth: true
                    Layout.preferredHeight: 132
                    orientation: ListView.Horizontal
                    clip: true
                    spacing: 4
                    leftMargin: 8
                    rightMargin: 8
                    model: shelf.modelData.list
                    delegate: ItemDelegate {
                        id: tile
                        required property int index
                        required property string name
                        required property string subtitle
                        required property string favicon
                        objectName: "radioTile" + shelf.modelData.section + "_" + index
                        width: 120
                        height: 128
                        padding: 8
                        onClicked: page.radio.home.play(shelf.modelData.section, index)
                        contentItem: ColumnLayout {
                            spacing: 4
                            Rectangle {
                                Layout.preferredWidth: 104
                                Layout.preferredHeight: 64
                                radius: 6
                                color: Qt.rgba(0.18, 0.77, 0.71, 0.25)
                                Image {
                                    anchors.centerIn: parent
                                    width: 28
                                    height: 28
                                    visible: logo.status !== Image.Ready
                                    source: "qrc:/Tonewell/icons/radio.svg"
                                }
                                Image {
                                    id: logo
                                    anchors.fill: parent
                                    anchors.margins: 4
                                    fillMode: Image.PreserveAspectFit
                                    asynchronous: true
                                    sourceSize.width: 128
                                    sourceSize.height: 128
                                    source: tile.favicon
                                }
                            }
                            Label {
                                Layout.fillWidth: true
                                elide: Text.ElideRight
                                text: tile.name
                            }
                            Label {
                                Layout.fillWidth: true
                                elide: Text.ElideRight
                                opacity: 0.7
                                font.pixelSize: 11
                                text: tile.subtitle
                            }
                        }
                        Accessible.name: name
                    }
                }
            }
            footer: Label {
                width: ListView.view.width
                padding: 16
                visible: page.radio.home.countryStations.count === 0
                         && page.radio.home.topVoted.count === 0
                         && page.radio.home.topClicked.count === 0
                wrapMode: Text.WordWrap
                opacity: 0.7
                text: qsTr("Stations will show here once the radio directory answers.")
            }
        }

        // The search: from the fourth character on, or on Return.
        ColumnLayout {
            spacing: 0
            TextField {
                id: searchField
                objectName: "radioSearchField"
                Layout.fillWidth: true
                Layout.margins: 12
                placeholderText: qsTr("Search stations")
                text: page.radio.search.text
                onTextEdited: page.radio.search.text = text
                onAccepted: page.radio.search.submit()
                onActiveFocusChanged: if (!activeFocus) page.radio.search.endEditing()
                Accessible.name: qsTr("Search stations")
            }
            BusyIndicator {
                objectName: "radioSearchBusy"
                Layout.alignment: Qt.AlignHCenter
                visible: page.radio.search.searching
                running: visible
            }
            Label {
                objectName: "radioSearchProblem"
                Layout.fillWidth: true
                leftPadding: 16
                rightPadding: 16
                visible: text.length > 0
                wrapMode: Text.WordWrap
                opacity: 0.7
                text: page.radio.search.problem
            }
            ListView {
                objectName: "radioSearchResults"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                model: page.radio.search.results
                delegate: RadioStationRow {
                    objectName: "radioResult" + index
                    onClicked: page.radio.search.play(index)
                }
            }
        }

        // The favourite stations, with their count; a row's menu takes one out.
        ColumnLayout {
            spacing: 0
            Label {
                objectName: "radioFavouritesHeader"
                Layout.fillWidth: true
                padding: 16
                font.pixelSize: 18
                font.bold: true
                text: page.radio.favourites.headerText
            }
            ListView {
                objectName: "radioFavouriteList"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                model: page.radio.favourites.stations
                delegate: RadioStationRow {
                    id: favourite
                    objectName: "radioFavourite" + index
                    onClicked: page.radio.favourites.play(index)
                    ToolButton {
                        objectName: "radioFavouriteMenu" + favourite.index
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        text: "\u22EE"
                        Accessible.name: qsTr("More for %1").arg(favourite.name)
                        onClicked: menu.open()
                        Menu {
                            id: menu
                            MenuItem {
                                objectName: "radioRemoveFavourite" + favourite.index
                                text: qsTr("Remove from Favorites")
                                onTriggered: page.radio.favourites.removeAt(favourite.index)
                            }
                        }
                    }
                }
            }
        }

        // The recently played stations, the latest last.
        ListView {
            objectName: "radioRecentList"
            clip: true
            model: page.radio.home.recents
            delegate: RadioStationRow {
                objectName: "radioRecent" + index
                onClicked: page.radio.home.play(RadioHomeScreen.Recents, index)
            }
            header: Label {
                // Not bound to `visible`, which also follows the hidden section: a loop.
                readonly property bool empty: ListView.view.count === 0
                width: ListView.view.width
                padding: 16
                visible: empty
                height: empty ? implicitHeight : 0
                opacity: 0.7
                wrapMode: Text.WordWrap
                text: qsTr("Stations you play will show here.")
            }
        }
    }
}
