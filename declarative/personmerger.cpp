#include "personmerger.h"

#include "orveli18n.h"
#include "personlookup.h"

#include <Orvel/personmanager.h>

#include <QList>
#include <QVariantMap>

namespace Orvel
{

namespace
{
// One change of the store, with what it takes to reverse it.
struct Step {
    enum Kind {
        Merge,
        Unmerge,
        KeepApart,
    };
    Kind kind = Merge;
    // Merge: the contacts of each person merged, in the order given. Unmerge: the contact taken
    // out, then the contacts that stayed together (a dissolved person: its contacts alone).
    // KeepApart: each pair of URIs kept apart.
    QList<QStringList> groups;
    // Merge: the group whose person took the others' contacts (-1: a new person was made).
    int survivor = -1;
    // These texts are fixed when the step is built, since the names of the persons may differ
    // after the change.
    QString names; // "Alice and Bob", for the failure message
    QString what; // "merge of Alice and Bob", for the undo and redo labels
    QString doneText; // "Merged Alice and Bob"
};

PersonManager *store()
{
    return PersonManager::instance();
}

// Must run before the store changes: what each person held and was called is read here, and an
// undo relies on it.
Step mergeStep(const QStringList &uris)
{
    Step step;
    QStringList names;
    for (const QString &uri : uris) {
        step.groups.append(contactsOfPerson(uri));
        names.append(displayName(uri));
    }
    step.names = joinNames(names);
    step.what = i18nc("@action what undo reverses", "merge of %1", step.names);
    step.doneText = i18nc("@info:status", "Merged %1", step.names);
    return step;
}

// The contact leaves its person; the person keeps the others.
Step separationStep(const QString &contactUri, const QString &personUri)
{
    QStringList stayed = contactsOfPerson(personUri);
    stayed.removeAll(contactUri);
    Step step;
    step.kind = Step::Unmerge;
    step.groups = {{contactUri}};
    if (!stayed.isEmpty()) {
        step.groups.append(stayed);
    }
    step.names = displayName(contactUri);
    return step;
}

// Said once the contact has left: the person it left goes by the name of those that stayed,
// which need not be the name the person had with the contact in it.
void nameSeparation(Step &step)
{
    const QString contactName = step.names;
    const QString personName = step.groups.size() > 1 ? displayName(currentPersonUri(step.groups.at(1))) : contactName;
    step.what = i18nc("@action what undo reverses", "separation of %1 from %2", contactName, personName);
    step.doneText = i18nc("@info:status", "Separated %1 from %2", contactName, personName);
}

// Every contact of the person becomes a person of its own.
Step dissolutionStep(const QString &personUri)
{
    Step step;
    step.kind = Step::Unmerge;
    step.groups = {contactsOfPerson(personUri)};
    step.names = displayName(personUri);
    step.what = i18nc("@action what undo reverses", "separation of %1", step.names);
    step.doneText = i18nc("@info:status", "Separated the contacts of %1", step.names);
    return step;
}

Step keepApartStep(const QList<QPair<QString, QString>> &pairs)
{
    Step step;
    step.kind = Step::KeepApart;
    QStringList names;
    for (const auto &pair : pairs) {
        step.groups.append({pair.first, pair.second});
        for (const QString &uri : {pair.first, pair.second}) {
            const QString name = displayName(uri);
            // Pairs may share a member: (Alice, Bob) and (Alice, Carol) collect Alice, Bob and
            // Carol, each named once.
            if (!names.contains(name)) {
                names.append(name);
            }
        }
    }
    step.names = joinNames(names);
    step.what = i18nc("@action what undo reverses", "“not the same person” for %1", step.names);
    step.doneText = i18nc("@info:status", "%1 will not be suggested as duplicates again", step.names);
    return step;
}

// Doing and undoing share this loop: decide is keepApart() or forgetKeepApart(). Each entry must
// hold two URIs. The store call stands to the left of &&, so a refused pair does not stop the ones
// after it; the result is true only when every pair was accepted.
bool keepPairs(const QList<QStringList> &pairs, bool (PersonManager::*decide)(const QString &, const QString &))
{
    bool decided = true;
    for (const QStringList &pair : pairs) {
        decided = (store()->*decide)(pair.at(0), pair.at(1)) && decided;
    }
    return decided;
}
}

class PersonMergerPrivate
{
public:
    explicit PersonMergerPrivate(PersonMerger *q)
        : q(q)
    {
    }

