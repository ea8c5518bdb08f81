#ifndef ORVEL_TOOL_WRITEWAIT_H
#define ORVEL_TOOL_WRITEWAIT_H

#include <QEventLoop>
#include <QObject>
#include <QString>

// The answer to one write of a data source that says later whether its writes took (a CardDAV
// server's): its writeFinished(uri, success, error) and conflict(uri, key) signals, found by
// signature, so that the command links no source's code. Sources without them answer at once.
class WriteWait : public QObject
{
    Q_OBJECT
public:
    /** Waits for the answer for @p uri, or for the first answer when @p uri is empty. */
    WriteWait(QObject *source, const QString &uri);

    /** Whether the source answers its writes later, through its signals. */
    bool answersLater() const;

    /** Runs the event loop until the source answers, for at most @p ms; false when it did not. */
    bool wait(int ms);

    QString uri() const;
    bool succeeded() const;
    QString error() const;
    /** The property a conflict was met on; empty without a conflict. */
    QString conflictKey() const;
    bool hadConflict() const;

private Q_SLOTS:
    void onWriteFinished(const QString &uri, bool success, const QString &error);
    void onConflict(const QString &uri, const QString &key);

private:
    bool concerns(const QString &uri) const;

    QEventLoop m_loop;
    const QString m_expected;
    QString m_uri;
    QString m_error;
    QString m_conflictKey;
    bool m_answersLater = false;
    bool m_answered = false;
    bool m_success = false;
    bool m_conflict = false;
};

#endif
