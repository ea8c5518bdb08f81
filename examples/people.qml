import QtQuick 2.15
import org.quendal.orvel 1.1

// The persons of the user's address books: a searchable list with avatars and presence, and
// the details and actions of the selected person. Run it with orvel-people-qml, or with
// qmlscene and QML2_IMPORT_PATH / QT_PLUGIN_PATH pointing at an Orvel installation.
Rectangle {
    id: root
    width: 860
    height: 540
    color: palette.window

    // True once every data source has loaded; the runner waits for it before a screenshot.
    readonly property bool loaded: persons.isInitialized
    readonly property string currentUri: list.currentItem ? list.currentItem.uri : ""
    // The runner serves the desktop's icon theme; qmlscene has no such provider.
    readonly property string iconBase: typeof themeIconProvider === "undefined" ? "" : themeIconProvider

    // Makes the first listed person whose name contains text current.
    function selectPerson(text) {
        var wanted = String(text).toLowerCase();
        for (var row = 0; row < proxy.rowCount(); ++row) {
            var name = String(proxy.data(proxy.index(row, 0), PersonsModel.FormattedNameRole));
            if (name.toLowerCase().indexOf(wanted) >= 0) {
                list.currentIndex = row;
                list.positionViewAtIndex(row, ListView.Contain);
                return true;
            }
        }
        return false;
    }

    // The avatar provider answers only for persons that have a picture.
    function avatarSource(personData, providerUri) {
        if (!personData.person)
            return "";
        var picture = personData.person.contactCustomProperty("picture");
        if (picture === undefined || picture === null || picture === "")
            return PersonAvatar.placeholderUrl;
        return providerUri;
    }

    function presenceText(iconName) {
        switch (iconName) {
        case "user-online": return qsTr("Available");
        case "user-away": return qsTr("Away");
        case "user-away-extended": return qsTr("Not available");
        case "user-busy": return qsTr("Busy");
        case "user-invisible": return qsTr("Invisible");
        default: return qsTr("Offline");
        }
    }

    function presenceColor(iconName) {
        switch (iconName) {
        case "user-online": return "#3daa55";
        case "user-away":
        case "user-away-extended": return "#e0a526";
        case "user-busy": return "#d3413b";
        default: return "#9a9a9a";
        }
    }

    SystemPalette {
        id: palette
        colorGroup: SystemPalette.Active
    }

    PersonsModel {
        id: persons
    }

    PersonsSortFilterProxyModel {
        id: proxy
        sourceModel: persons
        filterCaseSensitivity: Qt.CaseInsensitive
        sortCaseSensitivity: Qt.CaseInsensitive
        isSortLocaleAware: true
        Component.onCompleted: sort(0)
    }

    // A small themed icon, or a coloured dot where no icon theme is served.
    component PresenceBadge: Item {
        property string iconName
        width: 16
        height: 16
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            visible: root.iconBase === ""
            color: root.presenceColor(parent.iconName)
            border.color: palette.base
            border.width: 2
        }
        Image {
            anchors.fill: parent
            visible: root.iconBase !== ""
            source: root.iconBase === "" || parent.iconName === "" ? "" : root.iconBase + parent.iconName
            sourceSize: Qt.size(16, 16)
        }
    }

    Item {
        id: listPane
        anchors { left: parent.left; top: parent.top; bottom: parent.bottom; margins: 8 }
        width: 300

        Rectangle {
            id: search
            anchors { left: parent.left; right: parent.right; top: parent.top }
            height: 32
            radius: 4
            color: palette.base
            border.color: searchInput.activeFocus ? palette.highlight : palette.mid

            TextInput {
                id: searchInput
                anchors { fill: parent; leftMargin: 8; rightMargin: 8 }
                verticalAlignment: TextInput.AlignVCenter
                color: palette.text
                selectByMouse: true
                clip: true
                focus: true
                onTextChanged: proxy.setFilterFixedString(text)
            }
            Text {
                anchors.fill: searchInput
                verticalAlignment: Text.AlignVCenter
                visible: searchInput.text === ""
                text: qsTr("Search by name")
                color: palette.mid
            }
        }

        Rectangle {
            anchors { left: parent.left; right: parent.right; top: search.bottom; bottom: parent.bottom; topMargin: 8 }
            color: palette.base
            border.color: palette.mid
            radius: 4

            ListView {
                id: list
                anchors { fill: parent; margins: 1 }
                clip: true
                model: proxy
                currentIndex: -1
                highlightMoveDuration: 0
                highlight: Rectangle { color: palette.highlight; radius: 3 }

                delegate: Item {
                    id: row
                    readonly property string uri: model.personUri
                    width: ListView.view.width
                    height: 44

                    PersonData {
                        id: rowPerson
                        personUri: row.uri
                    }

                    Image {
                        id: avatar
                        anchors { left: parent.left; leftMargin: 6; verticalCenter: parent.verticalCenter }
                        width: 32
                        height: 32
                        sourceSize.width: 32
                        fillMode: Image.PreserveAspectCrop
                        clip: true
                        cache: false
                        source: root.avatarSource(rowPerson, model.photoImageProviderUri)
                    }
                    PresenceBadge {
                        anchors { right: avatar.right; bottom: avatar.bottom; margins: -3 }
                        iconName: rowPerson.person ? rowPerson.person.presenceIconName : ""
                    }
                    Text {
                        anchors { left: avatar.right; leftMargin: 10; right: parent.right; rightMargin: 6; verticalCenter: parent.verticalCenter }
                        text: model.display
                        elide: Text.ElideRight
                        color: row.ListView.isCurrentItem ? palette.highlightedText : palette.text
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: list.currentIndex = index
                    }
                }

                Text {
                    anchors.centerIn: parent
                    visible: list.count === 0
                    text: root.loaded ? qsTr("No persons") : qsTr("Loading…")
                    color: palette.mid
                }
            }
        }
    }

    Item {
        id: detailPane
        anchors { left: listPane.right; right: parent.right; top: parent.top; bottom: parent.bottom; margins: 16 }

        PersonData {
            id: current
            personUri: root.currentUri
        }
        PersonActions {
            id: actions
            personUri: root.currentUri
        }

        // Bumped on every change of the person, so that values read through functions follow.
        property int revision: 0
        Connections {
            target: current.person
            function onDataChanged() { ++detailPane.revision }
        }
        function values(key) {
            if (detailPane.revision < 0 || !current.person)
                return [];
            var value = current.person.contactCustomProperty(key);
            return value ? value : [];
        }

        Text {
            anchors.centerIn: parent
            visible: !current.person
            text: qsTr("Select a person")
            color: palette.mid
        }

        Column {
            visible: current.person !== null
            anchors { left: parent.left; right: parent.right; top: parent.top }
            spacing: 14

            Row {
                spacing: 16
                Image {
                    id: bigAvatar
                    width: 96
                    height: 96
                    sourceSize.width: 96
                    fillMode: Image.PreserveAspectCrop
                    clip: true
                    cache: false
                    source: root.avatarSource(current, current.photoImageProviderUri)
                }
                Column {
                    anchors.verticalCenter: bigAvatar.verticalCenter
                    spacing: 6
                    Text {
                        text: current.person ? current.person.name : ""
                        font.pixelSize: 22
                        font.bold: true
                        color: palette.windowText
                    }
                    Row {
                        spacing: 6
                        PresenceBadge {
                            id: presence
                            anchors.verticalCenter: parent.verticalCenter
                            iconName: current.person ? current.person.presenceIconName : ""
                        }
                        Text {
                            text: root.presenceText(presence.iconName)
                            color: palette.windowText
                        }
                    }
                }
            }

            Grid {
                columns: 2
                columnSpacing: 12
                rowSpacing: 6

                Text {
                    text: qsTr("E-mail:")
                    color: palette.mid
                    visible: emails.count > 0
                }
                Column {
                    visible: emails.count > 0
                    Repeater {
                        id: emails
                        model: detailPane.values("all-email")
                        Text { text: modelData; color: palette.windowText }
                    }
                }
                Text {
                    text: qsTr("Phone:")
                    color: palette.mid
                    visible: phones.count > 0
                }
                Column {
                    visible: phones.count > 0
                    Repeater {
                        id: phones
                        model: detailPane.values("all-phoneNumber")
                        Text { text: modelData; color: palette.windowText }
                    }
                }
                Text {
                    text: qsTr("Groups:")
                    color: palette.mid
                    visible: groups.text !== ""
                }
                Text {
                    id: groups
                    visible: text !== ""
                    text: detailPane.values("all-groups").join(", ")
                    color: palette.windowText
                }
            }

            Text {
                text: qsTr("Actions")
                font.bold: true
                color: palette.windowText
                visible: actions.count > 0
            }
            Flow {
                anchors { left: parent.left; right: parent.right }
                spacing: 8
                Repeater {
                    model: actions
                    delegate: Rectangle {
                        width: label.implicitWidth + (icon.visible ? icon.width + 6 : 0) + 20
                        height: 30
                        radius: 4
                        color: mouse.pressed ? palette.mid : palette.button
                        border.color: palette.mid

                        Image {
                            id: icon
                            anchors { left: parent.left; leftMargin: 10; verticalCenter: parent.verticalCenter }
                            visible: root.iconBase !== "" && model.iconName !== ""
                            source: visible ? root.iconBase + model.iconName : ""
                            sourceSize: Qt.size(16, 16)
                        }
                        Text {
                            id: label
                            anchors { left: icon.visible ? icon.right : parent.left; leftMargin: icon.visible ? 6 : 10; verticalCenter: parent.verticalCenter }
                            text: model.display
                            color: palette.buttonText
                        }
                        MouseArea {
                            id: mouse
                            anchors.fill: parent
                            onClicked: actions.triggerAction(index)
                        }
                    }
                }
            }
        }
    }
}
