#ifndef DECLARATIVEPERSONDATA_H
#define DECLARATIVEPERSONDATA_H

#include <Orvel/persondata.h>

#include <QObject>
#include <QString>

#include <memory>

class DeclarativePersonDataPrivate;

/**
 * QML's "PersonData": set personUri, read person and an avatar URI for the
 * "orvel-avatar" image provider.
 *
 * Every change of personUri replaces the person object; a person read earlier is deleted then.
 * photoImageProviderUri is built anew on each read and announced as changed whenever the
 * person or its data changes, so that an Image bound to it reloads.
 */
class DeclarativePersonData : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString personUri READ personUri WRITE setPersonUri NOTIFY personChanged)
    Q_PROPERTY(Orvel::PersonData *person READ person NOTIFY personChanged)
    Q_PROPERTY(QString photoImageProviderUri READ photoImageProviderUri NOTIFY photoImageProviderUriChanged)
public:
    explicit DeclarativePersonData(QObject *parent = nullptr);
    ~DeclarativePersonData() override;

    QString personUri() const;
    void setPersonUri(const QString &uri);

    /** The person for personUri, owned by this object; null while personUri is empty. */
    Orvel::PersonData *person() const;

    /** "image://orvel-avatar/<Base64 of the person URI>#<random number>". */
    QString photoImageProviderUri() const;

Q_SIGNALS:
    void personChanged();
    void photoImageProviderUriChanged();

private:
    Q_DISABLE_COPY(DeclarativePersonData)
    const std::unique_ptr<DeclarativePersonDataPrivate> d;
};

#endif
