/*
 * Carries out merges, separations and keep-apart records through PersonManager so that QUndoStack
 * can undo and redo them. The commands hold contact URIs and look up the person URI when they need
 * it, through currentPersonUri(). A redo() whose store call fails marks its command obsolete, and
 * the stack then drops it. Commands for changes already made skip the redo() that
 * QUndoStack::push() calls at once.
 */
#include "personcommands.h"

#include <Orvel/personmanager.h>

#include <QCoreApplication>

#include <utility>

namespace
{
// The person a contact belongs to now: its person URI, or the contact itself when unlinked.
QString currentPersonUri(const QString &contactUri)
{
    const QString personUri = PersonManager::instance()->personUriForContact(contactUri);
    return personUri.isEmpty() ? contactUri : personUri;
}

// Never empty: an id without contacts stands for itself, so each group built here has a first().
QStringList contactsOf(const QString &id)
{
    const QStringList contacts = PersonManager::instance()->contactsForPersonUri(id);
    return contacts.isEmpty() ? QStringList{id} : contacts;
}
}

QString joinedNames(const QStringList &names)
{
    if (names.size() < 2) {
        return names.value(0);
    }
    const QString head = QStringList(names.mid(0, names.size() - 1)).join(QCoreApplication::translate("PeopleWindow", ", "));
    // The two-argument arg() fills both places in one pass, so a "%2" inside a name stays as
    // typed.
    return QCoreApplication::translate("PeopleWindow", "%1 and %2").arg(head, names.last());
}

MergePersonsCommand::MergePersonsCommand(const QStringList &ids, const QStringList &names)
{
    for (const QString &id : ids) {
        // Read while the persons are still separate; after the merge their contacts can no longer
        // be told apart by person.
        m_groups.append(contactsOf(id));
    }
    setText(QCoreApplication::translate("PeopleWindow", "Merged %1").arg(joinedNames(names)));
}

// Needs at least one group, with a contact in the first one, because m_merged is looked up through
// it.
MergePersonsCommand::MergePersonsCommand(const QVector<QStringList> &groups, const QStringList &names, QUndoCommand *parent)
    : QUndoCommand(parent)
    , m_groups(groups)
    , m_merged(currentPersonUri(groups.first().first()))
    , m_done(true)
{
    setText(QCoreApplication::translate("PeopleWindow", "Merged %1").arg(joinedNames(names)));
}

void MergePersonsCommand::redo()
{
    if (std::exchange(m_done, false)) {
        return;
    }
    QStringList persons;
    for (const QStringList &group : qAsConst(m_groups)) {
        const QString person = currentPersonUri(group.first());
        // Two groups may belong to one person by now; that person is passed once.
        if (!persons.contains(person)) {
            persons.append(person);
        }
    }
    m_merged = PersonManager::instance()->mergeContacts(persons);
    // A merge that failed changed nothing: there is nothing to undo.
    setObsolete(m_merged.isNull());
}

void MergePersonsCommand::undo()
{
    PersonManager *store = PersonManager::instance();
    const QStringList &kept = m_groups.first();
    if (kept.size() > 1) {
        // The first person was kept and took the others' contacts: hand them back.
        for (int i = 1; i < m_groups.size(); ++i) {
            for (const QString &contact : m_groups.at(i)) {
                store->unmergeContact(contact);
            }
        }
    } else {
        // A lone first contact had no person to go back to, so the merged person's own URI is
        // passed, not single contacts.
        store->unmergeContact(currentPersonUri(kept.first()));
    }
    // The other groups came apart into single contacts above. With groups {a}, {b1, b2}, {c}, only
    // b1 and b2 are merged again.
    for (int i = 1; i < m_groups.size(); ++i) {
        if (m_groups.at(i).size() > 1) {
            store->mergeContacts(m_groups.at(i));
        }
    }
    m_merged.clear();
}

QString MergePersonsCommand::mergedPersonUri() const
{
    return m_merged;
}

SeparateContactCommand::SeparateContactCommand(const QString &personUri, const QString &contactUri, const QString &contactName,
                                               const QString &personName)
    : m_contact(contactUri)
    , m_others(PersonManager::instance()->contactsForPersonUri(personUri))
{
    // What remains is the way back for undo(); if nothing remains, redo() makes the command
    // obsolete.
    m_others.removeAll(contactUri);
    setText(QCoreApplication::translate("PeopleWindow", "Separated %1 from %2").arg(contactName, personName));
}

void SeparateContactCommand::redo()
{
    // A contact that is alone already has nothing to be separated from.
    const bool separated = !m_others.isEmpty() && PersonManager::instance()->unmergeContact(m_contact);
    setObsolete(!separated);
}

void SeparateContactCommand::undo()
{
    // Any remaining contact leads to the person. If only one was left and it is unlinked, its own
    // URI is used.
    PersonManager::instance()->mergeContacts({currentPersonUri(m_others.first()), m_contact});
}

KeepApartCommand::KeepApartCommand(const QVector<QPair<QString, QString>> &pairs, const QStringList &names)
    : m_pairs(pairs)
{
    setText(QCoreApplication::translate("PeopleWindow", "Marked %1 as different people").arg(joinedNames(names)));
}

void KeepApartCommand::redo()
{
    if (std::exchange(m_done, false)) {
        return;
    }
    bool recorded = true;
    for (const auto &pair : qAsConst(m_pairs)) {
        // The call stands before recorded, so one failing pair does not keep the later ones from
        // being tried.
        recorded = PersonManager::instance()->keepApart(pair.first, pair.second) && recorded;
    }
    // Nothing recorded is nothing to undo.
    setObsolete(!recorded);
}

void KeepApartCommand::undo()
{
    for (const auto &pair : qAsConst(m_pairs)) {
        PersonManager::instance()->forgetKeepApart(pair.first, pair.second);
    }
}
