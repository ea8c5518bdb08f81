#ifndef ORVEL_EXAMPLE_PEOPLEWINDOW_H
#define ORVEL_EXAMPLE_PEOPLEWINDOW_H

#include <QMainWindow>
#include <QModelIndex>

#include <memory>

class QAction;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;

namespace Orvel
{
class MergeDialog;
class PersonData;
class PersonDetailsView;
class PersonsModel;
class PersonsSortFilterProxyModel;
}

// The persons of every address book in a searchable list, sorted by name, with the details of
// the selected one beside it.
class PeopleWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit PeopleWindow(QWidget *parent = nullptr);
    ~PeopleWindow() override;

    Orvel::PersonsModel *personsModel() const;
    Orvel::PersonsSortFilterProxyModel *proxyModel() const;
    QListView *personsView() const;
    QLineEdit *filterEdit() const;
    Orvel::PersonDetailsView *detailsView() const;
    QAction *findDuplicatesAction() const;

    // The context menu of the person at @p index of the list, with the action plugins'
    // actions; the caller owns it.
    QMenu *createContextMenu(const QModelIndex &index);

    // Makes the first listed person whose name contains @p text current; false if none does.
    bool selectPerson(const QString &text);

public Q_SLOTS:
    // Opens the merge dialog over every person, not just the listed ones.
    Orvel::MergeDialog *findDuplicates();

private:
    void onCurrentChanged(const QModelIndex &current);
    void showContextMenu(const QPoint &position);
    void updateStatus();

    Orvel::PersonsModel *m_model;
    Orvel::PersonsSortFilterProxyModel *m_proxy;
    QLineEdit *m_filter;
    QListView *m_view;
    Orvel::PersonDetailsView *m_details;
    QLabel *m_status;
    QAction *m_findDuplicates;
    std::unique_ptr<Orvel::PersonData> m_person;
};

#endif
