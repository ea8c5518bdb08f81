#ifndef ORVELTEST_CARDLINES_H
#define ORVELTEST_CARDLINES_H

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace OrvelTest
{

// Just enough of a vCard reader to compare two copies of one card line by line, independently
// of the source under test: lines are unfolded, then split into name and value.

/** The unfolded lines of @p card, empty lines left out. */
QStringList unfoldedLines(const QByteArray &card);

/** The property name of an unfolded line, upper case, without its group ("item1."). */
QString propertyName(const QString &line);

/** What follows the first colon outside a quoted parameter value. */
QString propertyValue(const QString &line);

/** Every unfolded line whose property is not one of @p names, sorted: a multiset to compare. */
QStringList linesExcept(const QByteArray &card, const QStringList &names);

/** The lines only one of two sorted multisets holds, as a message; empty when they are equal. */
QString difference(const QStringList &expected, const QStringList &actual);

/** The values of every @p name property, in card order. */
QStringList values(const QByteArray &card, const QString &name);

}

#endif
