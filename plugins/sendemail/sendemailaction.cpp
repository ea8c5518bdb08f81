#include "sendemailaction.h"

#include <Orvel/actions.h>
#include "orveli18n.h"
#include <Orvel/persondata.h>

#include <QAction>
#include <QDesktopServices>
#include <QIcon>

SendEmailPersonAction::SendEmailPersonAction(QObject *parent, const QVariantList &args)
    : Orvel::AbstractPersonAction(parent)
{
    Q_UNUSED(args)
}

SendEmailPersonAction::~SendEmailPersonAction() = default;

namespace
{
// Addresses come from the contact sources' files: a "?" or "&" would add headers such as bcc=
// or body= to the mail, and blanks or control characters have no place in one.
bool breaksMailtoUrl(QChar c)
{
    static const QString delimiters = QStringLiteral("?&#%<>,;:");
    return c.isSpace() || c.category() == QChar::Other_Control || delimiters.contains(c);
}

// Invisible format characters (soft hyphen, zero-width space) and bidirectional controls
// (right-to-left override, isolates) let a card show one address in the menu and mail another.
bool spoofsDisplayedText(QChar c)
{
    switch (c.direction()) {
    case QChar::DirLRE:
    case QChar::DirRLE:
    case QChar::DirLRO:
    case QChar::DirRLO:
    case QChar::DirPDF:
    case QChar::DirLRI:
    case QChar::DirRLI:
    case QChar::DirFSI:
    case QChar::DirPDI:
        return true;
    default:
        return c.category() == QChar::Other_Format;
    }
}
}

QUrl SendEmailPersonAction::mailtoUrl(const QString &address)
{
    const QString trimmed = address.trimmed();
    const int at = trimmed.indexOf(QLatin1Char('@'));
    if (at <= 0 || at == trimmed.size() - 1) {
        return QUrl();
    }
    for (const QChar c : trimmed) {
        if (breaksMailtoUrl(c) || spoofsDisplayedText(c)) {
            return QUrl();
        }
    }
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(trimmed, QUrl::DecodedMode);
    return url;
}

QList<QAction *> SendEmailPersonAction::createActions(const Orvel::PersonData &data, QObject *parent)
{
    QStringList addresses = data.allEmails();
    if (addresses.isEmpty() && !data.email().isEmpty()) {
        addresses.append(data.email());
    }

    QList<QAction *> actions;
    for (const QString &address : qAsConst(addresses)) {
        const QUrl url = mailtoUrl(address);
        if (url.isEmpty()) {
            continue;
        }
        auto *action = new QAction(QIcon::fromTheme(QStringLiteral("mail-message-new")),
                                   Orvel::i18nc("@action:inmenu", "Send e-mail to %1", url.path()), parent);
        action->setToolTip(url.toString());
        action->setProperty("actionType", Orvel::SendEmailAction);
        connect(action, &QAction::triggered, action, [url]() {
            QDesktopServices::openUrl(url);
        });
        actions.append(action);
    }
    return actions;
}
