import QtQuick 2.15
import QtTest 1.15
import org.quendal.orvel 1.2

// The duplicates review and undoable merges as a QML application writes them, with no C++.
TestCase {
    id: testCase
    name: "OrvelReview"

    PersonsModel {
        id: persons
    }

    PersonMerger {
        id: merger
    }

    DuplicatesModel {
        id: duplicates
        model: persons
        merger: merger
        rules: DuplicatesModel.ExactName
    }

    SignalSpy {
        id: doneSpy
        target: merger
        signalName: "done"
    }

    property var added: []

    function addTwin() {
        verify(PersonPluginManager.addContact({ "name": "QML Twin" }));
        for (var row = 0; row < persons.rowCount(); ++row) {
            var uri = persons.get(row, PersonsModel.PersonUriRole);
            if (persons.get(row, PersonsModel.FormattedNameRole) === "QML Twin" && added.indexOf(uri) < 0) {
                added.push(uri);
                return;
            }
        }
        fail("the new contact is not in the model");
    }

    function cleanup() {
        merger.clearHistory();
        for (var i = 0; i < added.length; ++i)
            PersonPluginManager.deleteContact(added[i]);
        added = [];
        doneSpy.clear();
    }

    function test_mergeAGroupAndUndoIt() {
        tryCompare(persons, "isInitialized", true);
        addTwin();
        addTwin();
        var before = persons.rowCount();

        duplicates.refresh();
        tryCompare(duplicates, "running", false);
        compare(duplicates.count, 1);
        compare(duplicates.get(0, "count"), 2);
        compare(duplicates.get(0, "names"), ["QML Twin", "QML Twin"]);
        compare(duplicates.get(0, "accessibleText"), "QML Twin, 2 persons, same name");

        verify(duplicates.merge(0).indexOf("orvel://") === 0);
        compare(duplicates.count, 0);
        compare(persons.rowCount(), before - 1);
        compare(doneSpy.count, 1);
        compare(doneSpy.signalArguments[0][0], "Merged QML Twin and QML Twin");
        verify(merger.canUndo);
        compare(merger.undoText, "Undo merge of QML Twin and QML Twin");

        verify(merger.undo());
        compare(persons.rowCount(), before);
        verify(!merger.canUndo);
        verify(merger.canRedo);
    }

    function test_keepApartThenUndo() {
        tryCompare(persons, "isInitialized", true);
        addTwin();
        addTwin();
        duplicates.refresh();
        tryCompare(duplicates, "running", false);
        compare(duplicates.count, 1);

        verify(duplicates.keepApart(0));
        duplicates.refresh();
        tryCompare(duplicates, "running", false);
        compare(duplicates.count, 0);

        verify(merger.undo());
        duplicates.refresh();
        tryCompare(duplicates, "running", false);
        compare(duplicates.count, 1);
    }

    function test_contactsOfAPerson() {
        tryCompare(persons, "isInitialized", true);
        var contacts = merger.contacts("fakeplugin://1");
        compare(contacts.length, 1);
        compare(contacts[0].uri, "fakeplugin://1");
        compare(contacts[0].name, "Plugin Contact One");
        compare(contacts[0].source, "fakeplugin");
    }
}
