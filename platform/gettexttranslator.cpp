/*
 * Turns each Qt lookup into one gettext lookup: context "Dialog" with disambiguation "verb"
 * becomes the msgctxt "Dialog|verb", and a negative n selects the lookup without plural forms.
 */
#include "gettexttranslator.h"

#include "orveli18n.h"

namespace Orvel
{

GettextTranslator::GettextTranslator(QObject *parent)
    : QTranslator(parent)
{
}

QString GettextTranslator::translate(const char *context, const char *sourceText, const char *disambiguation, int n) const
{
    QByteArray msgctxt(context);
    if (disambiguation && *disambiguation) {
        msgctxt += '|';
        msgctxt += disambiguation;
    }
    return i18ndLookup("orvel5", msgctxt.constData(), sourceText, n);
}

bool GettextTranslator::isEmpty() const
{
    return false;
}

}
