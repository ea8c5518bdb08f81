#ifndef ORVEL_PERSONCONTACTSVIEW_H
#define ORVEL_PERSONCONTACTSVIEW_H

#include <Orvel/orvelwidgets_export.h>

#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

namespace Orvel
{
class PersonData;
class PersonContactsViewPrivate;

/**
 * Lists the contacts a person is made of, one row each with the contact's name, source and
 * e-mail address, and offers to separate one of them from the person.
 *
 * The source of a contact is the address book it comes from, read from its URI: the authority
 * of a URI with a path ("vcard://personal/alice.vcf" comes from "personal"), the scheme
 * otherwise ("fake://00001" comes from "fake").
 *
 * The "Separate" button, or the Delete key in the list, emits separateRequested() for the
 * current contact; the view changes nothing itself, so that the application does the unmerge
 * (PersonManager::unmergeContact()) and offers its undo. The list's context menu (the Menu key
 * or Shift+F10) offers the same action. Separating needs a person of at least
 * two contacts. The view follows the person's dataChanged(); a merge or unmerge is shown after
 * the application calls setPerson() or setPersonUri() again.
 *
 * @code
 * auto *contacts = new Orvel::PersonContactsView(this);
 * connect(contacts, &Orvel::PersonContactsView::separateRequested, this, [](const QString &uri) {
 *     Orvel::PersonManager::instance()->unmergeContact(uri);
 * });
 * contacts->setPersonUri(QStringLiteral("orvel://3"));
 * @endcode
 */
class ORVELWIDGETS_EXPORT PersonContactsView : public QWidget
{
    Q_OBJECT
public:
    /** A view that lists no contacts until a person is set. */
    explicit PersonContactsView(QWidget *parent = nullptr);
    ~PersonContactsView() override;

    /** The URI of the person shown; empty when there is none. */
    QString personUri() const;
    /** The URIs of the contacts listed, in the order shown. */
    QStringList contactUris() const;
    /** The URI of the current contact of the list; empty when there is none. */
    QString currentContactUri() const;

public Q_SLOTS:
    /**
     * Lists the contacts of @p person, which the view does not own, and follows its changes;
     * a null person clears the list.
     */
    void setPerson(Orvel::PersonData *person);
    /** Lists the contacts of the person or contact named by @p personUri; empty clears the list. */
    void setPersonUri(const QString &personUri);
    /** Emits separateRequested() for the current contact, when separating is possible. */
    void requestSeparate();

Q_SIGNALS:
    /** The user asked to take the contact @p contactUri out of its person. */
    void separateRequested(const QString &contactUri);

private:
    Q_DISABLE_COPY(PersonContactsView)
    const std::unique_ptr<PersonContactsViewPrivate> d;
};

}

#endif