    void record(const Step &step);
    // Takes the step by non-const reference because applyMerge() writes the survivor into it;
    // reverse() only reads it.
    bool apply(Step &step);
    bool reverse(const Step &step);
    bool applyMerge(Step &step);
    bool reverseMerge(const Step &step);
    bool applyUnmerge(const Step &step);
    bool reverseUnmerge(const Step &step);

    PersonMerger *const q;
    // The last entry of each stack is the next one to undo or redo.
    QList<Step> undoStack;
    QList<Step> redoStack;
};

// A new step: it can be undone, and what was undone before cannot be redone any more.
void PersonMergerPrivate::record(const Step &step)
{
    undoStack.append(step);
    redoStack.clear();
    // Both stacks are final before the signals go out, so a handler already reads the new
    // canUndo() and redoText().
    Q_EMIT q->historyChanged();
    Q_EMIT q->done(step.doneText);
}

bool PersonMergerPrivate::apply(Step &step)
{
    switch (step.kind) {
    case Step::Merge:
        return applyMerge(step);
    case Step::Unmerge:
        return applyUnmerge(step);
    case Step::KeepApart:
        return keepPairs(step.groups, &PersonManager::keepApart);
    }
    return false;
}

bool PersonMergerPrivate::reverse(const Step &step)
{
    switch (step.kind) {
    case Step::Merge:
        return reverseMerge(step);
    case Step::Unmerge:
        return reverseUnmerge(step);
    case Step::KeepApart:
        return keepPairs(step.groups, &PersonManager::forgetKeepApart);
    }
    return false;
}

// The groups are named by what names them now, so a redo after an undo finds the persons the
// undo made.
bool PersonMergerPrivate::applyMerge(Step &step)
{
    QStringList ids;
    step.survivor = -1;
    for (int group = 0; group < step.groups.size(); ++group) {
        const QString id = currentPersonUri(step.groups.at(group));
        if (step.survivor < 0 && id.startsWith(QLatin1String("orvel://"))) {
            step.survivor = group;
        }
        ids.append(id);
    }
    return !store()->mergeContacts(ids).isNull();
}

// Takes every group but the survivor's out of the merged person, then joins each group again. With
// groups {a1, a2} and {b1, b2} and survivor 0, b1 and b2 are taken out and merged with each other,
// while a1 and a2 are not touched. With survivor -1 every group is taken out.
bool PersonMergerPrivate::reverseMerge(const Step &step)
{
    bool reversed = true;
    for (int group = 0; group < step.groups.size(); ++group) {
        if (group == step.survivor) {
            continue;
        }
        const QStringList &contacts = step.groups.at(group);
        for (const QString &contact : contacts) {
            // The store call comes first in the &&, so the remaining contacts are still taken out
            // after a refusal.
            reversed = store()->unmergeContact(contact) && reversed;
        }
        // A lone contact needs no merge to be as it was, so only larger groups are joined again.
        if (contacts.size() > 1) {
            reversed = !store()->mergeContacts(contacts).isNull() && reversed;
        }
    }
    return reversed;
}

bool PersonMergerPrivate::applyUnmerge(const Step &step)
{
    const QStringList &contacts = step.groups.at(0);
    // A dissolved person is one group that lost all its links.
    if (step.groups.size() == 1) {
        // The person's URI, not a contact's, is what dissolves the whole person. It is looked up
        // now because a redo faces the person that the undo made.
        return store()->unmergeContact(currentPersonUri(contacts));
    }
    return store()->unmergeContact(contacts.at(0));
}

bool PersonMergerPrivate::reverseUnmerge(const Step &step)
{
    if (step.groups.size() == 1) {
        return !store()->mergeContacts(step.groups.at(0)).isNull();
    }
    // Those that stayed may have another person URI by now, or be a single contact without a
    // person; currentPersonUri() covers both.
    const QString stayed = currentPersonUri(step.groups.at(1));
    return !store()->mergeContacts({stayed, step.groups.at(0).at(0)}).isNull();
}

PersonMerger::PersonMerger(QObject *parent)
    : QObject(parent)
    , d(new PersonMergerPrivate(this))
{
}

// Defined here, where PersonMergerPrivate is a complete type, because the unique_ptr in the header
// has to delete it.
PersonMerger::~PersonMerger() = default;

bool PersonMerger::canUndo() const
{
    return !d->undoStack.isEmpty();
}

bool PersonMerger::canRedo() const
{
    return !d->redoStack.isEmpty();
}

QString PersonMerger::undoText() const
{
    return canUndo() ? i18nc("@action", "Undo %1", d->undoStack.last().what) : QString();
}

QString PersonMerger::redoText() const
{
    return canRedo() ? i18nc("@action", "Redo %1", d->redoStack.last().what) : QString();
}

QString PersonMerger::merge(const QStringList &uris)
{
    Step step = mergeStep(uris);
    // With fewer than two URIs the store is not asked. The step is built beforehand all the same,
    // for the names in the message.
    if (uris.size() < 2 || !d->apply(step)) {
        Q_EMIT failed(i18nc("@info:status", "Could not merge %1", step.names));
        return QString();
    }
    d->record(step);
    // Looked up after the merge through the first group's contacts, since they may now belong to a
    // new person.
    return currentPersonUri(step.groups.first());
}

bool PersonMerger::unmerge(const QString &contactUri)
{
    const bool isPerson = contactUri.startsWith(QLatin1String("orvel://"));
    const QString person = isPerson ? contactUri : store()->personUriForContact(contactUri);
    Step step = isPerson ? dissolutionStep(person) : separationStep(contactUri, person);
    if (person.isEmpty() || step.groups.first().isEmpty() || !d->apply(step)) {
        Q_EMIT failed(i18nc("@info:status", "Could not separate %1", step.names));
        return false;
    }
    if (!isPerson) {
        nameSeparation(step);
    }
    d->record(step);
    return true;
}

bool PersonMerger::keepApart(const QString &uri, const QString &otherUri)
{
    return keepApart(QList<QPair<QString, QString>>{{uri, otherUri}});
}

bool PersonMerger::keepApart(const QList<QPair<QString, QString>> &pairs)
{
    Step step = keepApartStep(pairs);
    if (pairs.isEmpty() || !d->apply(step)) {
        Q_EMIT failed(i18nc("@info:status", "Could not keep %1 apart", step.names));
        return false;
    }
    d->record(step);
    return true;
}

QVariantList PersonMerger::contacts(const QString &personUri) const
{
    QVariantList contacts;
    const QStringList uris = contactsOfPerson(personUri);
    for (const QString &uri : uris) {
        contacts.append(QVariantMap{{QStringLiteral("uri"), uri},
                                    {QStringLiteral("name"), displayName(uri)},
                                    {QStringLiteral("source"), sourceLabel(uri)}});
    }
    return contacts;
}

QString PersonMerger::currentPersonUri(const QStringList &contactUris) const
{
    return Orvel::currentPersonUri(contactUris);
}

bool PersonMerger::undo()
{
    if (d->undoStack.isEmpty()) {
        return false;
    }
    // A copy, because its text is still needed after the entry has moved to the other stack.
    const Step step = d->undoStack.last();
    if (!d->reverse(step)) {
        Q_EMIT failed(i18nc("@info:status", "Could not undo the %1", step.what));
        return false;
    }
    d->redoStack.append(d->undoStack.takeLast());
    Q_EMIT historyChanged();
    Q_EMIT done(i18nc("@info:status", "Undid the %1", step.what));
    return true;
}

bool PersonMerger::redo()
{
    if (d->redoStack.isEmpty()) {
        return false;
    }
    // The copy, not the entry on the redo stack, goes to the undo stack: applyMerge() may have
    // found another survivor, and the next undo depends on it.
    Step step = d->redoStack.last();
    if (!d->apply(step)) {
        Q_EMIT failed(i18nc("@info:status", "Could not redo the %1", step.what));
        return false;
    }
    d->redoStack.removeLast();
    d->undoStack.append(step);
    Q_EMIT historyChanged();
    Q_EMIT done(step.doneText);
    return true;
}

void PersonMerger::clearHistory()
{
    // With nothing to forget, no signal is sent.
    if (d->undoStack.isEmpty() && d->redoStack.isEmpty()) {
        return;
    }
    d->undoStack.clear();
    d->redoStack.clear();
    Q_EMIT historyChanged();
}

}
