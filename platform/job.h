#ifndef ORVEL_JOB_H
#define ORVEL_JOB_H

#include <Orvel/orvelplatform_export.h>

#include <QObject>
#include <QString>

#include <memory>

namespace Orvel
{
class JobPrivate;

/**
 * Base of asynchronous jobs.
 *
 * A subclass implements start(), which queues the work and returns; when the work is done the
 * subclass calls emitResult(), once per run. A job that does not delete itself may be started
 * again; each run reports on its own. By default a finished job deletes itself on a later pass
 * of the event loop (see setAutoDelete()).
 *
 * kill() stops a job whose doKill() succeeds: it then finishes with the error KilledJobError and
 * emits finished() only, not result(), and reports nothing after that.
 */
class ORVELPLATFORM_EXPORT Job : public QObject
{
    Q_OBJECT
public:
    /** The error codes of the base; subclasses number theirs from UserDefinedError on. */
    enum {
        NoError = 0,        ///< the job succeeded, or has not finished
        KilledJobError = 1, ///< the job was stopped by kill()
        UserDefinedError = 100, ///< first error code free for subclasses
    };

    /** A job that has not run yet, with no error, deleting itself once finished. */
    explicit Job(QObject *parent = nullptr);
    ~Job() override;

    /** Queues the work and returns. */
    virtual void start() = 0;

    // The virtuals are declared in this order on purpose: it is the order of the vtable.
protected:
    /** Stops the work; return true if it was stopped. The base cannot stop a job. */
    virtual bool doKill();
    /** The base cannot suspend a job. */
    virtual bool doSuspend();
    /** The base cannot resume a job. */
    virtual bool doResume();

public:
    /** Stops the job if doKill() succeeds; false for a job that has finished or cannot stop. */
    bool kill();
    /** Pauses the job if doSuspend() succeeds. */
    bool suspend();
    /** Lets a paused job go on if doResume() succeeds. */
    bool resume();
    /** True between a successful suspend() and the next successful resume(). */
    bool isSuspended() const;
    /** True once result() or, after kill(), finished() has been emitted. */
    bool isFinished() const;

    /** NoError, KilledJobError or a code the subclass set. */
    int error() const;
    /** The text of the error, set by the subclass; empty by default. */
    QString errorText() const;
    /** A text for users about the error; the base gives errorText(). */
    virtual QString errorString() const;

    /** See setAutoDelete(). */
    bool isAutoDelete() const;
    /** Whether the job deletes itself after it has finished; on by default. */
    void setAutoDelete(bool autoDelete);

Q_SIGNALS:
    /** The job is done (with or without an error); emitted by emitResult(). */
    void result(Orvel::Job *job);
    /** Emitted after result(), and also when the job was killed. */
    void finished(Orvel::Job *job);

protected:
    /** Sets the code error() answers; call it before emitResult(). */
    void setError(int errorCode);
    /** Sets the text errorText() answers; call it before emitResult(). */
    void setErrorText(const QString &errorText);

    /**
     * Ends the current run: emits result(this), then finished(this), before it returns;
     * receivers may still use the job. A call made by a receiver while the run is being
     * reported does nothing.
     */
    void emitResult();

private:
    void finish(bool withResult);

    Q_DISABLE_COPY(Job)
    const std::unique_ptr<JobPrivate> d;
};

}

#endif
