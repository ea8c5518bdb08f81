#ifndef ORVEL_GETTEXTTRANSLATOR_H
#define ORVEL_GETTEXTTRANSLATOR_H

#include <QTranslator>

namespace Orvel
{

/**
 * Answers tr() and qsTr() from the gettext catalogs of the domain "orvel5", found as the
 * libraries' own texts are (orveli18n.h), so that an application and the libraries speak one
 * language from one catalog.
 *
 * An entry's msgctxt is the Qt context (the class, or the QML file's base name), followed by
 * "|" and the disambiguation when there is one; its msgid is the source text. A lookup with a
 * count (tr(text, nullptr, n)) takes the entry's plural form for n, the source text being both
 * msgid and msgid_plural; Qt fills "%n" afterwards. A text without an entry is left to the
 * next translator, and in the end to the source text.
 *
 * Built into the applications of this project (not part of the libraries' API).
 */
class GettextTranslator : public QTranslator
{
public:
    explicit GettextTranslator(QObject *parent = nullptr);

    QString translate(const char *context, const char *sourceText, const char *disambiguation = nullptr, int n = -1) const override;
    // Never empty: the catalog is read on demand, and installing an empty translator would
    // not tell the windows to retranslate.
    bool isEmpty() const override;
};

}

#endif
