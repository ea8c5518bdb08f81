/*
 * Holds one person URI for QML together with the PersonData built from it, replacing that object
 * whenever the URI changes. Both a new URI and new data of the current person end in
 * photoImageProviderUriChanged.
 */
#include "declarativepersondata.h"

#include <Orvel/persondata.h>
#include "picture_p.h"

class DeclarativePersonDataPrivate
{
public:
    QString personUri;
    Orvel::PersonData *person = nullptr;
};

DeclarativePersonData::DeclarativePersonData(QObject *parent)
    : QObject(parent)
    , d(new DeclarativePersonDataPrivate)
{
    // Chained here, so setPersonUri() needs to emit only personChanged for both properties to be
    // read again.
    connect(this, &DeclarativePersonData::personChanged, this, &DeclarativePersonData::photoImageProviderUriChanged);
}

DeclarativePersonData::~DeclarativePersonData() = default;

QString DeclarativePersonData::personUri() const
{
    return d->personUri;
}

void DeclarativePersonData::setPersonUri(const QString &uri)
{
    if (uri == d->personUri) {
        return;
    }
    d->personUri = uri;

    // The old person goes before the signal is emitted, so a handler that calls person() gets the
    // new object or null.
    delete d->person;
    d->person = nullptr;
    if (!uri.isEmpty()) {
        d->person = new Orvel::PersonData(uri, this);
        connect(d->person, &Orvel::PersonData::dataChanged, this, &DeclarativePersonData::photoImageProviderUriChanged);
    }
    Q_EMIT personChanged();
}

Orvel::PersonData *DeclarativePersonData::person() const
{
    return d->person;
}

QString DeclarativePersonData::photoImageProviderUri() const
{
    return Orvel::avatarImageUri(d->personUri);
}
