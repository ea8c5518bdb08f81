import QtQuick 2.15
import QtTest 1.15
import org.quendal.orvel 1.0

// Without any data source, nothing takes a new contact.
TestCase {
    name: "OrvelWithoutSources"

    PersonsModel {
        id: persons
    }

    function test_addContactWithoutASource() {
        compare(persons.rowCount(), 0);
        compare(persons.isInitialized, false);
        compare(PersonPluginManager.addContact({ "name": "Nobody Takes Me" }), false);
        compare(PersonPluginManager.deleteContact("fakeplugin://1"), false);
    }
}
