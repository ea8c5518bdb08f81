/*
 * Defines the constructor and destructor of the editable contact base, both defaulted.
 */
#include <Orvel/abstracteditablecontact.h>

namespace Orvel
{

AbstractEditableContact::AbstractEditableContact() = default;

AbstractEditableContact::~AbstractEditableContact() = default;

}
