#ifndef ORVEL_PERSONDETAILSDIALOG_H
#define ORVEL_PERSONDETAILSDIALOG_H

#include <Orvel/orvelwidgets_export.h>

#include <QDialog>

#include <memory>

namespace Orvel
{
class PersonData;
class PersonDetailsDialogPrivate;

/**
 * A PersonDetailsView in a dialog with an OK button.
 */
class ORVELWIDGETS_EXPORT PersonDetailsDialog : public QDialog
{
    Q_OBJECT
public:
    /** A dialog with window flags @p f that shows no person until setPerson() is called. */
    explicit PersonDetailsDialog(QWidget *parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags());
    ~PersonDetailsDialog() override;

    /** Shows @p person; the window title is the person's name at the time of the call. */
    void setPerson(PersonData *person);

private:
    Q_DISABLE_COPY(PersonDetailsDialog)
    const std::unique_ptr<PersonDetailsDialogPrivate> d;
};

}

#endif
