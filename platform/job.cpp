/*
 * Keeps a job's state in a private object and leads both ways of ending, emitResult() and kill(),
 * through finish(), which updates the flags before it emits, so receivers see a finished job. For
 * kill, suspend and resume, the virtual hook decides, and the flags change only after it has
 * agreed.
 */
#include <Orvel/job.h>

#include <QPointer>

namespace Orvel
{

class JobPrivate
{
public:
    QString errorText;
    int error = Job::NoError;
    bool suspended = false;
    bool finished = false;
    bool reporting = false;
    bool killed = false;
    bool autoDelete = true;
};

Job::Job(QObject *parent)
    : QObject(parent)
    , d(new JobPrivate)
{
}

Job::~Job() = default;

bool Job::kill()
{
    if (d->finished || !doKill()) {
        return false;
    }
    // Set before finish() emits, so receivers of finished() already read this code.
    setError(KilledJobError);
    d->killed = true;
    finish(false);
    return true;
}

bool Job::suspend()
{
    if (d->finished || d->suspended || !doSuspend()) {
        return false;
    }
    d->suspended = true;
    return true;
}

bool Job::resume()
{
    if (d->finished || !d->suspended || !doResume()) {
        return false;
    }
    d->suspended = false;
    return true;
}

bool Job::isSuspended() const
{
    return d->suspended;
}

bool Job::isFinished() const
{
    return d->finished;
}

int Job::error() const
{
    return d->error;
}

QString Job::errorText() const
{
    return d->errorText;
}

QString Job::errorString() const
{
    return d->errorText;
}

bool Job::isAutoDelete() const
{
    return d->autoDelete;
}

void Job::setAutoDelete(bool autoDelete)
{
    d->autoDelete = autoDelete;
}

bool Job::doKill()
{
    return false;
}

bool Job::doSuspend()
{
    return false;
}

bool Job::doResume()
{
    return false;
}

void Job::setError(int errorCode)
{
    d->error = errorCode;
}

void Job::setErrorText(const QString &errorText)
{
    d->errorText = errorText;
}

void Job::emitResult()
{
    finish(true);
}

void Job::finish(bool withResult)
{
    // A receiver that ends the job again while it is being reported must not report twice.
    // A killed job has ended for good: work still under way must not report.
    if (d->reporting || (withResult && d->killed)) {
        return;
    }
    d->finished = true;
    d->suspended = false;
    d->reporting = true;

    // A receiver may delete the job; stop touching it then.
    const QPointer<Job> self(this);
    if (withResult) {
        Q_EMIT result(this);
        // The private data went with the job, so finished() is not emitted and no flag is reset.
        if (!self) {
            return;
        }
    }
    Q_EMIT finished(this);
    if (!self) {
        return;
    }
    // Cleared only after both signals, so that a later run of a kept job can report again.
    d->reporting = false;
    if (d->autoDelete) {
        // The job's own code may still be on the call stack, so deletion waits for the event loop.
        deleteLater();
    }
}

}
