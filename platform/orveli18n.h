#ifndef ORVEL_ORVELI18N_H
#define ORVEL_ORVELI18N_H

#include <Orvel/orvelplatform_export.h>

#include <QByteArray>
#include <QLatin1String>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <type_traits>

/**
 * Translation of user-visible texts through GNU gettext, in the domain "orvel5".
 *
 * The catalogs are looked up below the folder named by the environment variable
 * ORVEL_LOCALE_DIR; else, when this library is the one built in the build tree, below the build
 * tree's locale folder; else below the installed locale folder. A text without a translation
 * comes back unchanged. Placeholders %1, %2 ... are filled by number, all at once, so an
 * argument that itself contains "%2" is left alone.
 */
namespace Orvel
{

/** @p text translated in @p domain (UTF-8 in, UTF-8 out). */
ORVELPLATFORM_EXPORT QString i18nd(const char *domain, const char *text);
/** @p text translated in @p domain within @p context. */
ORVELPLATFORM_EXPORT QString i18ndc(const char *domain, const char *context, const char *text);

/**
 * The catalog's translation of @p text in @p domain, or a null string when it has none (the
 * caller chooses the fallback). @p context, when not empty, is the entry's msgctxt. With @p n
 * zero or more the entry's plural form for @p n is chosen, @p text standing for both the
 * singular and the plural msgid (as one source text with "%n" does).
 */
ORVELPLATFORM_EXPORT QString i18ndLookup(const char *domain, const char *context, const char *text, int n);

namespace I18nDetail
{
ORVELPLATFORM_EXPORT QString fillPlaceholders(const QString &text, const QStringList &arguments);

inline QString toArgument(const QString &value)
{
    return value;
}
inline QString toArgument(const char *value)
{
    return QString::fromUtf8(value);
}
inline QString toArgument(const QByteArray &value)
{
    return QString::fromUtf8(value);
}
inline QString toArgument(QLatin1String value)
{
    return QString(value);
}
inline QString toArgument(QStringView value)
{
    return value.toString();
}
inline QString toArgument(QChar value)
{
    return QString(value);
}
template<typename T>
std::enable_if_t<std::is_arithmetic_v<T>, QString> toArgument(T value)
{
    return QString::number(value);
}
}

/** @p text translated in the domain "orvel5", with @p args filling %1, %2 ... */
template<typename... A>
QString i18n(const char *text, const A &...args)
{
    return I18nDetail::fillPlaceholders(i18nd("orvel5", text), QStringList{I18nDetail::toArgument(args)...});
}

/** @p text translated in the domain "orvel5" within @p context, with @p args filling %1, %2 ... */
template<typename... A>
QString i18nc(const char *context, const char *text, const A &...args)
{
    return I18nDetail::fillPlaceholders(i18ndc("orvel5", context, text), QStringList{I18nDetail::toArgument(args)...});
}

}

#endif
