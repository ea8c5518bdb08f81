#ifndef ORVELQTCOMPAT_P_H
#define ORVELQTCOMPAT_P_H

// The few places where Qt 5.15 and Qt 6 differ and no spelling suits both. Everything else is
// written in the API the two share (QStringView, qsizetype, Qt::SkipEmptyParts ...).

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QTextStream>
#include <QVariant>

namespace OrvelQt {

// The header of a string's shared data (Qt 5: QString::Data, Qt 6: QArrayData), without
// detaching it: what the allocation starts with.
inline const char *stringHeader(const QString &string)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return reinterpret_cast<const char *>(const_cast<QString &>(string).data_ptr().d_ptr());
#else
    return reinterpret_cast<const char *>(const_cast<QString &>(string).data_ptr());
#endif
}

// The flag of a type that may be moved in memory with memcpy (Qt 6 renamed it).
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
constexpr QMetaType::TypeFlag RelocatableType = QMetaType::RelocatableType;
#else
constexpr QMetaType::TypeFlag RelocatableType = QMetaType::MovableType;
#endif

// The type of a variant's value as a meta type id (Qt 6 deprecates QVariant::userType() for
// metaType().id(), and QVariant::type() is gone).
inline int typeId(const QVariant &value)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return value.metaType().id();
#else
    return value.userType();
#endif
}

// The meta type registered under <name>, a typedef's included (Qt 6 names a type by what the
// typedef stands for, QExplicitlySharedDataPointer<...>, and knows the typedef as an alias).
inline int typeIdOfName(const char *name)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return QMetaType::fromName(name).id();
#else
    return QMetaType::type(name);
#endif
}

// Whether QVariant equality converts between unrelated types, as Qt 5's does (true == "x",
// "a" == QStringList{"a"}); Qt 6's finds such values unequal (a number and its text still meet).
constexpr bool variantEqualityConverts = QT_VERSION < QT_VERSION_CHECK(6, 0, 0);

// Qt 5's QVariant::isNull(): also true for a variant holding a null string, byte array, date,
// time or date-time, which Qt 6's counts as set.
inline bool isNull(const QVariant &value)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    if (value.isNull()) {
        return true;
    }
    switch (value.metaType().id()) {
    case QMetaType::QString:
        return value.toString().isNull();
    case QMetaType::QByteArray:
        return value.toByteArray().isNull();
    case QMetaType::QDate:
        return value.toDate().isNull();
    case QMetaType::QTime:
        return value.toTime().isNull();
    case QMetaType::QDateTime:
        return value.toDateTime().isNull();
    default:
        return false;
    }
#else
    return value.isNull();
#endif
}

// Qt 5's QVariant::toList(): the value as a list when it is a list or a sequence; a text is
// none (Qt 6 would read it as a sequence of characters).
inline QVariantList toList(const QVariant &value)
{
    const int type = typeId(value);
    if (type == QMetaType::QString || type == QMetaType::QByteArray) {
        return QVariantList();
    }
    return value.toList();
}

// Makes <stream> read and write UTF-8 whatever the locale (Qt 6's default, Qt 5's on request).
inline void setUtf8(QTextStream &stream)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    stream.setEncoding(QStringConverter::Utf8);
#else
    stream.setCodec("UTF-8");
#endif
}

} // namespace OrvelQt

#endif
