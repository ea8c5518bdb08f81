// A data-source plugin over a fake address book with two fixed contacts, for tests of plugin
// loading. Tests reach the book through FakeContactSource::addressBook().

#include "fakeaddressbook.h"
#include "fakecontactsource.h"

#include <Orvel/pluginfactory.h>

namespace
{

OrvelTest::FakeAddressBook *makeBook()
{
    auto book = new OrvelTest::FakeAddressBook(QStringLiteral("fakeplugin"));
    book->add(QStringLiteral("fakeplugin://1"), {{QStringLiteral("name"), QStringLiteral("Plugin Contact One")}});
    book->add(QStringLiteral("fakeplugin://2"), {{QStringLiteral("name"), QStringLiteral("Plugin Contact Two")}});
    book->setCompleteOnCreate(true);
    return book;
}

}

class FakePluginSource : public OrvelTest::FakeContactSource
{
    Q_OBJECT
public:
    FakePluginSource(QObject *parent, const QVariantList &args)
        : OrvelTest::FakeContactSource(makeBook(), parent)
    {
        // What the plugin manager handed in, for the tests of source settings.
        setProperty("creationArgs", args);
        addressBook()->setParent(this);
    }
};

ORVEL_PLUGIN_FACTORY_WITH_JSON(FakeSourcePluginFactory, "fakesourceplugin.json", registerPlugin<FakePluginSource>();)

#include "fakesourceplugin.moc"
