/*
 * Drives Orvel::Job through a small controllable subclass and checks its signals, state and
 * deletion when a run ends, is killed or is suspended. TestJob ends a run through a queued call
 * after start(), for which a test must spin the event loop, or directly through finishNow(), whose
 * effects can be checked on the next line. Jobs delete themselves by default after finishing, so a
 * test that goes on using one turns that off or watches it through a QPointer.
 */
#include <Orvel/job.h>

#include <QCoreApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using Orvel::Job;

namespace
{
// Finishes on the next pass of the event loop, or at once through finishNow().
class TestJob : public Job
{
    Q_OBJECT
public:
    // The common answer of doKill(), doSuspend() and doResume(), so one flag makes the job agree
    // to or refuse all three requests.
    bool canStop = false;
    int answer = 0;

    void start() override
    {
        // The queued call lets start() return before the work begins. A test can still attach
        // spies after start(), as autoDelete() does, but the run can't end until events are
        // processed.
        QMetaObject::invokeMethod(this, &TestJob::work, Qt::QueuedConnection);
    }

    void finishNow(int error = NoError)
    {
        // The answer and the error must be in place before emitResult(), because receivers read
        // them inside that call.
        answer = 42;
        setError(error);
        if (error != NoError) {
            setErrorText(QStringLiteral("it went wrong"));
        }
        // A receiver may delete the job during this call, as in receiverDeletesJob(), so no member
        // may be touched after it.
        emitResult();
    }

protected:
    bool doKill() override
    {
        return canStop;
    }
    bool doSuspend() override
    {
        return canStop;
    }
    bool doResume() override
    {
        return canStop;
    }

private:
    void work()
    {
        finishNow();
    }
};

// Overrides none of the kill, suspend and resume hooks, so suspendAndResume() can see what the
// base class answers by default.
class PlainJob : public Job
{
    Q_OBJECT
public:
    void start() override
    {
    }
};

void deleteLaterNow()
{
    // deleteLater() just posts an event. This delivers the pending ones for all objects at once
    // (null means every receiver), without a return to the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
}

class JobTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
    }

    // start() only queues; the run ends with result then finished, once each, with the job.
    void signalsOncePerRun()
    {
        auto job = new TestJob;
        // The same job runs three times below, so it must not delete itself after the first.
        job->setAutoDelete(false);
        QSignalSpy resultSpy(job, &Job::result);
        QSignalSpy finishedSpy(job, &Job::finished);
        QVERIFY(resultSpy.isValid());
        QVERIFY(finishedSpy.isValid());
        QStringList order;
        connect(job, &Job::result, this, [&order] { order.append(QStringLiteral("result")); });
        connect(job, &Job::finished, this, [&order] { order.append(QStringLiteral("finished")); });

        job->start();
        QCOMPARE(resultSpy.count(), 0);
        QVERIFY(!job->isFinished());
        QVERIFY(finishedSpy.wait());

        QCOMPARE(order, QStringList({QStringLiteral("result"), QStringLiteral("finished")}));
        QCOMPARE(resultSpy.at(0).at(0).value<Job *>(), job);
        QCOMPARE(finishedSpy.at(0).at(0).value<Job *>(), job);
        QVERIFY(job->isFinished());
        QCOMPARE(job->error(), int(Job::NoError));

        // A second run reports on its own, once.
        job->start();
        QVERIFY(finishedSpy.wait());
        QCOMPARE(resultSpy.count(), 2);
        QCOMPARE(finishedSpy.count(), 2);

        // Ending the run again from inside its own report is ignored.
        connect(job, &Job::result, job, [job] { job->finishNow(); });
        // The counts may go from 2 to 3 and no further. If the nested finishNow() reported too, it
        // would call the receiver again without end.
        job->finishNow();
        QCOMPARE(resultSpy.count(), 3);
        QCOMPARE(finishedSpy.count(), 3);
        delete job;
    }

    // Receivers run inside emitResult() and may still read the job.
    void receiversReadTheJob_data()
    {
        QTest::addColumn<int>("error");
        QTest::newRow("success") << int(Job::NoError);
        QTest::newRow("error") << int(Job::UserDefinedError);
    }

    void receiversReadTheJob()
    {
        QFETCH(int, error);
        // The pointer turns null when the job is destroyed, so the checks at the end can ask about
        // it without touching freed memory.
        QPointer<TestJob> job(new TestJob);
        QList<int> seen;
        connect(job, &Job::result, this, [&seen](Job *finishedJob) {
            auto testJob = static_cast<TestJob *>(finishedJob);
            // isFinished() is already true while receivers run, and it enters the int list as 1.
            seen << testJob->answer << testJob->error() << testJob->isFinished();
            QCOMPARE(testJob->errorString(), testJob->errorText());
        });
        // String-based connections must find the signals as declared.
        QSignalSpy byName(job, SIGNAL(finished(Orvel::Job *)));
        QVERIFY(byName.isValid());

        job->finishNow(error);
        QCOMPARE(seen, QList<int>({42, error, 1}));
        QCOMPARE(byName.count(), 1);
        // The job outlives emitResult(); its deletion is deferred until deleteLaterNow() delivers
        // the event.
        QVERIFY(job);
        QCOMPARE(job->errorText().isEmpty(), error == Job::NoError);
        deleteLaterNow();
        QVERIFY(!job);
    }

    void autoDelete_data()
    {
        QTest::addColumn<bool>("autoDelete");
        QTest::newRow("deletes itself") << true;
        QTest::newRow("kept") << false;
    }

    void autoDelete()
    {
        QFETCH(bool, autoDelete);
        QPointer<TestJob> job(new TestJob);
        QVERIFY(job->isAutoDelete());
        job->setAutoDelete(autoDelete);
        job->start();
        QSignalSpy finishedSpy(job, &Job::finished);
        QVERIFY(finishedSpy.wait());
        deleteLaterNow();
        QCOMPARE(job.isNull(), autoDelete);
        // Does nothing where the job has deleted itself, since the pointer is null by then, and
        // frees it in the "kept" row.
        delete job;
    }

    // A receiver that deletes the job ends the run there.
    void receiverDeletesJob()
    {
        auto job = new TestJob;
        QSignalSpy finishedSpy(job, &Job::finished);
        QVERIFY(finishedSpy.isValid());
        connect(job, &Job::result, this, [](Job *finishedJob) { delete finishedJob; });
        job->finishNow();
        // The job is gone once result has been delivered, so finished must not follow.
        QCOMPARE(finishedSpy.count(), 0);
    }

    void kill_data()
    {
        QTest::addColumn<bool>("canStop");
        QTest::newRow("stoppable") << true;
        QTest::newRow("not stoppable") << false;
    }

    void kill()
    {
        QFETCH(bool, canStop);
        auto job = new TestJob;
        job->canStop = canStop;
        job->setAutoDelete(false);
        QSignalSpy resultSpy(job, &Job::result);
        QSignalSpy finishedSpy(job, &Job::finished);
        QVERIFY(resultSpy.isValid());
        QVERIFY(finishedSpy.isValid());

        // A successful kill ends the job at once with KilledJobError and emits finished but not
        // result. A refused one leaves the job unfinished, without an error or a signal.
        QCOMPARE(job->kill(), canStop);
        QCOMPARE(job->isFinished(), canStop);
        QCOMPARE(job->error(), canStop ? int(Job::KilledJobError) : int(Job::NoError));
        QCOMPARE(finishedSpy.count(), canStop ? 1 : 0);
        QCOMPARE(resultSpy.count(), 0);

        // A finished job can no longer be killed, and a killed one reports no result.
        job->finishNow();
        QVERIFY(!job->kill());
        // For a killed job the finishNow() above is ignored, so result stays at 0 and finished at
        // 1. For the other job it is the first end, which brings both to 1.
        QCOMPARE(resultSpy.count(), canStop ? 0 : 1);
        QCOMPARE(finishedSpy.count(), 1);
        delete job;
    }

    void suspendAndResume()
    {
        PlainJob plain;
        QVERIFY(!plain.suspend());
        QVERIFY(!plain.isSuspended());

        TestJob job;
        job.canStop = true;
        // The job lives on the stack, so deleting itself would free memory that didn't come from
        // new.
        job.setAutoDelete(false);
        // Refused because the job isn't suspended, although canStop is true. The second suspend()
        // below fails in the same way, as the state is already reached.
        QVERIFY(!job.resume());
        QVERIFY(job.suspend());
        QVERIFY(job.isSuspended());
        QVERIFY(!job.suspend());
        QVERIFY(job.resume());
        QVERIFY(!job.isSuspended());
        QVERIFY(job.suspend());
        // Finishing clears the suspended state, so nothing is left to resume.
        job.finishNow();
        QVERIFY(!job.isSuspended());
        QVERIFY(!job.resume());
    }
};

QTEST_GUILESS_MAIN(JobTest)

#include "tst_job.moc"
