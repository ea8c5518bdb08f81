#ifndef ORVEL_PERSONMERGER_H
#define ORVEL_PERSONMERGER_H

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <memory>

namespace Orvel
{
class PersonMergerPrivate;

/**
 * QML's "PersonMerger" (module version 1.2): merges, unmerges and keeps persons apart in the
 * person store of the process, and remembers each step so that it can be undone and redone.
 *
 * Every step that changes the store emits done() with a sentence for a status line ("Merged
 * Alice and Bob"); a refused step emits failed() instead and leaves the history alone. Undo
 * restores the persons as they were; a person that was dissolved by a merge comes back under a
 * new person URI, since the store never hands out an id twice.
 *
 * @code
 * PersonMerger { id: merger; onDone: status.text = message }
 * Button { text: merger.undoText; enabled: merger.canUndo; onClicked: merger.undo() }
 * @endcode
 */
class PersonMerger : public QObject
{
    Q_OBJECT
    /** Whether there is a step to undo. */
    Q_PROPERTY(bool canUndo READ canUndo NOTIFY historyChanged)
    /** Whether there is an undone step to do again. */
    Q_PROPERTY(bool canRedo READ canRedo NOTIFY historyChanged)
    /** The label of an undo button ("Undo merge of Alice and Bob"); empty when there is nothing to undo. */
    Q_PROPERTY(QString undoText READ undoText NOTIFY historyChanged)
    /** The label of a redo button; empty when there is nothing to redo. */
    Q_PROPERTY(QString redoText READ redoText NOTIFY historyChanged)
public:
    explicit PersonMerger(QObject *parent = nullptr);
    ~PersonMerger() override;

    bool canUndo() const;
    bool canRedo() const;
    QString undoText() const;
    QString redoText() const;

    /**
     * Merges persons and contacts (as PersonManager::mergeContacts()) into one person and
     * returns its URI; a null string when the store refused.
     */
    Q_INVOKABLE QString merge(const QStringList &uris);
    /**
     * Takes the contact @p contactUri out of its person, or dissolves the person @p contactUri
     * ("orvel://..."). False when it belongs to no person or the store refused.
     */
    Q_INVOKABLE bool unmerge(const QString &contactUri);
    /** Records that the two persons or contacts are different people (PersonManager::keepApart()). */
    Q_INVOKABLE bool keepApart(const QString &uri, const QString &otherUri);
    /** Keeps every pair apart, as one step of the history. */
    bool keepApart(const QList<QPair<QString, QString>> &pairs);
    /**
     * The contacts of the person @p personUri, each a map of "uri", "name" and "source" (where
     * it comes from, see DuplicatesModel), for a list that offers to separate one.
     */
    Q_INVOKABLE QVariantList contacts(const QString &personUri) const;
    /**
     * The URI of the person that holds the first of @p contactUris now (a merged person's, or
     * the contact's own when it stands alone); empty for an empty list. A view that selected a
     * person finds it again with this after the person was merged into another or split up.
     */
    Q_INVOKABLE QString currentPersonUri(const QStringList &contactUris) const;
    /** Undoes the latest step; false when there is none or the store refused. */
    Q_INVOKABLE bool undo();
    /** Does the latest undone step again; false when there is none or the store refused. */
    Q_INVOKABLE bool redo();
    /** Forgets every step; the store is left as it is. */
    Q_INVOKABLE void clearHistory();

Q_SIGNALS:
    void historyChanged();
    /** A step, an undo or a redo changed the store; @p message says what, for a status line. */
    void done(const QString &message);
    /** The store refused a step, an undo or a redo; @p message says which. */
    void failed(const QString &message);

private:
    Q_DISABLE_COPY(PersonMerger)
    const std::unique_ptr<PersonMergerPrivate> d;
};

}

#endif
