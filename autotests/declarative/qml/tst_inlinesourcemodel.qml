import QtQuick 2.15
import QtTest 1.15
import org.quendal.orvel 1.0

// A proxy whose source model is declared inline, as QML users write it, over "fakeplugin".
TestCase {
    name: "OrvelInlineSourceModel"

    PersonsSortFilterProxyModel {
        id: proxy
        sourceModel: PersonsModel {}
    }

    function rowOfName(name) {
        for (var row = 0; row < proxy.rowCount(); ++row) {
            if (proxy.data(proxy.index(row, 0)) === name)
                return row;
        }
        return -1;
    }

    function test_proxyShowsTheInlineModel() {
        verify(proxy.sourceModel !== null);
        compare(proxy.rowCount(), proxy.sourceModel.rowCount());
        verify(rowOfName("Plugin Contact One") >= 0);
        verify(rowOfName("Plugin Contact Two") >= 0);
    }

    function test_proxyFollowsTheInlineModel() {
        verify(PersonPluginManager.addContact({ "name": "Inline Newcomer" }));
        var row = rowOfName("Inline Newcomer");
        verify(row >= 0);
        verify(PersonPluginManager.deleteContact(proxy.data(proxy.index(row, 0), PersonsModel.PersonUriRole)));
        compare(rowOfName("Inline Newcomer"), -1);
    }
}
