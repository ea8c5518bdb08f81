import QtQuick 2.15
import QtTest 1.15
import org.quendal.orvel 1.1

// PersonAvatar.placeholderUrl: the picture that the provider leaves to the application, for a
// person without one.
Item {
    id: root
    width: 100
    height: 100

    Image {
        id: placeholder
        cache: false
        source: PersonAvatar.placeholderUrl
    }

    TestCase {
        name: "OrvelPlaceholderAvatar"
        when: windowShown

        function test_placeholderIsTheModelsPlaceholder() {
            compare(String(PersonAvatar.placeholderUrl), "qrc:/org.quendal.orvel/pixmaps/dummy_avatar.png");
            tryCompare(placeholder, "status", Image.Ready);
            compare(placeholder.sourceSize, Qt.size(300, 300));
        }

        // The documented fallback: the provider fails for a person without a picture.
        function test_personWithoutPictureFallsBack() {
            ignoreWarning(new RegExp("QML Image: Failed to get image from provider: image://orvel-avatar/"));
            var image = Qt.createQmlObject("import QtQuick 2.15; import org.quendal.orvel 1.1; Image {"
                                           + " cache: false;"
                                           + " onStatusChanged: if (status === Image.Error) source = PersonAvatar.placeholderUrl }",
                                           root, "withFallback");
            image.source = "image://orvel-avatar/" + Qt.btoa("fakeplugin://1");
            tryCompare(image, "status", Image.Ready);
            compare(String(image.source), String(PersonAvatar.placeholderUrl));
            compare(image.sourceSize, Qt.size(300, 300));
            image.destroy();
        }

        // A new name of the module: documents importing 1.0 do not meet it.
        function test_singletonFromModuleVersion_data() {
            return [
                { tag: "1.0", version: "1.0", known: false },
                { tag: "1.1", version: "1.1", known: true },
            ];
        }

        function test_singletonFromModuleVersion(data) {
            var object = Qt.createQmlObject("import QtQml 2.15; import org.quendal.orvel " + data.version
                                            + "; QtObject { property bool known: typeof PersonAvatar !== 'undefined' }",
                                            root, "version" + data.version);
            compare(object.known, data.known);
            object.destroy();
        }

        function test_placeholderUrlIsReadOnly() {
            var url = PersonAvatar.placeholderUrl;
            try {
                PersonAvatar.placeholderUrl = "file:///elsewhere.png";
            } catch (e) {
            }
            compare(PersonAvatar.placeholderUrl, url);
        }
    }
}
