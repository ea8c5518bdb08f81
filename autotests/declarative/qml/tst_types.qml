import QtQuick 2.15
import QtTest 1.15
import org.quendal.orvel 1.0

// The module as an application imports it, over the test data source "fakeplugin".
TestCase {
    id: testCase
    name: "OrvelModuleTypes"

    // Created first, so that the data sources are loaded before the tests run.
    PersonsModel {
        id: persons
    }

    function rowOfName(model, name) {
        for (var row = 0; row < model.rowCount(); ++row) {
            if (model.get(row, PersonsModel.FormattedNameRole) === name)
                return row;
        }
        return -1;
    }

    function creationError(qml) {
        try {
            var object = Qt.createQmlObject("import org.quendal.orvel 1.0; " + qml, testCase, "created");
            object.destroy();
        } catch (e) {
            return e.qmlErrors.length > 0 ? e.qmlErrors[0].message : String(e);
        }
        return "";
    }

    function test_creatableTypes_data() {
        return [
            { tag: "PersonsModel", qml: "PersonsModel {}" },
            { tag: "PersonsSortFilterProxyModel", qml: "PersonsSortFilterProxyModel {}" },
            { tag: "PersonActions", qml: "PersonActions {}" },
            { tag: "PersonData", qml: "PersonData {}" },
        ];
    }

    function test_creatableTypes(data) {
        var object = Qt.createQmlObject("import org.quendal.orvel 1.0; " + data.qml, testCase, data.tag);
        verify(object !== null);
        object.destroy();
    }

    function test_refusedTypes_data() {
        return [
            { tag: "ActionType", qml: "ActionType {}", message: "You cannot create ActionType" },
            { tag: "Orvel", qml: "Orvel {}", message: "Access to enums & flags only" },
        ];
    }

    function test_refusedTypes(data) {
        compare(creationError(data.qml), data.message);
    }

    function test_actionKinds_data() {
        return [
            { tag: "TextChatAction", wrapper: ActionType.TextChatAction, namespaced: Orvel.TextChatAction, value: 0 },
            { tag: "AudioCallAction", wrapper: ActionType.AudioCallAction, namespaced: Orvel.AudioCallAction, value: 1 },
            { tag: "VideoCallAction", wrapper: ActionType.VideoCallAction, namespaced: Orvel.VideoCallAction, value: 2 },
            { tag: "SendEmailAction", wrapper: ActionType.SendEmailAction, namespaced: Orvel.SendEmailAction, value: 3 },
            { tag: "SendFileAction", wrapper: ActionType.SendFileAction, namespaced: Orvel.SendFileAction, value: 4 },
            { tag: "OtherAction", wrapper: ActionType.OtherAction, namespaced: Orvel.OtherAction, value: 100 },
        ];
    }

    function test_actionKinds(data) {
        compare(data.wrapper, data.value);
        compare(data.namespaced, data.value);
    }

    function test_personsModelShowsTheSourcesPersons() {
        tryCompare(persons, "isInitialized", true);
        verify(rowOfName(persons, "Plugin Contact One") >= 0);
        verify(rowOfName(persons, "Plugin Contact Two") >= 0);
        var row = rowOfName(persons, "Plugin Contact Two");
        compare(persons.get(row, PersonsModel.PersonUriRole), "fakeplugin://2");
    }

    function test_proxyOverThePersonsModel() {
        var proxy = Qt.createQmlObject("import org.quendal.orvel 1.0; PersonsSortFilterProxyModel {}", testCase, "proxy");
        proxy.sourceModel = persons;
        compare(proxy.rowCount(), persons.rowCount());
        proxy.destroy();
    }

    function test_pluginManagerAddsThroughAWillingSource() {
        // The test source only takes contacts that have a name.
        compare(PersonPluginManager.addContact({ "email": "nameless@example.org" }), false);
        var before = persons.rowCount();
        compare(PersonPluginManager.addContact({ "name": "Added From QML" }), true);
        compare(persons.rowCount(), before + 1);
        var row = rowOfName(persons, "Added From QML");
        verify(row >= 0);
        var uri = persons.get(row, PersonsModel.PersonUriRole);
        compare(PersonPluginManager.deleteContact(uri), true);
        compare(rowOfName(persons, "Added From QML"), -1);
        compare(PersonPluginManager.deleteContact(uri), false);
    }

    PersonData {
        id: personData
    }

    function test_personDataFollowsItsUri() {
        personData.personUri = "fakeplugin://1";
        verify(personData.person !== null);
        compare(personData.person.name, "Plugin Contact One");
        verify(personData.photoImageProviderUri.indexOf("image://orvel-avatar/" + Qt.btoa("fakeplugin://1") + "#") === 0);
        personData.personUri = "";
        compare(personData.person, null);
    }

    PersonActions {
        id: actions
    }

    function test_personActionsWithoutActionPlugins() {
        actions.personUri = "fakeplugin://1";
        compare(actions.personUri, "fakeplugin://1");
        compare(actions.count, 0);
        actions.personUri = "";
    }
}
