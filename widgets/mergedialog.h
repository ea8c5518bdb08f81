#ifndef ORVEL_MERGEDIALOG_H
#define ORVEL_MERGEDIALOG_H

#include <Orvel/orvelwidgets_export.h>

#include <Orvel/duplicatesfinder.h>

#include <QDialog>

#include <memory>

namespace Orvel
{
class Job;
class PersonsModel;
class MergeDialogPrivate;

/**
 * A dialog in which a user reviews likely duplicates among the persons of a PersonsModel and
 * merges the ones they accept.
 *
 * Once given a model, the dialog searches it for duplicates and shows one checkable row per
 * group. Ok merges the checked groups and closes the dialog as accepted when every merge is
 * done; Cancel closes it as rejected. While it searches and lists the groups it says so
 * ("Searching…", then how far the listing has come) and Ok is off; both run in short slices,
 * so the application keeps painting and answering however large the model.
 */
class ORVELWIDGETS_EXPORT MergeDialog : public QDialog
{
    Q_OBJECT
public:
    /** An empty dialog; setPersonsModel() starts the search. */
    explicit MergeDialog(QWidget *parent = nullptr);
    ~MergeDialog() override;

    /**
     * Sets the model to review, which the dialog does not own, and searches it. A model that
     * is still empty is searched when it reports that it has loaded. A dialog searches once.
     */
    void setPersonsModel(PersonsModel *model);

    /**
     * The rules of the search (DuplicatesFinder::setRules()); DuplicatesFinder::ExactName
     * unless set. Set them before setPersonsModel(): the search uses the rules of its launch.
     */
    void setRules(DuplicatesFinder::Rules rules);
    /** The rules of the search. */
    DuplicatesFinder::Rules rules() const;

    /**
     * Offers a "Not the Same Person" button beside Ok and Cancel. It records that the persons
     * of the selected group are different people (PersonManager::keepApart()), so that no
     * later search suggests them together, and takes the group off the list. Off by default.
     */
    void setKeepApartOffered(bool offered);
    /** Whether the "Not the Same Person" button is offered. */
    bool isKeepApartOffered() const;

    /**
     * Shows the groups for review in a tree instead of the list of the plain look. Off by
     * default.
     *
     * Each group is a checkable row that reads its first person's name, how many persons it
     * holds ("3 persons") and the reasons of the match ("same name, same e-mail"); its child
     * rows, one per person, list the person's name, e-mail addresses, sources and why the
     * person was found. Every person of a group is listed, however many. The tree is operated
     * from the keyboard: Up and Down move, Right or + expands a group, Space checks it, Enter
     * merges the checked groups, and with setKeepApartOffered() the "Not the Same Person"
     * button applies to the group of the current row.
     *
     * The source of a contact is the address book it comes from, read from its URI: the
     * authority of a URI with a path ("vcard://personal/alice.vcf" comes from "personal"), the
     * scheme otherwise ("fake://00001" comes from "fake").
     *
     * Every row, in either look, answers Qt::AccessibleTextRole ("Alice Smith, 2 persons,
     * same name") and Qt::AccessibleDescriptionRole for screen readers. A person's row of the
     * tree reads as what it shows ("Alice Smith, alice@example.org, from personal, same
     * name"), leaving out what it leaves blank.
     */
    void setDetailedGroups(bool detailed);
    /** Whether the groups are shown in the review tree; see setDetailedGroups(). */
    bool detailedGroups() const;

private Q_SLOTS:
    void searchForDuplicates();
    void searchForDuplicatesFinished(Job *job);
    void onMergeButtonClicked();

private:
    Q_DISABLE_COPY(MergeDialog)
    const std::unique_ptr<MergeDialogPrivate> d;
};

}

#endif
