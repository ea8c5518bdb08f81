#ifndef ORVEL_BASEPERSONSDATASOURCEV2_H
#define ORVEL_BASEPERSONSDATASOURCEV2_H

#include <Orvel/basepersonsdatasource.h>

#include <QVariantMap>

#include <memory>

namespace Orvel
{
class BasePersonsDataSourceV2Private;

/**
 * A data source that can also create and delete contacts.
 *
 * Created and deleted contacts reach the models only through the source's all-contacts
 * monitor (contactAdded(), contactRemoved()).
 */
class ORVELBACKEND_EXPORT BasePersonsDataSourceV2 : public BasePersonsDataSource
{
    Q_OBJECT
public:
    /** The form the plugin factory calls; @p args is not used. */
    BasePersonsDataSourceV2(QObject *parent, const QVariantList &args = QVariantList());
    ~BasePersonsDataSourceV2() override;

    /** Creates a contact from @p properties (keys as in AbstractContact); true if this source did. */
    virtual bool addContact(const QVariantMap &properties) = 0;

    /** Deletes the contact @p uri; true if this source did. A source not concerned returns false. */
    virtual bool deleteContact(const QString &uri) = 0;

private:
    Q_DISABLE_COPY(BasePersonsDataSourceV2)
    const std::unique_ptr<BasePersonsDataSourceV2Private> d;
};

}

#endif
