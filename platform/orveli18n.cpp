/*
 * Looks texts up in gettext catalogs and fills numbered placeholders. Lookups pass through
 * lookUp() or lookUpPlural(), which bind the "orvel5" domain to its folder before gettext first
 * searches it; other domains go to gettext as they are. On a miss i18nd() and i18ndc() give back
 * the source text, while i18ndLookup() gives a null string. fillPlaceholders() runs on the
 * translated text, so a translation may reorder the arguments.
 */
#include "orveli18n.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>
#include <libintl.h>

namespace
{
const char orvelDomain[] = "orvel5";

// The installed catalogs, found from where this library was loaded, so that a moved
// installation keeps its translations.
QByteArray installedLocaleFolder()
{
    Dl_info info;
    // The function's own address makes dladdr() name the binary that contains this code.
    if (dladdr(reinterpret_cast<void *>(&installedLocaleFolder), &info) == 0 || !info.dli_fname) {
        return QByteArrayLiteral(ORVEL_INSTALL_LOCALE_PATH);
    }
    const QString libraryFolder = QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath();
    return QFile::encodeName(QDir::cleanPath(libraryFolder + QLatin1Char('/') + QLatin1String(ORVEL_LOCALE_PATH_FROM_LIBDIR)));
}

// The build tree's catalogs, when this library is the one built there (not an installed or
// otherwise copied one), as the build's programs find the plugins built beside them.
QByteArray buildTreeLocaleFolder()
{
#if defined(ORVEL_BUILD_LIB_DIR) && defined(ORVEL_BUILD_LOCALE_DIR)
    Dl_info info;
    if (dladdr(reinterpret_cast<void *>(&buildTreeLocaleFolder), &info) == 0 || !info.dli_fname) {
        return QByteArray();
    }
    // Canonical paths let symbolic links to the same folder match. A missing folder gives an empty
    // path, so the check for empty keeps two missing folders from comparing equal.
    const QString here = QFileInfo(QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath()).canonicalFilePath();
    const QFileInfo catalogs(QStringLiteral(ORVEL_BUILD_LOCALE_DIR));
    if (!here.isEmpty() && here == QFileInfo(QStringLiteral(ORVEL_BUILD_LIB_DIR)).canonicalFilePath() && catalogs.isDir()) {
        return QFile::encodeName(catalogs.absoluteFilePath());
    }
#endif
    return QByteArray();
}

// Binding is process-wide state of gettext; do it once, before the first lookup.
void bindOrvelDomain()
{
    // The static's initializer runs once, even with several threads calling, so a later change of
    // ORVEL_LOCALE_DIR has no effect.
    static const bool bound = [] {
        QByteArray folder = qgetenv("ORVEL_LOCALE_DIR");
        if (folder.isEmpty()) {
            folder = buildTreeLocaleFolder();
        }
        if (folder.isEmpty()) {
            folder = installedLocaleFolder();
        }
        bindtextdomain(orvelDomain, folder.constData());
        // Without this gettext would convert to the locale's charset, and the callers' fromUtf8()
        // would garble non-ASCII text.
        bind_textdomain_codeset(orvelDomain, "UTF-8");
        return true;
    }();
    Q_UNUSED(bound)
}

const char *lookUp(const char *domain, const char *msgid)
{
    if (qstrcmp(domain, orvelDomain) == 0) {
        bindOrvelDomain();
    }
    return dgettext(domain, msgid);
}

const char *lookUpPlural(const char *domain, const char *msgid, unsigned long n)
{
    if (qstrcmp(domain, orvelDomain) == 0) {
        bindOrvelDomain();
    }
    return dngettext(domain, msgid, msgid, n);
}

bool isAsciiDigit(QChar c)
{
    // QChar::isDigit() would also accept digits of other scripts.
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}
}

namespace Orvel
{

QString i18nd(const char *domain, const char *text)
{
    // gettext answers the empty msgid with the catalog header.
    if (!text || !*text) {
        return QString();
    }
    return QString::fromUtf8(lookUp(domain, text));
}

QString i18ndc(const char *domain, const char *context, const char *text)
{
    if (!text || !*text) {
        return QString();
    }
    if (!context || !*context) {
        return i18nd(domain, text);
    }
    // Catalogs store an entry with a context under msgctxt, the byte 4, then msgid.
    const QByteArray key = QByteArray(context) + '\004' + text;
    const char *translated = lookUp(domain, key.constData());
    // A miss hands back the whole key, so the plain text is returned to keep the context out of
    // what users see.
    if (translated == key.constData() || qstrcmp(translated, key.constData()) == 0) {
        return QString::fromUtf8(text);
    }
    return QString::fromUtf8(translated);
}

QString i18ndLookup(const char *domain, const char *context, const char *text, int n)
{
    if (!text || !*text) {
        return QString();
    }
    // Declared outside the branch because msgid points into its buffer until the final comparison.
    QByteArray key;
    const char *msgid = text;
    if (context && *context) {
        key = QByteArray(context) + '\004' + text;
        msgid = key.constData();
    }
    const char *translated = n < 0 ? lookUp(domain, msgid) : lookUpPlural(domain, msgid, static_cast<unsigned long>(n));
    // Without an entry gettext hands the msgid back (the same pointer, or an equal text).
    if (!translated || translated == msgid || qstrcmp(translated, msgid) == 0) {
        return QString();
    }
    return QString::fromUtf8(translated);
}

namespace I18nDetail
{

QString fillPlaceholders(const QString &text, const QStringList &arguments)
{
    if (arguments.isEmpty()) {
        return text;
    }
    QString result;
    result.reserve(text.size());
    const int size = text.size();
    for (int i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('%') && i + 1 < size && isAsciiDigit(text.at(i + 1)) && text.at(i + 1) != QLatin1Char('0')) {
            int number = text.at(i + 1).digitValue();
            int end = i + 2;
            if (end < size && isAsciiDigit(text.at(end))) {
                const int twoDigits = number * 10 + text.at(end).digitValue();
                // With 3 arguments "%12" is argument 1 followed by "2"; with 12 or more it is
                // argument 12.
                if (twoDigits <= arguments.size()) {
                    number = twoDigits;
                    ++end;
                }
            }
            // A number beyond the arguments stays as written: "%5" with two arguments is copied
            // through.
            if (number <= arguments.size()) {
                result += arguments.at(number - 1);
                // The loop's own increment then moves to the first character after the
                // placeholder.
                i = end - 1;
                continue;
            }
        }
        result += c;
    }
    return result;
}

}

}
