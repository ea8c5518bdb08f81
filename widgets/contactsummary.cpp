/*
 * Stateless helpers that read a contact's source, texts and monitor from its URI or a property
 * value.
 */
#include "contactsummary_p.h"

#include <Orvel/basepersonsdatasource.h>
#include <Orvel/personpluginmanager.h>

#include <QUrl>

namespace Orvel
{

QString sourceOfContactUri(const QString &contactUri)
{
    const QUrl url(contactUri, QUrl::TolerantMode);
    const QString path = url.path();
    if (!url.host().isEmpty() && !path.isEmpty() && path != QLatin1String("/")) {
        return url.host();
    }
    return url.scheme();
}

QStringList distinctTexts(const QVariant &value)
{
    QStringList texts;
    // A lone string is wrapped here because toList() would give an empty list for it.
    const QVariantList list = value.userType() == QMetaType::QString ? QVariantList{value} : value.toList();
    for (const QVariant &element : list) {
        const QString text = element.toString();
        // Compares with case and keeps the first occurrence, so the order of the value is
        // preserved.
        if (!text.isEmpty() && !texts.contains(text)) {
            texts.append(text);
        }
    }
    return texts;
}

QSharedPointer<ContactMonitor> contactMonitorForUri(const QString &contactUri)
{
    BasePersonsDataSource *source = PersonPluginManager::dataSource(QUrl(contactUri, QUrl::TolerantMode).scheme());
    return source ? source->contactMonitor(contactUri) : QSharedPointer<ContactMonitor>();
}

}
