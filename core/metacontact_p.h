//
//  W A R N I N G
//  -------------
//
// This file is not part of the Orvel API. It is used by OrvelCore internally and may change
// from one version to the next without notice.
//

#ifndef ORVEL_METACONTACT_P_H
#define ORVEL_METACONTACT_P_H

#include <Orvel/abstractcontact.h>

#include <QMap>
#include <QSharedDataPointer>
#include <QStringList>

// The merged contact of a person of several (or no) contacts: single keys answer the first
// valid value in contact order, "all-" keys the concatenation of every non-null list; the name
// is that of the contact the person is named after, when it has one. Deliberately not editable.
class MetaContactProxy : public Orvel::AbstractContact
{
public:
    explicit MetaContactProxy(const Orvel::AbstractContact::List &contacts, const Orvel::AbstractContact::Ptr &namedBy = {});
    ~MetaContactProxy() override;

    QVariant customProperty(const QString &key) const override;

private:
    const Orvel::AbstractContact::List m_contacts;
    const Orvel::AbstractContact::Ptr m_namedBy;
};

namespace Orvel
{
class MetaContactData;

// One person: its person URI, its contacts in insertion order, and the contact that answers
// for the whole person. A value type; copies share their data until one of them changes.
// Most persons are a single contact, which is held inline: such a person takes no heap block
// of its own.
class MetaContact
{
public:
    MetaContact();
    MetaContact(const QString &personUri, const QMap<QString, AbstractContact::Ptr> &contacts);
    MetaContact(const QString &contactUri, const AbstractContact::Ptr &contact);
    MetaContact(const MetaContact &other);
    MetaContact(MetaContact &&other) noexcept;
    MetaContact &operator=(const MetaContact &other);
    MetaContact &operator=(MetaContact &&other) noexcept;
    ~MetaContact();

    QString personUri() const;
    QStringList contactUris() const;
    AbstractContact::List contacts() const;
    int contactCount() const;
    // The position of the contact under the person, or -1.
    int indexOf(const QString &contactUri) const;
    // Null when @p position is out of range.
    AbstractContact::Ptr contactAt(int position) const;
    // Null when the URI is not one of the person's contacts.
    AbstractContact::Ptr contact(const QString &contactUri) const;
    const AbstractContact::Ptr &mergedContact() const;
    bool isValid() const;

    // The contact whose name is the person's (see PersonsModel's FormattedNameRole), or a null
    // string. A person of one contact is named by it and keeps none: callers set it again
    // after inserting into such a person. Removing that contact forgets it.
    QString namedBy() const;
    void setNamedBy(const QString &contactUri);

    // Each returns the contact's row under the person, or -1 when nothing changed.
    int insertContact(const QString &contactUri, const AbstractContact::Ptr &contact);
    // Keeps the stored object: sources change contacts in place.
    int updateContact(const QString &contactUri, const AbstractContact::Ptr &contact);
    int removeContact(const QString &contactUri);

private:
    bool isSingle() const;
    void makeSingle(const QString &contactUri, const AbstractContact::Ptr &contact);
    void makeShared(const QStringList &contactUris, const AbstractContact::List &contacts, const QString &namedBy = QString());
    void rebuildMergedContact();

    QString m_personUri;
    // The only contact of a single-contact person; then m_merged is that contact.
    QString m_onlyUri;
    AbstractContact::Ptr m_merged;
    // Every contact of a person of none or several; null for a single-contact person.
    QSharedDataPointer<MetaContactData> m_shared;
};

}

Q_DECLARE_TYPEINFO(Orvel::MetaContact, Q_MOVABLE_TYPE);

#endif
