import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import Qt.labs.platform 1.1 as Platform
import Qt.labs.settings 1.0
import org.quendal.orvel 1.2

// The persons of the user's address books: a searchable list with avatars and presence, the
// details, contacts and actions of the selected person, merging and separating with undo, and
// a review of likely duplicates. Run it with orvel-people-qml, or with qmlscene and
// QML2_IMPORT_PATH / QT_PLUGIN_PATH pointing at an Orvel installation.
//
// Everything that shows card data is plain text: a name is never read as markup, so it can
// neither change the look of the list nor make the engine fetch an image it names.
//
// Keys: Ctrl+F search, Tab or Down from the search into the list, Up/Down move, Space (or
// Ctrl+Space) ticks a person, Shift+Up/Down ticks while moving, Enter shows the details,
// Escape goes back to the search, Shift+F10 or the menu key opens the row's menu, Ctrl+M
// merges the ticked persons, Ctrl+Z undoes (in the search field once its own typing is
// undone), Ctrl+Shift+Z redoes, Ctrl+D reviews duplicates
// (there Enter merges a group and Delete keeps it apart).
Pane {
    id: root
    width: 960
    height: 600
    padding: 0
    // A control is a focus scope: it passes the focus on to the search field only when it has it.
    focus: true
    background: Rectangle {
        color: sysPalette.window
    }
    // The controls draw with the desktop's palette, the one the labels use, not with the style's
    // own light one: a dark theme gives dark buttons with light text, not light text on light
    // grey. A button stands a little apart from the window, whose colour it often shares.
    palette {
        alternateBase: sysPalette.alternateBase
        base: sysPalette.base
        button: Qt.tint(sysPalette.button, Qt.rgba(sysPalette.buttonText.r, sysPalette.buttonText.g, sysPalette.buttonText.b, 0.08))
        buttonText: sysPalette.buttonText
        highlight: sysPalette.highlight
        highlightedText: sysPalette.highlightedText
        mid: sysPalette.mid
        text: sysPalette.text
        window: sysPalette.window
        windowText: sysPalette.windowText
    }

    // True once every data source has loaded; the runner waits for it before a screenshot.
    readonly property bool loaded: persons.isInitialized
    // The selected person, by URI, and the contacts it was made of when it was selected: rows
    // move, vanish and change persons under merges, undo and searches, so neither a row index
    // nor a person object read earlier says who is selected.
    property string currentUri: ""
    property var currentContacts: []
    // True from the moment the list's rows start changing until the selection is found again;
    // meanwhile the list's current row is the view's guess, not the user's choice.
    property bool resolvingSelection: false
    // The runner serves the desktop's icon theme; qmlscene has no such provider.
    readonly property string iconBase: typeof themeIconProvider === "undefined" ? "" : themeIconProvider
    // Every source's read problems ({source, path, message}).
    readonly property var readErrors: persons.readErrors
    // The folders the runner reads, for the empty list to name; qmlscene does not tell.
    readonly property var folders: typeof addressBookFolders === "undefined" ? [] : addressBookFolders
    // A folder chosen earlier that is gone; the runner tells, qmlscene does not.
    readonly property string missingFolder: typeof rememberedFolderMissing === "undefined" ? "" : rememberedFolderMissing

    // The persons ticked for a merge, by person URI.
    property var checked: ({})
    readonly property int checkedCount: Object.keys(checked).length
    // Bumped whenever the persons change, so that what functions read follows.
    property int revision: 0

    SystemPalette {
        id: sysPalette
        colorGroup: SystemPalette.Active
    }

    Settings {
        id: settings
        category: "addressBook"
        property string folder
    }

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

    function rowOfPerson(uri) {
        if (uri === "")
            return -1;
        if (list.currentIndex >= 0 && proxy.data(proxy.index(list.currentIndex, 0), PersonsModel.PersonUriRole) === uri)
            return list.currentIndex;
        for (var row = 0; row < proxy.rowCount(); ++row) {
            if (proxy.data(proxy.index(row, 0), PersonsModel.PersonUriRole) === uri)
                return row;
        }
        return -1;
    }

    // The row is the selection now. The person is read anew only when it is another one or
    // is made of other contacts: the person objects follow changes of their contacts' data,
    // and each reading makes new actions.
    function selectRow(row) {
        var uri = row >= 0 ? String(proxy.data(proxy.index(row, 0), PersonsModel.PersonUriRole)) : "";
        var contacts = uri !== "" ? merger.contacts(uri).map(function(contact) { return contact.uri; }) : [];
        if (uri === currentUri && uri === current.personUri && contacts.join("\n") === currentContacts.join("\n"))
            return;
        currentContacts = contacts;
        currentUri = uri;
        showSelected();
    }

    // Reads the selected person anew: the person objects do not follow merges.
    function showSelected() {
        current.personUri = "";
        current.personUri = currentUri;
        actions.personUri = "";
        actions.personUri = currentUri;
    }

    function selectionMayHaveMoved() {
        if (!resolvingSelection) {
            resolvingSelection = true;
            Qt.callLater(resolveSelection);
        }
    }

    // After the persons changed: the selected person where it is now, or, when it was merged
    // into another or split up, the person that holds the first of its contacts.
    function resolveSelection() {
        resolvingSelection = false;
        if (currentUri === "" && list.currentIndex < 0)
            return;
        var row = rowOfPerson(currentUri);
        if (row < 0 && currentContacts.length > 0)
            row = rowOfPerson(merger.currentPersonUri(currentContacts));
        resolvingSelection = true;
        list.currentIndex = row;
        resolvingSelection = false;
        selectRow(row);
    }

    function bumpRevision() {
        ++revision;
    }

    function isChecked(uri) {
        return checked[uri] === true;
    }

    function setChecked(uri, on) {
        var next = {};
        for (var key in checked)
            next[key] = true;
        if (on)
            next[uri] = true;
        else
            delete next[uri];
        checked = next;
    }

    function mergeChecked() {
        if (checkedCount < 2)
            return;
        var uris = Object.keys(checked);
        checked = {};
        merger.merge(uris);
    }

    function contactCount(row) {
        return revision < 0 ? 0 : proxy.rowCount(proxy.index(row, 0));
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

    // Only a contact that tells its presence has one: an address-book card has none.
    function hasPresence(personData) {
        if (!personData.person)
            return false;
        var keys = ["telepathy-presence", "presence"];
        for (var i = 0; i < keys.length; ++i) {
            var presence = personData.person.contactCustomProperty(keys[i]);
            if (presence !== undefined && presence !== null && String(presence) !== "")
                return true;
        }
        return false;
    }

    function presenceColor(iconName) {
        switch (iconName) {
        case "user-online": return Qt.rgba(0.24, 0.67, 0.33, 1);
        case "user-away":
        case "user-away-extended": return Qt.rgba(0.88, 0.65, 0.15, 1);
        case "user-busy": return Qt.rgba(0.83, 0.25, 0.23, 1);
        default: return sysPalette.mid;
        }
    }

    // Undo and redo; the review searches again, since the groups it shows changed.
    function undo() {
        if (merger.undo() && pages.currentIndex === 1)
            duplicates.refresh();
    }

    function redo() {
        if (merger.redo() && pages.currentIndex === 1)
            duplicates.refresh();
    }

    function showStatus(message) {
        status.text = message;
        statusBar.visible = true;
        statusTimer.restart();
    }

    function focusSearch() {
        pages.currentIndex = 0;
        searchField.forceActiveFocus();
        searchField.selectAll();
    }

    function focusList() {
        if (list.count === 0)
            return;
        if (list.currentIndex < 0)
            list.currentIndex = 0;
        list.forceActiveFocus();
    }

    // Reopens the address book in another folder through the runner, or remembers it for the
    // next start. The runner says why it could not; the folder is remembered only once used.
    function openFolder(folder) {
        if (folder === "") {
            showStatus(qsTr("No folder was chosen."));
            return;
        }
        if (typeof addressBooks === "undefined") {
            settings.folder = folder;
            showStatus(qsTr("The folder %1 will be read at the next start.").arg(folder));
            return;
        }
        var problem = addressBooks.open(folder);
        if (problem !== "")
            showStatus(qsTr("Could not open the folder %1: %2").arg(folder).arg(problem));
    }

    // What the folder dialog was left with, as a file: URL. Nothing chosen opens nothing: an
    // empty folder would be read as the working directory.
    function folderChosen(url) {
        var text = String(url);
        var local = /^file:\/\/(localhost)?(\/.*)$/.exec(text);
        openFolder(local ? decodeURIComponent(local[2]) : "");
    }

    // The review searches when it opens, not when the books have loaded: the search under
    // every rule takes long enough at tens of thousands of persons to freeze the window just
    // as the list appears.
    PersonsModel {
        id: persons
        onModelInitialized: if (pages.currentIndex === 1) duplicates.refresh()
    }

    PersonsSortFilterProxyModel {
        id: proxy
        sourceModel: persons
        // Names, e-mail addresses and phone numbers, without regard to case or accents.
        searchText: searchField.text
        filterCaseSensitivity: Qt.CaseInsensitive
        sortCaseSensitivity: Qt.CaseInsensitive
        isSortLocaleAware: true
        Component.onCompleted: sort(0)
        // Once per pass of the event loop: a large book arrives a row at a time, and each bump
        // evaluates the shown rows' bindings again.
        onRowsInserted: Qt.callLater(root.bumpRevision)
        onRowsRemoved: Qt.callLater(root.bumpRevision)
        onDataChanged: {
            Qt.callLater(root.bumpRevision);
            root.selectionMayHaveMoved();
        }
        onModelReset: Qt.callLater(root.bumpRevision)
        // Before the list adjusts its current row to the change.
        onRowsAboutToBeInserted: root.selectionMayHaveMoved()
        onRowsAboutToBeRemoved: root.selectionMayHaveMoved()
        onModelAboutToBeReset: root.selectionMayHaveMoved()
        onLayoutAboutToBeChanged: root.selectionMayHaveMoved()
    }

    PersonMerger {
        id: merger
        onDone: function(message) {
            ++root.revision;
            root.showStatus(message);
            root.selectionMayHaveMoved();
        }
        onFailed: function(message) { root.showStatus(message); }
    }

    DuplicatesModel {
        id: duplicates
        model: persons
        merger: merger
    }

    Shortcut {
        sequences: [StandardKey.Find]
        onActivated: root.focusSearch()
    }
    Shortcut {
        sequences: [StandardKey.Undo]
        enabled: merger.canUndo
        onActivated: root.undo()
    }
    Shortcut {
        sequences: [StandardKey.Redo]
        enabled: merger.canRedo
        onActivated: root.redo()
    }
    Shortcut {
        sequence: "Ctrl+M"
        enabled: root.checkedCount >= 2
        onActivated: root.mergeChecked()
    }
    Shortcut {
        sequence: "Ctrl+D"
        onActivated: {
            pages.currentIndex = 1;
            duplicatesList.forceActiveFocus();
        }
    }

    // A small themed icon, or a coloured dot where no icon theme is served.
    component PresenceBadge: Item {
        property string iconName
        width: 16
        height: 16
        Accessible.role: Accessible.Graphic
        Accessible.name: root.presenceText(iconName)
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            visible: root.iconBase === ""
            color: root.presenceColor(parent.iconName)
            border.color: sysPalette.base
            border.width: 2
        }
        Image {
            anchors.fill: parent
            visible: root.iconBase !== ""
            source: root.iconBase === "" || parent.iconName === "" ? "" : root.iconBase + parent.iconName
            sourceSize: Qt.size(16, 16)
            Accessible.ignored: true
        }
    }

    // A person's avatar: the provider's picture, or the placeholder where it has none (the
    // provider answers only for persons that have a picture) or refuses the one it has (too
    // large, not a picture, a file the card may not name).
    component Avatar: Image {
        property var personData
        property string personName
        readonly property bool hasPicture: {
            if (!personData || !personData.person)
                return false;
            var picture = personData.person.contactCustomProperty("picture");
            return picture !== undefined && picture !== null && picture !== "";
        }
        // Read from the person object itself, which announces a new person before its new URI.
        readonly property string pictureSource: !personData || !personData.person ? "" : hasPicture ? personData.photoImageProviderUri : PersonAvatar.placeholderUrl
        // The provider's URI that gave no picture. Each person, and each change of it, has a
        // URI of its own, so a new picture is tried again.
        property string refusedSource: ""
        fillMode: Image.PreserveAspectCrop
        clip: true
        cache: false
        source: pictureSource !== "" && pictureSource === refusedSource ? PersonAvatar.placeholderUrl : pictureSource
        function refuse(uri) {
            refusedSource = uri;
        }
        onStatusChanged: {
            // Not while the source is being set: the placeholder comes in the next turn, unless
            // the avatar is gone by then.
            if (status === Image.Error && pictureSource !== "" && String(source) === pictureSource && pictureSource !== String(PersonAvatar.placeholderUrl))
                Qt.callLater(refuse, pictureSource);
        }
        Accessible.role: Accessible.Graphic
        Accessible.name: qsTr("Picture of %1").arg(personName)
    }

    // A label that shows card data: never markup, wrapped rather than cut off.
    component PlainLabel: Label {
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: sysPalette.windowText
        Accessible.name: text
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        TabBar {
            objectName: "pageTabs"
            Layout.fillWidth: true
            Accessible.name: qsTr("Pages")
            currentIndex: pages.currentIndex
            onCurrentIndexChanged: pages.currentIndex = currentIndex
            TabButton {
                objectName: "peopleTab"
                text: qsTr("People")
                Accessible.name: text
                Accessible.description: qsTr("The list of persons and the details of one")
            }
            TabButton {
                objectName: "duplicatesTab"
                text: duplicates.count > 0 ? qsTr("Duplicates (%1)").arg(duplicates.count) : qsTr("Duplicates")
                Accessible.name: text
                Accessible.description: qsTr("Persons that look like the same human, to merge or keep apart")
            }
        }

        // Read problems, where the user looks: which folder, why, and a way on.
        Repeater {
            model: root.missingFolder !== "" ? [{ path: root.missingFolder, message: qsTr("The folder no longer exists.") }].concat(root.readErrors) : root.readErrors
            delegate: Rectangle {
                objectName: "readError"
                Layout.fillWidth: true
                Layout.preferredHeight: errorRow.implicitHeight + 16
                color: sysPalette.base
                border.color: Qt.rgba(0.83, 0.25, 0.23, 1)
                readonly property string path: modelData.path
                readonly property string message: errorText.text
                RowLayout {
                    id: errorRow
                    anchors { fill: parent; margins: 8 }
                    PlainLabel {
                        id: errorText
                        objectName: "readErrorText"
                        Layout.fillWidth: true
                        text: qsTr("Could not read your address book at %1: %2").arg(modelData.path).arg(modelData.message)
                        Accessible.role: Accessible.AlertMessage
                    }
                    Button {
                        objectName: "chooseFolderButton"
                        text: qsTr("Choose folder…")
                        Accessible.name: qsTr("Choose another address-book folder")
                        onClicked: folderChooser.open()
                    }
                }
            }
        }

        StackLayout {
            id: pages
            Layout.fillWidth: true
            Layout.fillHeight: true
            // The review searches anew each time it opens: merges elsewhere change the groups.
            onCurrentIndexChanged: if (currentIndex === 1 && root.loaded) duplicates.refresh()

            // People: the list on the left, the selected person on the right.
            RowLayout {
                spacing: 12

                ColumnLayout {
                    Layout.preferredWidth: 340
                    Layout.maximumWidth: 340
                    Layout.fillHeight: true
                    Layout.margins: 8
                    spacing: 6

                    TextField {
                        id: searchField
                        objectName: "searchField"
                        Layout.fillWidth: true
                        focus: true
                        selectByMouse: true
                        placeholderText: qsTr("Search name, e-mail, phone")
                        Accessible.name: qsTr("Search")
                        Accessible.description: placeholderText
                        Keys.onDownPressed: root.focusList()
                        Keys.onTabPressed: root.focusList()
                        Keys.onReturnPressed: root.focusList()
                        Keys.onEscapePressed: text = ""
                        // The field takes Undo for its own edits; with none left to undo it is the
                        // application's, as from anywhere else. Redo then redoes what the
                        // application undid last, until the user types again.
                        property bool undidApplication: false
                        onTextEdited: undidApplication = false
                        Keys.onPressed: function(event) {
                            if (event.matches(StandardKey.Undo) && !canUndo && merger.canUndo) {
                                root.undo();
                                undidApplication = true;
                                event.accepted = true;
                            } else if (event.matches(StandardKey.Redo) && (undidApplication || !canRedo) && merger.canRedo) {
                                root.redo();
                                event.accepted = true;
                            }
                        }
                    }

                    RowLayout {
                        Layout.fillWidth: true
                        PlainLabel {
                            id: countLabel
                            objectName: "personCount"
                            Layout.fillWidth: true
                            readonly property int total: root.revision >= 0 ? persons.rowCount() : 0
                            text: searchField.text !== "" ? qsTr("%1 of %2 persons").arg(list.count).arg(total)
                                : total === 1 ? qsTr("1 person") : qsTr("%1 persons").arg(total)
                        }
                        Button {
                            id: mergeButton
                            objectName: "mergeSelectedButton"
                            text: root.checkedCount > 1 ? qsTr("Merge selected (%1)").arg(root.checkedCount) : qsTr("Merge selected")
                            enabled: root.checkedCount >= 2
                            // The palette set above has no colours of its own for disabled controls.
                            opacity: enabled ? 1 : 0.5
                            Accessible.name: text
                            Accessible.description: qsTr("Merge the ticked persons into one person")
                            onClicked: root.mergeChecked()
                        }
                    }

                    Frame {
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        padding: 1

                        ListView {
                            id: list
                            objectName: "personList"
                            anchors.fill: parent
                            clip: true
                            model: proxy
                            currentIndex: -1
                            keyNavigationEnabled: true
                            activeFocusOnTab: true
                            highlightMoveDuration: 0
                            onCurrentIndexChanged: if (!root.resolvingSelection) root.selectRow(currentIndex)
                            ScrollBar.vertical: ScrollBar {
                                objectName: "personScrollBar"
                                // Moving with the keys jumps rather than flicks, which alone would
                                // never show the bar: it shows while the keys work the list.
                                policy: list.activeFocus && list.contentHeight > list.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
                                Accessible.name: qsTr("Scroll the persons")
                            }
                            Accessible.role: Accessible.List
                            Accessible.name: qsTr("Persons")
                            Accessible.description: countLabel.text

                            function toggleCurrent() {
                                if (currentItem)
                                    root.setChecked(currentItem.uri, !root.isChecked(currentItem.uri));
                            }
                            function tickAndMove(step) {
                                if (!currentItem)
                                    return;
                                root.setChecked(currentItem.uri, true);
                                currentIndex = Math.max(0, Math.min(count - 1, currentIndex + step));
                                root.setChecked(currentItem.uri, true);
                            }

                            Keys.onPressed: function(event) {
                                if (event.key === Qt.Key_Space) {
                                    toggleCurrent();
                                    event.accepted = true;
                                } else if ((event.modifiers & Qt.ShiftModifier) && (event.key === Qt.Key_Up || event.key === Qt.Key_Down)) {
                                    tickAndMove(event.key === Qt.Key_Up ? -1 : 1);
                                    event.accepted = true;
                                } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                                    detailPane.forceActiveFocus();
                                    event.accepted = true;
                                } else if (event.key === Qt.Key_Escape) {
                                    searchField.forceActiveFocus();
                                    event.accepted = true;
                                } else if (event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))) {
                                    personMenu.popup(currentItem ? currentItem : list, 24, currentItem ? currentItem.height / 2 : 0);
                                    event.accepted = true;
                                }
                            }

                            // Shift+F10, the menu key or a right click.
                            Menu {
                                id: personMenu
                                objectName: "personMenu"
                                onClosed: list.forceActiveFocus()
                                MenuItem {
                                    text: qsTr("Show details")
                                    enabled: list.currentItem !== null
                                    Accessible.name: text
                                    onTriggered: detailPane.forceActiveFocus()
                                }
                                MenuItem {
                                    text: list.currentItem && root.isChecked(list.currentItem.uri) ? qsTr("Untick") : qsTr("Tick for merging")
                                    enabled: list.currentItem !== null
                                    Accessible.name: text
                                    onTriggered: list.toggleCurrent()
                                }
                                MenuItem {
                                    objectName: "menuMergeSelected"
                                    text: mergeButton.text
                                    enabled: root.checkedCount >= 2
                                    Accessible.name: text
                                    onTriggered: root.mergeChecked()
                                }
                                MenuItem {
                                    text: merger.canUndo ? merger.undoText : qsTr("Undo")
                                    enabled: merger.canUndo
                                    Accessible.name: text
                                    onTriggered: root.undo()
                                }
                            }

                            delegate: ItemDelegate {
                                id: row
                                objectName: "personDelegate"
                                readonly property string uri: model.personUri
                                readonly property string name: model.display
                                readonly property int contacts: root.contactCount(index)
                                readonly property bool isCurrent: ListView.isCurrentItem
                                width: ListView.view.width
                                height: Math.max(48, contentItem.implicitHeight + 16)
                                focusPolicy: Qt.NoFocus
                                onClicked: list.currentIndex = index
                                // The list gives its current row the focus, and a button takes Space
                                // as a click: here Space ticks, as it does everywhere in the list.
                                Keys.onSpacePressed: list.toggleCurrent()
                                background: Rectangle {
                                    color: row.isCurrent ? sysPalette.highlight : "transparent"
                                    radius: 3
                                }
                                Accessible.role: Accessible.ListItem
                                // "Alice Smith, 2 contacts, same name": the contacts, and why it may be a
                                // duplicate, each of which the row shows too.
                                readonly property var duplicateReasons: root.revision >= 0 && duplicates.count >= 0 ? duplicates.reasonsForPerson(uri) : []
                                Accessible.name: [name].concat(contacts > 1 ? [qsTr("%1 contacts").arg(contacts)] : []).concat(duplicateReasons).join(", ")
                                Accessible.description: root.isChecked(uri) ? qsTr("Ticked for merging") : ""
                                Accessible.selected: isCurrent

                                PersonData {
                                    id: rowPerson
                                    personUri: row.uri
                                }
                                TapHandler {
                                    acceptedButtons: Qt.RightButton
                                    onTapped: {
                                        list.currentIndex = index;
                                        personMenu.popup();
                                    }
                                }

                                contentItem: RowLayout {
                                    spacing: 8
                                    CheckBox {
                                        objectName: "personCheck"
                                        checked: root.isChecked(row.uri)
                                        focusPolicy: Qt.NoFocus
                                        onToggled: root.setChecked(row.uri, checked)
                                        Accessible.name: qsTr("Tick %1 for merging").arg(row.name)
                                    }
                                    Item {
                                        Layout.preferredWidth: 32
                                        Layout.preferredHeight: 32
                                        Avatar {
                                            id: avatar
                                            anchors.fill: parent
                                            sourceSize.width: 32
                                            personData: rowPerson
                                            personName: row.name
                                        }
                                        PresenceBadge {
                                            objectName: "rowPresence"
                                            anchors { right: avatar.right; bottom: avatar.bottom; margins: -3 }
                                            visible: root.hasPresence(rowPerson)
                                            iconName: rowPerson.person ? rowPerson.person.presenceIconName : ""
                                        }
                                    }
                                    ColumnLayout {
                                        Layout.fillWidth: true
                                        spacing: 0
                                        PlainLabel {
                                            id: nameLabel
                                            objectName: "personName"
                                            Layout.fillWidth: true
                                            text: row.name
                                            color: row.isCurrent ? sysPalette.highlightedText : sysPalette.text
                                        }
                                        PlainLabel {
                                            objectName: "personDuplicateReasons"
                                            Layout.fillWidth: true
                                            visible: row.duplicateReasons.length > 0
                                            text: row.duplicateReasons.join(", ")
                                            font.pointSize: nameLabel.font.pointSize * 0.85
                                            color: row.isCurrent ? sysPalette.highlightedText : sysPalette.text
                                            opacity: 0.8
                                            Accessible.ignored: true
                                        }
                                    }
                                    Label {
                                        visible: row.contacts > 1
                                        text: row.contacts
                                        color: row.isCurrent ? sysPalette.highlightedText : sysPalette.text
                                        Accessible.ignored: true
                                    }
                                }
                            }

                            PlainLabel {
                                objectName: "emptyState"
                                anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; margins: 16 }
                                horizontalAlignment: Text.AlignHCenter
                                visible: list.count === 0
                                color: sysPalette.windowText
                                text: !root.loaded ? qsTr("Loading your address books…")
                                    : searchField.text !== "" ? qsTr("No one matches “%1”.").arg(searchField.text)
                                    : root.readErrors.length > 0 ? qsTr("No contacts could be read. See the message above.")
                                    : root.folders.length > 0 ? qsTr("No contacts yet. Contacts come from the vCard files in %1.").arg(root.folders.join(", "))
                                    : qsTr("No contacts yet. Contacts come from your address books: the vCard folders and CSV files Orvel reads.")
                            }
                        }
                    }
                }

                // The selected person.
                FocusScope {
                    id: detailPane
                    objectName: "detailPane"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.margins: 16
                    activeFocusOnTab: true
                    Keys.onEscapePressed: list.forceActiveFocus()
                    Accessible.role: Accessible.Pane
                    Accessible.name: current.person ? qsTr("Details of %1").arg(current.person.name) : qsTr("Details")

                    // Set by root.showSelected() only.
                    PersonData {
                        id: current
                    }
                    PersonActions {
                        id: actions
                    }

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
                    readonly property var contactList: current.person && root.revision >= 0 && detailPane.revision >= 0 ? merger.contacts(current.personUri) : []

                    PlainLabel {
                        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter }
                        horizontalAlignment: Text.AlignHCenter
                        visible: !current.person
                        text: list.count > 0 ? qsTr("Select a person to see their details.") : ""
                    }

                    ScrollView {
                        anchors.fill: parent
                        visible: current.person !== null
                        clip: true
                        contentWidth: availableWidth
                        ScrollBar.vertical: ScrollBar {
                            parent: detailPane
                            anchors { top: parent.top; right: parent.right; bottom: parent.bottom }
                            Accessible.name: qsTr("Scroll the details")
                        }
                        ScrollBar.horizontal: ScrollBar {
                            policy: ScrollBar.AlwaysOff
                            Accessible.name: qsTr("Scroll the details sideways")
                        }

                        ColumnLayout {
                            width: parent.width
                            spacing: 14

                            RowLayout {
                                spacing: 16
                                Layout.fillWidth: true
                                Avatar {
                                    id: bigAvatar
                                    Layout.preferredWidth: 96
                                    Layout.preferredHeight: 96
                                    sourceSize.width: 96
                                    personData: current
                                    personName: current.person ? current.person.name : ""
                                }
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 6
                                    PlainLabel {
                                        objectName: "detailName"
                                        Layout.fillWidth: true
                                        text: current.person ? current.person.name : ""
                                        font.pixelSize: 22
                                        font.bold: true
                                        Accessible.role: Accessible.Heading
                                    }
                                    RowLayout {
                                        visible: root.hasPresence(current)
                                        spacing: 6
                                        PresenceBadge {
                                            id: presence
                                            iconName: current.person ? current.person.presenceIconName : ""
                                        }
                                        Label {
                                            text: root.presenceText(presence.iconName)
                                            color: sysPalette.windowText
                                        }
                                    }
                                }
                            }

                            GridLayout {
                                columns: 2
                                columnSpacing: 12
                                rowSpacing: 6
                                Layout.fillWidth: true
                                // An address without a break would widen the grid past the pane;
                                // held to the pane, it wraps anywhere instead.
                                Layout.maximumWidth: parent.width

                                Label {
                                    text: qsTr("E-mail")
                                    font.bold: true
                                    color: sysPalette.windowText
                                    visible: emails.count > 0
                                    Layout.alignment: Qt.AlignTop
                                }
                                ColumnLayout {
                                    visible: emails.count > 0
                                    Layout.fillWidth: true
                                    Repeater {
                                        id: emails
                                        model: detailPane.values("all-email")
                                        PlainLabel { objectName: "detailEmail"; text: modelData; Layout.fillWidth: true; Layout.preferredWidth: 0; Accessible.description: qsTr("E-mail address") }
                                    }
                                }
                                Label {
                                    text: qsTr("Phone")
                                    font.bold: true
                                    color: sysPalette.windowText
                                    visible: phones.count > 0
                                    Layout.alignment: Qt.AlignTop
                                }
                                ColumnLayout {
                                    visible: phones.count > 0
                                    Layout.fillWidth: true
                                    Repeater {
                                        id: phones
                                        model: detailPane.values("all-phoneNumber")
                                        PlainLabel { objectName: "detailPhone"; text: modelData; Layout.fillWidth: true; Layout.preferredWidth: 0; Accessible.description: qsTr("Phone number") }
                                    }
                                }
                                Label {
                                    text: qsTr("Groups")
                                    font.bold: true
                                    color: sysPalette.windowText
                                    visible: groups.text !== ""
                                }
                                PlainLabel {
                                    id: groups
                                    Layout.fillWidth: true
                                    Layout.preferredWidth: 0
                                    visible: text !== ""
                                    text: detailPane.values("all-groups").join(", ")
                                }
                            }

                            // The contacts the person is made of, each with where it comes from.
                            Label {
                                text: qsTr("Contacts (%1)").arg(detailPane.contactList.length)
                                font.bold: true
                                color: sysPalette.windowText
                                visible: detailPane.contactList.length > 1
                            }
                            Repeater {
                                model: detailPane.contactList.length > 1 ? detailPane.contactList : []
                                delegate: RowLayout {
                                    objectName: "contactRow"
                                    Layout.fillWidth: true
                                    PlainLabel {
                                        Layout.fillWidth: true
                                        text: qsTr("%1 — %2").arg(modelData.name).arg(modelData.source)
                                    }
                                    Button {
                                        objectName: "separateButton"
                                        text: qsTr("Separate")
                                        Accessible.name: qsTr("Separate %1 from this person").arg(modelData.name)
                                        onClicked: merger.unmerge(modelData.uri)
                                    }
                                }
                            }

                            Label {
                                text: qsTr("Actions")
                                font.bold: true
                                color: sysPalette.windowText
                                visible: actions.count > 0
                            }
                            Flow {
                                Layout.fillWidth: true
                                spacing: 8
                                Repeater {
                                    model: actions
                                    // An action's text may hold card data (an address): shown plain.
                                    delegate: Button {
                                        id: actionButton
                                        objectName: "actionButton"
                                        text: model.display
                                        // No wider than the pane: a long address is elided in the
                                        // middle, keeping what the action is and where the address ends.
                                        width: Math.min(implicitWidth, parent.width)
                                        contentItem: RowLayout {
                                            spacing: 6
                                            Image {
                                                visible: root.iconBase !== "" && model.iconName !== ""
                                                source: visible ? root.iconBase + model.iconName : ""
                                                sourceSize: Qt.size(16, 16)
                                                Accessible.ignored: true
                                            }
                                            Label {
                                                Layout.fillWidth: true
                                                text: actionButton.text
                                                elide: Text.ElideMiddle
                                                textFormat: Text.PlainText
                                                color: actionButton.palette.buttonText
                                                Accessible.ignored: true
                                            }
                                        }
                                        Accessible.name: text
                                        Accessible.description: model.toolTip || ""
                                        onClicked: actions.triggerAction(index)
                                    }
                                }
                            }
                        }
                    }
                }
            }

            // Duplicates: each group with what it is made of and why, to merge or keep apart.
            ColumnLayout {
                spacing: 6

                RowLayout {
                    Layout.fillWidth: true
                    Layout.margins: 8
                    PlainLabel {
                        objectName: "duplicatesSummary"
                        Layout.fillWidth: true
                        text: duplicates.running ? qsTr("Searching…")
                            : duplicates.count === 0 ? qsTr("No likely duplicates among your persons.")
                            : duplicates.count === 1 ? qsTr("1 group of persons that look like the same human.")
                            : qsTr("%1 groups of persons that look like the same human.").arg(duplicates.count)
                    }
                    // The rows stay those of the last search until the new one ends.
                    ProgressBar {
                        objectName: "duplicatesProgress"
                        visible: duplicates.running
                        from: 0
                        to: 1
                        indeterminate: duplicates.progress < 0
                        value: Math.max(0, duplicates.progress)
                        Accessible.name: qsTr("Searching")
                    }
                    Button {
                        objectName: "searchDuplicatesButton"
                        text: qsTr("Search again")
                        enabled: !duplicates.running
                        opacity: enabled ? 1 : 0.5
                        Accessible.name: qsTr("Search for duplicates again")
                        onClicked: duplicates.refresh()
                    }
                }

                ListView {
                    id: duplicatesList
                    objectName: "duplicatesList"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.margins: 8
                    clip: true
                    spacing: 8
                    model: duplicates
                    keyNavigationEnabled: true
                    activeFocusOnTab: true
                    highlightMoveDuration: 0
                    ScrollBar.vertical: ScrollBar {
                        Accessible.name: qsTr("Scroll the duplicates")
                    }
                    Accessible.role: Accessible.List
                    Accessible.name: qsTr("Likely duplicates")
                    // The review starts at its first group, and stays on a group as groups leave.
                    onCountChanged: if (count > 0 && (currentIndex < 0 || currentIndex >= count)) currentIndex = Math.min(Math.max(currentIndex, 0), count - 1)
                    Keys.onReturnPressed: if (currentIndex >= 0) duplicates.merge(currentIndex)
                    Keys.onEnterPressed: if (currentIndex >= 0) duplicates.merge(currentIndex)
                    Keys.onDeletePressed: if (currentIndex >= 0) duplicates.keepApart(currentIndex)
                    Keys.onEscapePressed: root.focusSearch()

                    delegate: Frame {
                        id: group
                        objectName: "duplicateGroup"
                        readonly property bool isCurrent: ListView.isCurrentItem
                        width: ListView.view.width - 12
                        Accessible.role: Accessible.ListItem
                        Accessible.name: model.accessibleText
                        Accessible.description: qsTr("Enter merges them, Delete keeps them apart")
                        Accessible.selected: isCurrent
                        background: Rectangle {
                            color: group.isCurrent && duplicatesList.activeFocus ? sysPalette.highlight : sysPalette.base
                            border.color: sysPalette.mid
                            radius: 4
                        }
                        readonly property color textColor: isCurrent && duplicatesList.activeFocus ? sysPalette.highlightedText : sysPalette.text

                        TapHandler {
                            onTapped: duplicatesList.currentIndex = index
                        }

                        ColumnLayout {
                            anchors { left: parent.left; right: parent.right }
                            spacing: 4
                            PlainLabel {
                                Layout.fillWidth: true
                                font.bold: true
                                color: group.textColor
                                // Names may hold commas ("Carter, Emily").
                                text: qsTr("%1 persons: %2").arg(model.count).arg(model.names.join(" · "))
                            }
                            PlainLabel {
                                Layout.fillWidth: true
                                color: group.textColor
                                visible: model.emails.length > 0
                                text: qsTr("E-mail: %1").arg(model.emails.join(", "))
                            }
                            PlainLabel {
                                Layout.fillWidth: true
                                color: group.textColor
                                text: qsTr("From: %1").arg(model.sources.join(", "))
                            }
                            PlainLabel {
                                Layout.fillWidth: true
                                color: group.textColor
                                text: qsTr("Why: %1").arg(model.reasons.join(", "))
                            }
                            RowLayout {
                                Button {
                                    objectName: "mergeGroupButton"
                                    text: qsTr("Merge")
                                    Accessible.name: qsTr("Merge %1").arg(model.accessibleText)
                                    onClicked: duplicates.merge(index)
                                }
                                Button {
                                    objectName: "keepApartButton"
                                    text: qsTr("Not the same person")
                                    Accessible.name: qsTr("Not the same person: %1").arg(model.accessibleText)
                                    onClicked: duplicates.keepApart(index)
                                }
                            }
                        }
                    }
                }
            }
        }

        // What the last merge or unmerge did, with its undo.
        Rectangle {
            id: statusBar
            objectName: "statusBar"
            Layout.fillWidth: true
            Layout.preferredHeight: statusRow.implicitHeight + 12
            visible: false
            color: sysPalette.alternateBase
            RowLayout {
                id: statusRow
                anchors { fill: parent; leftMargin: 8; rightMargin: 8 }
                PlainLabel {
                    id: status
                    objectName: "statusText"
                    Layout.fillWidth: true
                    Accessible.role: Accessible.StatusBar
                }
                Button {
                    objectName: "undoButton"
                    text: qsTr("Undo")
                    visible: merger.canUndo
                    Accessible.name: merger.undoText
                    onClicked: root.undo()
                }
                Button {
                    text: qsTr("Close")
                    Accessible.name: qsTr("Close the message")
                    onClicked: statusBar.visible = false
                }
            }
            Timer {
                id: statusTimer
                interval: 15000
                onTriggered: statusBar.visible = false
            }
        }
    }

    Platform.FolderDialog {
        id: folderChooser
        title: qsTr("Choose an address-book folder")
        // The folder typed or picked; where a dialog reports none, the one it was showing.
        onAccepted: root.folderChosen(String(folder) !== "" ? folder : currentFolder)
    }
}
