#ifndef ORVELTEST_PEOPLEINPUT_H
#define ORVELTEST_PEOPLEINPUT_H

#include <QAbstractItemModel>
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QString>
#include <QStringList>
#include <QWidget>

// What the People window tests feed the window and read from it.
namespace PeopleInput
{

// The names of @p model's rows, as the list shows them.
inline QStringList listedNames(const QAbstractItemModel *model)
{
    QStringList names;
    for (int row = 0; row < model->rowCount(); ++row) {
        names << model->index(row, 0).data(Qt::DisplayRole).toString();
    }
    return names;
}

// Types @p text into @p widget key by key; QTest::keyClicks() knows ASCII only.
inline void type(QWidget *widget, const QString &text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QApplication::sendEvent(widget, &release);
    }
}

// A vCard 3.0 file holding one card; an empty @p email or @p phone writes no such line.
inline bool writeCard(const QString &path, const QString &name, const QString &email, const QString &phone = QString())
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    QString card = QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:%1\r\n").arg(name);
    if (!email.isEmpty()) {
        card += QStringLiteral("EMAIL:%1\r\n").arg(email);
    }
    if (!phone.isEmpty()) {
        card += QStringLiteral("TEL:%1\r\n").arg(phone);
    }
    card += QLatin1String("END:VCARD\r\n");
    return file.write(card.toUtf8()) > 0;
}

}

#endif
