#ifndef ORVEL_PERSONSMODEL_H
#define ORVEL_PERSONSMODEL_H

#include <Orvel/orvelcore_export.h>

#include <QAbstractItemModel>
#include <QVariantList>

#include <memory>

namespace Orvel
{
class PersonsModelPrivate;

/**
 * The live list of all persons.
 *
 * One top-level row per person and, under it, one child row per contact of that person. The
 * model combines the all-contacts monitor of every data source with the merge links of the
 * person store, and follows both: rows appear, disappear and move between persons as contacts
 * come and go and as contacts are merged and unmerged. Person rows are appended at the end and
 * never reordered. Read-only; one column.
 */
class ORVELCORE_EXPORT PersonsModel : public QAbstractItemModel
{
    Q_OBJECT
    /** Whether every data source has finished its initial fetch; see isInitialized(). */
    Q_PROPERTY(bool isInitialized READ isInitialized NOTIFY modelInitialized)
    /** What the data sources could not read; see readErrors(). */
    Q_PROPERTY(QVariantList readErrors READ readErrors NOTIFY readErrorsChanged)
public:
    /** What data() answers; QML reads the roles by the names of roleNames(). */
    enum Role {
        /**
         * The "name" property. A merged person is named after the first contact named in the
         * merge that made it (PersonManager::mergeContacts()); a person that takes in other
         * contacts or persons keeps its name (of two merged persons, the first one named is
         * kept, with its name), and when the naming contact leaves the person, its contact of
         * the lowest URI names it. The store keeps the choice, so every process and every
         * start shows the same name; the merged contact of PersonVCardRole and PersonData
         * answer "name" by the same rule. Without a choice (a naming contact without a name),
         * the first name in contact order.
         */
        FormattedNameRole = Qt::DisplayRole,
        /**
         * The picture at its own size (a QImage or QPixmap), or the 300 x 300 placeholder
         * avatar. It is the decoration role, and Qt's own delegate sizes a row to its pixmap:
         * show the model in a QListView or QTreeView through Orvel::PersonAvatarDelegate
         * (OrvelWidgets), which draws it at the view's icon size. Encoded pictures and files
         * are decoded within limits: at most 16 MiB encoded, at most 4096 pixels a side (a
         * larger one is scaled down, or refused when decoding it would hold more than
         * 4096 x 4096 pixels, as a PNG declaring 16000 x 16000 would). A file: URL is read only
         * for contacts that answer true for "picture-local" (the user's own folders); web
         * addresses are never fetched.
         */
        PhotoRole = Qt::DecorationRole,
        PersonUriRole = Qt::UserRole, ///< the person URI (also at contact rows)
        PersonVCardRole, ///< the contact as AbstractContact::Ptr (the merged contact at person rows)
        ContactsVCardRole, ///< the person's contacts as AbstractContact::List (empty at contact rows)
        GroupsRole, ///< the "all-groups" property; has no role name
        PhoneNumberRole, ///< the "phoneNumber" property
        PhotoImageProviderUri, ///< an "image://orvel-avatar/" URI of the person's avatar
        UserRole = Qt::UserRole + 0x1000, ///< the first role free for subclasses
    };
    Q_ENUM(Role)

    /** Builds the whole model from every data source and the person store at once. */
    explicit PersonsModel(QObject *parent = nullptr);
    ~PersonsModel() override;

    /** A person row at the top level, or a contact row under the person row @p parent. */
    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    /** The person row of a contact row; an invalid index for a person row. */
    QModelIndex parent(const QModelIndex &index) const override;
    /** The number of persons at the top level, of a person's contacts under it, 0 under a contact. */
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    /** Always 1. */
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    /** What the row answers for @p role (see Role); an invalid QVariant for other roles. */
    QVariant data(const QModelIndex &index, int role) const override;
    /**
     * Qt's names, and "personUri", "personVCard", "contactsVCard", "phoneNumber" and
     * "photoImageProviderUri" for the roles of Role (GroupsRole has none).
     */
    QHash<int, QByteArray> roleNames() const override;

    /** The row of the person @p personUri (a merged person's or a single contact's URI), or an invalid index. */
    QModelIndex indexForPersonUri(const QString &personUri) const;

    /** data() of the top-level row @p row; an invalid QVariant when there is no such row. */
    Q_INVOKABLE QVariant get(int row, int role);

    /** customProperty(@p key) of a contact row's contact, or of a person row's merged contact. */
    QVariant contactCustomProperty(const QModelIndex &index, const QString &key) const;

    /** True once every data source has reported the end of its initial fetch. */
    bool isInitialized() const;

    /**
     * Every data source's AllContactsMonitor::readErrors(), each map with "source" (the data
     * source's id, such as "vcard") beside its "path" and "message", ordered by source id
     * and, within a source, as it reported them. An empty list with no persons means the address books are empty, not unread.
     */
    QVariantList readErrors() const;

Q_SIGNALS:
    /** Emitted once, when the last data source has reported; false if any fetch failed. */
    void modelInitialized(bool success);
    /** readErrors() has changed. */
    void readErrorsChanged();

private:
    Q_DISABLE_COPY(PersonsModel)
    friend class PersonsModelPrivate;
    // A QObject of its own: it receives the signals of the monitors and the store.
    const std::unique_ptr<PersonsModelPrivate> d;
};

}

#endif
