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

protected:
    /** The base class's filter, then the requiredProperties test on the row's contact. */
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    Q_DISABLE_COPY(PersonsSortFilterProxyModel)
    const std::unique_ptr<PersonsSortFilterProxyModelPrivate> d;
};

}

#endif
