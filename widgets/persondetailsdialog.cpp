/*
 * Stacks a PersonDetailsView above an OK button that accepts the dialog. setPerson() hands the
 * person to that view, which follows its changes by itself.
 */
#include <Orvel/persondetailsdialog.h>

#include <Orvel/persondata.h>
#include <Orvel/persondetailsview.h>

#include <QDialogButtonBox>
#include <QVBoxLayout>

namespace Orvel
{
class PersonDetailsDialogPrivate
{
public:
    // A child of the dialog, which deletes it.
    PersonDetailsView *view = nullptr;
};

PersonDetailsDialog::PersonDetailsDialog(QWidget *parent, Qt::WindowFlags f)
    : QDialog(parent, f)
    , d(std::make_unique<PersonDetailsDialogPrivate>())
{
    auto *layout = new QVBoxLayout(this);
    d->view = new PersonDetailsView(this);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(d->view);
    layout->addWidget(buttons);
}

PersonDetailsDialog::~PersonDetailsDialog() = default;

void PersonDetailsDialog::setPerson(PersonData *person)
{
    d->view->setPerson(person);
    // A null person clears the title.
    setWindowTitle(person ? person->name() : QString());
}

}
