#ifndef ORVEL_SENDEMAILACTION_H
#define ORVEL_SENDEMAILACTION_H

#include <Orvel/abstractpersonaction.h>

#include <QUrl>
#include <QVariantList>

// Offers "Send e-mail to <address>" for every address of a person; triggering one hands a
// mailto: URL to the desktop through QDesktopServices.
class SendEmailPersonAction : public Orvel::AbstractPersonAction
{
    Q_OBJECT
public:
    SendEmailPersonAction(QObject *parent, const QVariantList &args);
    ~SendEmailPersonAction() override;

    QList<QAction *> createActions(const Orvel::PersonData &data, QObject *parent) override;

    // The mailto: URL for @p address, or an empty URL when it is not a plain address.
    static QUrl mailtoUrl(const QString &address);
};

#endif
