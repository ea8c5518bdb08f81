#ifndef ORVEL_ABSTRACTEDITABLECONTACT_H
#define ORVEL_ABSTRACTEDITABLECONTACT_H

#include <Orvel/abstractcontact.h>

namespace Orvel
{

/**
 * A contact whose properties can be written back to its source.
 *
 * Writing notifies nobody by itself: the source reports the change through its monitors.
 */
class ORVELBACKEND_EXPORT AbstractEditableContact : public AbstractContact
{
public:
    AbstractEditableContact();
    ~AbstractEditableContact() override;

    QVariant customProperty(const QString &key) const override = 0;

    /** Writes @p value under @p key; true when the source accepted the change. */
    virtual bool setCustomProperty(const QString &key, const QVariant &value) = 0;
};

}

#endif
