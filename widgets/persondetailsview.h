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
