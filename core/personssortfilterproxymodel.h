#ifndef ORVEL_PERSONSSORTFILTERPROXYMODEL_H
#define ORVEL_PERSONSSORTFILTERPROXYMODEL_H

#include <Orvel/orvelcore_export.h>

#include <QSortFilterProxyModel>
#include <QStringList>

#include <memory>

namespace Orvel
{
class PersonsSortFilterProxyModelPrivate;

/**
 * A sort/filter proxy for a PersonsModel that can hide persons lacking contact properties.
 *
 * With requiredProperties set, a row is shown only when its contact (PersonsModel's
 * PersonVCardRole) has a non-null value for at least one of the keys: the keys are
 * alternatives. The ordinary QSortFilterProxyModel filter applies first.
 */
class ORVELCORE_EXPORT PersonsSortFilterProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT
    /** The property keys of which a shown person must have at least one; empty shows all. */
    Q_PROPERTY(QStringList requiredProperties READ requiredProperties WRITE setRequiredProperties)
    /** What people type to find a person; see setSearchText(). */
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
public:
    /** A proxy without a source model and without required properties. */
    explicit PersonsSortFilterProxyModel(QObject *parent = nullptr);
    ~PersonsSortFilterProxyModel() override;

    /** Sorts through the base class; invokable so that QML can start sorting. */
    Q_INVOKABLE void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    /** The property keys of which a shown person must have at least one. */
    QStringList requiredProperties() const;
    /** Sets the keys and filters again, also when they did not change. */
    void setRequiredProperties(const QStringList &requiredProperties);

    /** The search set with setSearchText(); empty by default. */
    QString searchText() const;
    /**
     * Keeps the persons that @p text finds, on top of the other filters: those whose name or
     * one of whose e-mail addresses contains it, compared without case and accents ("muller"
     * finds "Zoë Müller"), and, when @p text is a phone number, those with a number whose
     * digits contain its digits ("030 123" finds "+49 30 1234567"). A person found keeps all
     * its contact rows. An empty text (the default) keeps every person.
     */
    void setSearchText(const QString &text);

    /** Follows @p model's changes for the search and the sort. */
    void setSourceModel(QAbstractItemModel *model) override;

Q_SIGNALS:
    /** searchText() has changed. */
    void searchTextChanged(const QString &text);

protected:
    /**
     * The base class's filter, then the search of setSearchText(), then the
     * requiredProperties test on the row's contact.
     */
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
    /**
     * With the sortLocaleAware property set, names sort as the current locale's collation
     * orders them (QCollator, case-insensitive, digits by value), so that "Émile" and
     * "Łukasz" come before "Zoë"; otherwise as QSortFilterProxyModel sorts.
     */
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    Q_DISABLE_COPY(PersonsSortFilterProxyModel)
    const std::unique_ptr<PersonsSortFilterProxyModelPrivate> d;
};

}

#endif
