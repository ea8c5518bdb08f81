/*
 * Looks texts up in gettext catalogs and puts arguments into numbered placeholders. Both public
 * lookups pass through lookUp(), which makes sure the catalog folder of "orvel5" is bound before
 * that domain is queried; other domains are queried without binding. fillPlaceholders() does no
 * lookup itself, so it works on translated and untranslated text alike.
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
    if (dladdr(reinterpret_cast<void *>(&installedLocaleFolder), &info) == 0 || !info.dli_fname) {
        return QByteArrayLiteral(ORVEL_INSTALL_LOCALE_PATH);
    }
    const QString libraryFolder = QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath();
    return QFile::encodeName(QDir::cleanPath(libraryFolder + QLatin1Char('/') + QLatin1String(ORVEL_LOCALE_PATH_FROM_LIBDIR)));
}

// Binding is process-wide state of gettext; do it once, before the first lookup.
void bindOrvelDomain()
{
    // A function-local static is initialized once even when several threads arrive together.
    // Changing ORVEL_LOCALE_DIR after the first lookup therefore has no effect.
    static const bool bound = [] {
        QByteArray folder = qgetenv("ORVEL_LOCALE_DIR");
        if (folder.isEmpty()) {
            folder = installedLocaleFolder();
        }
        bindtextdomain(orvelDomain, folder.constData());
        // The callers decode with fromUtf8(); without this, gettext would convert to the charset
        // of the current locale.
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

bool isAsciiDigit(QChar c)
{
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
    // gettext catalogs store a context before its text with byte 4 between them, so "menu" and
    // "Open" become "menu\004Open".
    const QByteArray key = QByteArray(context) + '\004' + text;
    const char *translated = lookUp(domain, key.constData());
    // A miss returns the key, which would show the context to the user, so the bare text is
    // returned instead.
    if (translated == key.constData() || qstrcmp(translated, key.constData()) == 0) {
        return QString::fromUtf8(text);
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
                // Two digits count only if that many arguments exist: with 3 arguments "%12"
                // yields argument 1 followed by "2".
                const int twoDigits = number * 10 + text.at(end).digitValue();
                if (twoDigits <= arguments.size()) {
                    number = twoDigits;
                    ++end;
                }
            }
            if (number <= arguments.size()) {
                result += arguments.at(number - 1);
                i = end - 1;
                continue;
            }
        }
        // A placeholder without a matching argument also ends here and stays visible.
        result += c;
    }
    return result;
}

}

}
