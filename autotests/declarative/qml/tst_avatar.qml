import QtQuick 2.15
import QtTest 1.15
import org.quendal.orvel 1.0

// An Image over "image://orvel-avatar/" shows a person's picture through the module's provider.
Item {
    id: root
    width: 100
    height: 100

    PersonsModel {
        id: persons
    }

    PersonData {
        id: person
    }

    Image {
        id: avatar
        cache: false
        source: person.personUri === "" ? "" : person.photoImageProviderUri
    }

    Image {
        id: sizedAvatar
        x: 50
        cache: false
        sourceSize: Qt.size(8, 6)
        source: person.personUri === "" ? "" : person.photoImageProviderUri
    }

    TestCase {
        name: "OrvelAvatar"
        when: windowShown

        function initTestCase() {
            verify(PersonPluginManager.addContact({ "name": "Pictured Person", "picture": Qt.resolvedUrl("avatar.png") }));
            for (var row = 0; row < persons.rowCount(); ++row) {
                if (persons.get(row, PersonsModel.FormattedNameRole) === "Pictured Person") {
                    person.personUri = persons.get(row, PersonsModel.PersonUriRole);
                    return;
                }
            }
            fail("the added person is not in the model");
        }

        function test_pictureAtItsOwnSize() {
            tryCompare(avatar, "status", Image.Ready);
            compare(avatar.sourceSize, Qt.size(24, 12));
            compare(avatar.implicitWidth, 24);
            compare(avatar.implicitHeight, 12);
        }

        function test_pictureAtTheRequestedSize() {
            tryCompare(sizedAvatar, "status", Image.Ready);
            compare(sizedAvatar.implicitWidth, 8);
            compare(sizedAvatar.implicitHeight, 6);
        }

        function test_noPictureAndBadIdsFail_data() {
            return [
                { tag: "person without picture", id: Qt.btoa("fakeplugin://1") + "#1" },
                { tag: "unknown person", id: Qt.btoa("fakeplugin://nobody") },
                { tag: "not base64", id: "%25%25%25" },
            ];
        }

        function test_noPictureAndBadIdsFail(data) {
            var image = Qt.createQmlObject("import QtQuick 2.15; Image { cache: false }", root, "failing");
            ignoreWarning(new RegExp("QML Image: Failed to get image from provider: image://orvel-avatar/"));
            image.source = "image://orvel-avatar/" + data.id;
            tryCompare(image, "status", Image.Error);
            image.destroy();
        }
    }
}
