#ifndef ORVEL_PERSONDATA_H
#define ORVEL_PERSONDATA_H

#include <Orvel/orvelcore_export.h>

#include <QObject>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <memory>

namespace Orvel
{
class PersonDataPrivate;

/**
 * Follows one person live, without a persons model.
 *
 * Created for a person URI ("orvel://<id>") or a contact URI. The person store is read once,
 * at construction, to find the person's contacts; each contact is then watched through a
 * contact monitor of the data source named by its URI scheme, and dataChanged() is emitted
 * whenever one of them reports a change. Later merges and unmerges do not change the contacts
 * it holds; only the person's name follows them (see name()).
 *
 * Getters read the contacts at the time of the call. A person of one contact answers with that
 * contact's values; a person of several answers, for single-valued keys, with the first value
 * found in contact order (but for the name; see name()) and, for "all-" keys, with every
 * contact's values.
 */
class ORVELCORE_EXPORT PersonData : public QObject
{
    Q_OBJECT
    /** The person's name; see name(). */
    Q_PROPERTY(QString name READ name NOTIFY dataChanged)
    /** The person's picture or the placeholder avatar; see photo(). */
    Q_PROPERTY(QPixmap photo READ photo NOTIFY dataChanged)
    /** The themed icon of the person's presence; see presenceIconName(). */
    Q_PROPERTY(QString presenceIconName READ presenceIconName NOTIFY dataChanged)
    /** Whether the person's one contact can be written; see isEditable(). */
    Q_PROPERTY(bool isEditable READ isEditable CONSTANT)
public:
    /** @p id is a person URI or a contact URI; an empty one gives an invalid object. */
    explicit PersonData(const QString &id, QObject *parent = nullptr);
    ~PersonData() override;

    /** Whether the object names a person: a merged person, or a contact known at construction. */
    bool isValid() const;
    /** The person URI: "orvel://<id>" for a merged person, the contact URI for a single contact. */
    QString personUri() const;
    /** The URIs of the contacts the person currently has. */
    QStringList contactUris() const;

    /**
     * The "name" property: the name to show. A merged person's is the one PersonsModel shows,
     * by the rule of its FormattedNameRole (the first contact named in the merge that made the
     * person), and follows merges and unmerges of the person that change it.
     */
    QString name() const;
    /** The "email" property: the preferred e-mail address. */
    QString email() const;
    /** The presence word, such as "available". */
    QString presence() const;
    /**
     * The "picture" property as a URL; empty when it holds an image rather than a URL, and
     * for a file: URL of a contact that is not the user's own (one that does not answer true
     * for "picture-local", such as a server's card).
     */
    QUrl pictureUrl() const;
    /**
     * The person's picture, or the placeholder avatar when there is none that can be shown.
     * Read within the limits of PersonsModel::PhotoRole (bytes, pixels, own files only).
     */
    QPixmap photo() const;
    /** The themed icon name for the "telepathy-presence" value; "user-offline" without one. */
    QString presenceIconName() const;
    /** The names of the person's groups, without duplicates. */
    QStringList groups() const;
    /** Every e-mail address of the person, without duplicates. */
    QStringList allEmails() const;

    /** True only for a person of exactly one contact that is editable. */
    bool isEditable() const;

    /** The value of @p key as the person's contacts answer it; invalid when there is none. */
    Q_INVOKABLE QVariant contactCustomProperty(const QString &key) const;
    /**
     * Writes @p value under @p key to the person's contact; false when the person is not
     * editable or the source refused. The change is reported later by the source, through
     * dataChanged().
     */
    Q_INVOKABLE bool setContactCustomProperty(const QString &key, const QVariant &value);

Q_SIGNALS:
    /** Something about the person changed. */
    void dataChanged();

private Q_SLOTS:
    void onContactChanged();

private:
    Q_DISABLE_COPY(PersonData)
    const std::unique_ptr<PersonDataPrivate> d;
};

}

#endif
