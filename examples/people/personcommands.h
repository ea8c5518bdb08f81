#ifndef ORVEL_EXAMPLE_PERSONCOMMANDS_H
#define ORVEL_EXAMPLE_PERSONCOMMANDS_H

#include <QPair>
#include <QStringList>
#include <QUndoCommand>
#include <QVector>

// Merges and separations as undoable steps. Person ids change on every merge, so the steps
// remember contacts, never person URIs: undo groups the same contacts as before under new ids.

// Merges persons (or contacts) into one person; undo splits them into the persons they were.
class MergePersonsCommand : public QUndoCommand
{
public:
    // @p ids: the person or contact URIs to merge; @p names: what the status bar calls them.
    MergePersonsCommand(const QStringList &ids, const QStringList &names);
    // A merge that someone else did already (the duplicates dialog): @p groups are the
    // contacts of each person merged, the one that kept its id first. The first redo() is
    // then a no-op.
    MergePersonsCommand(const QVector<QStringList> &groups, const QStringList &names, QUndoCommand *parent);

    void redo() override;
    void undo() override;

    // The person URI of the merged person after the latest redo(); null if that failed.
    QString mergedPersonUri() const;

private:
    QVector<QStringList> m_groups; // the contacts of each merged person, in the order given
    QString m_merged;
    bool m_done = false; // the merge happened before the command was pushed
};

// Takes one contact out of its person; undo merges it back.
class SeparateContactCommand : public QUndoCommand
{
public:
    // @p contactName and @p personName: what the status bar calls the contact and its person.
    SeparateContactCommand(const QString &personUri, const QString &contactUri, const QString &contactName, const QString &personName);

    void redo() override;
    void undo() override;

private:
    QString m_contact;
    QStringList m_others; // the contacts that stay together
};

// Records that contacts belong to different people ("Not the Same Person"); undo forgets it.
class KeepApartCommand : public QUndoCommand
{
public:
    // @p pairs: the contacts recorded apart already, when the command is pushed (its first
    // redo() is a no-op); @p names: what the status bar calls their persons.
    KeepApartCommand(const QVector<QPair<QString, QString>> &pairs, const QStringList &names);

    void redo() override;
    void undo() override;

private:
    QVector<QPair<QString, QString>> m_pairs;
    bool m_done = true;
};

// "Alice Smith and Alice S.", "A, B and C".
QString joinedNames(const QStringList &names);

#endif
