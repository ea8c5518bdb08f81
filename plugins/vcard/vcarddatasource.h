#ifndef ORVEL_VCARDDATASOURCE_H
#define ORVEL_VCARDDATASOURCE_H

#include <Orvel/basepersonsdatasourcev2.h>

#include <memory>

class VCardDataSourcePrivate;

// Contacts from the vCard files of the folders in its settings (the first of args, a map:
// "folders", "bookNames"; see PersonPluginManager::setDataSourceSettings()), else of those in
// ORVEL_VCARD_PATH (colon-separated), or of <generic data location>/orvel/addressbooks. Each folder is an address book, or holds one
// address book per subfolder. Source id and URI scheme: "vcard".
class VCardDataSource : public Orvel::BasePersonsDataSourceV2
{
    Q_OBJECT
public:
    VCardDataSource(QObject *parent, const QVariantList &args = QVariantList());
    ~VCardDataSource() override;

    QString sourceId() const override;
    bool addContact(const QVariantMap &properties) override;
    bool deleteContact(const QString &uri) override;
    /** Why the last write to a card (an edit, an addition, a removal) failed; the command prints it. */
    Q_INVOKABLE QString lastWriteError() const;

protected:
    Orvel::AllContactsMonitor *createAllContactsMonitor() override;

private:
    const std::unique_ptr<VCardDataSourcePrivate> d;
};

#endif
