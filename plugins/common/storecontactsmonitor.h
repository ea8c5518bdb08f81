#ifndef ORVEL_STORECONTACTSMONITOR_H
#define ORVEL_STORECONTACTSMONITOR_H

// Internal to the plugins: the contact monitor the file-backed sources hand out, over the
// store that reads their files. A source makes one per createAllContactsMonitor() and says
// how its first fetch ends: finishWithLoad() for a store that loads in the background,
// finishLater() for one that has already read.

#include <Orvel/allcontactsmonitor.h>

#include <QMetaObject>
#include <QPointer>

// Store: a QObject with contacts() and the signals contactAdded(), contactChanged() and
// contactRemoved(); followReadErrors() wants readErrors() and readErrorsChanged(),
// finishWithLoad() wants isLoaded(), startLoading() and loadFinished(bool).
template<typename Store>
class StoreContactsMonitor : public Orvel::AllContactsMonitor
{
public:
    explicit StoreContactsMonitor(Store *store)
        : m_store(store)
    {
        connect(store, &Store::contactAdded, this, &AllContactsMonitor::contactAdded);
        connect(store, &Store::contactChanged, this, &AllContactsMonitor::contactChanged);
        connect(store, &Store::contactRemoved, this, &AllContactsMonitor::contactRemoved);
    }

    QMap<QString, Orvel::AbstractContact::Ptr> contacts() override
    {
        return m_store ? m_store->contacts() : QMap<QString, Orvel::AbstractContact::Ptr>();
    }

    /** Takes the store's read errors, now and whenever they change. */
    void followReadErrors()
    {
        connect(m_store, &Store::readErrorsChanged, this, &StoreContactsMonitor::updateReadErrors);
        updateReadErrors();
    }

    /**
     * Reports the end of the first fetch with the store's load: with @p successWhenLoaded
     * when the store has loaded already, else once the load it starts here has finished.
     */
    void finishWithLoad(bool successWhenLoaded)
    {
        if (m_store->isLoaded()) {
            finishLater(successWhenLoaded);
        } else {
            connect(m_store, &Store::loadFinished, this, &StoreContactsMonitor::emitInitialFetchComplete);
            m_store->startLoading();
        }
    }

    /** Reports the end of the first fetch from the event loop, after the creator has had the chance to connect. */
    void finishLater(bool success)
    {
        QMetaObject::invokeMethod(
            this,
            [this, success]() {
                emitInitialFetchComplete(success);
            },
            Qt::QueuedConnection);
    }

private:
    void updateReadErrors()
    {
        setReadErrors(m_store ? m_store->readErrors() : QMap<QString, QString>());
    }

    // The source (and its store) may go before the last monitor does.
    QPointer<Store> m_store;
};

#endif
