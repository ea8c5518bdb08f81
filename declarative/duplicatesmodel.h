#ifndef ORVEL_DUPLICATESMODEL_H
#define ORVEL_DUPLICATESMODEL_H

#include "personmerger.h"
#include <Orvel/personsmodel.h>

#include <QAbstractListModel>
#include <QStringList>

#include <memory>

namespace Orvel
{
class DuplicatesModelPrivate;

/**
 * QML's "DuplicatesModel" (module version 1.2): the persons of a PersonsModel that look like
 * the same human, one row per group of them, for a review that merges each group or keeps it
 * apart.
 *
 * refresh() runs a DuplicatesFinder over model under rules; persons joined by a chain of
 * matches form one group, in the order the finder first names them. Each row answers:
 *
 * | role           | value |
 * |----------------|-------|
 * | display        | the first person's name |
 * | persons        | the person URIs of the group |
 * | names          | their names, in the same order |
 * | emails         | every e-mail address of the group, each once |
 * | sources        | where the group's contacts come from ("work (vcard)"), each once |
 * | reasons        | why they match, translated ("Same name"), each once |
 * | count          | the number of persons |
 * | accessibleText | one sentence for a screen reader: "Alice Smith, 2 persons, same name" |
 *
 * merge() and keepApart() act on one group and take its row out at once; with a merger set
 * they go through its undo history.
 */
class DuplicatesModel : public QAbstractListModel
{
    Q_OBJECT
    /** The persons to look through; not owned. */
    Q_PROPERTY(Orvel::PersonsModel *model READ model WRITE setModel NOTIFY modelChanged)
    /** The DuplicatesFinder rules of the next refresh() (Rule values or'ed); AllRules by default. */
    Q_PROPERTY(int rules READ rules WRITE setRules NOTIFY rulesChanged)
    /** While a search runs; the rows stay those of the last search until it ends. */
    Q_PROPERTY(bool running READ isRunning NOTIFY runningChanged)
    /**
     * How far a running search is, from 0 to 1; -1 while the persons are compared (a step
     * whose length is not known) and when no search runs.
     */
    Q_PROPERTY(qreal progress READ progress NOTIFY progressChanged)
    /** The number of groups. */
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
    /** Where merge() and keepApart() go, so that they can be undone; null: straight to the store. */
    Q_PROPERTY(Orvel::PersonMerger *merger READ merger WRITE setMerger NOTIFY mergerChanged)
public:
    /** The rules of DuplicatesFinder::Rule, with the same values. */
    enum Rule {
        ExactName = 0x1,
        SimilarName = 0x2,
        SharedEmail = 0x4,
        SharedPhone = 0x8,
        AllRules = ExactName | SimilarName | SharedEmail | SharedPhone,
    };
    Q_ENUM(Rule)

    enum Roles {
        PersonsRole = Qt::UserRole + 1,
        NamesRole,
        EmailsRole,
        SourcesRole,
        ReasonsRole,
        CountRole,
        AccessibleTextRole,
    };
    Q_ENUM(Roles)

    explicit DuplicatesModel(QObject *parent = nullptr);
    ~DuplicatesModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    PersonsModel *model() const;
    void setModel(PersonsModel *model);
    int rules() const;
    void setRules(int rules);
    bool isRunning() const;
    qreal progress() const;
    PersonMerger *merger() const;
    void setMerger(PersonMerger *merger);

    /**
     * Searches the model again; the rows are replaced when the search ends. The search runs in
     * slices of a few milliseconds, and starts again when persons come or go meanwhile, or when
     * refresh() is called again. Nothing without a model.
     */
    Q_INVOKABLE void refresh();
    /** The value of @p roleName ("names", "count", ...) at @p row, for QML code outside a delegate. */
    Q_INVOKABLE QVariant get(int row, const QString &roleName) const;
    /**
     * Why the person @p personUri looks like others, translated ("same name"), from the last
     * search; empty when it is in no group.
     */
    Q_INVOKABLE QStringList reasonsForPerson(const QString &personUri) const;
    /** Merges the group at @p row into one person; returns its URI, a null string on failure. */
    Q_INVOKABLE QString merge(int row);
    /** Records that the matched persons of the group at @p row are different people. */
    Q_INVOKABLE bool keepApart(int row);

Q_SIGNALS:
    void modelChanged();
    void rulesChanged();
    void runningChanged();
    void progressChanged();
    void countChanged();
    void mergerChanged();

private:
    Q_DISABLE_COPY(DuplicatesModel)
    friend class DuplicatesModelPrivate;
    const std::unique_ptr<DuplicatesModelPrivate> d;
};

}

#endif
