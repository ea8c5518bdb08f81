#ifndef ORVEL_PERSONDETAILSVIEW_H
#define ORVEL_PERSONDETAILSVIEW_H

#include <Orvel/orvelwidgets_export.h>

#include <QWidget>

#include <memory>

namespace Orvel
{
class PersonData;
class PersonDetailsViewPrivate;

/**
 * Shows one person: avatar, presence icon and name above a form of label and value rows.
 *
 * The rows come from the built-in field factories (name, e-mail addresses) and from the
 * AbstractFieldWidgetFactory plugins in "orvel/widgets". The view rebuilds itself whenever the
 * person's dataChanged() is emitted. It does not own the person.
 */
class ORVELWIDGETS_EXPORT PersonDetailsView : public QWidget
{
    Q_OBJECT
public:
    /** A view that shows no person until setPerson() is called. */
    explicit PersonDetailsView(QWidget *parent = nullptr);
    ~PersonDetailsView() override;

    /**
     * Shows the person for reading rather than as the plain form. Off by default.
     *
     * When on, the rows carry translated labels ("Name", "E-mail", "Phone") instead of property
     * keys, each e-mail address and phone number appears once, the presence icon appears only
     * when some contact of the person has a presence, long names and values wrap instead of
     * being cut off, and a view without a person reads "No person selected". Field plugins
     * add their rows after these as before.
     */
    void setHumanReadable(bool humanReadable);
    /** Whether the view shows the person for reading; see setHumanReadable(). */
    bool isHumanReadable() const;

public Q_SLOTS:
    /** Shows @p person, or nothing for a null person. */
    void setPerson(Orvel::PersonData *person);

private Q_SLOTS:
    void reload();

private:
    Q_DISABLE_COPY(PersonDetailsView)
    const std::unique_ptr<PersonDetailsViewPrivate> d;
};

}

#endif
