/*
 * Drives a PersonDetailsView with contacts from a fake address book and compares what its labels
 * show, in human-readable mode and, for contrast, in plain mode. initTestCase fills the book and
 * merges two of the contacts; the later tests look those people up by uri, so they depend on it
 * having run. Helpers at the top reach into the view's layout and turn the form into plain
 * strings, which lets a test compare a whole form at once. Each test builds its own person and
 * view, while the address book and the merged person's id are shared.
 */
#include <Orvel/persondata.h>
#include <Orvel/persondetailsview.h>
#include <Orvel/personmanager.h>

#include "accessibilitywalk.h"
#include "widgetstestfixture.h"

#include <QCoreApplication>
#include <QFormLayout>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <clocale>

using Orvel::PersonData;
using Orvel::PersonDetailsView;

namespace
{
// The form is found by position: the view's layout must be a QVBoxLayout with exactly three items,
// the middle one a widget laid out by a QFormLayout. Any other structure gives nullptr, so a
// change to the view's outer layout has to be matched here.
QFormLayout *rowsForm(PersonDetailsView &view)
{
    auto *layout = qobject_cast<QVBoxLayout *>(view.layout());
    QWidget *container = layout && layout->count() == 3 ? layout->itemAt(1)->widget() : nullptr;
    return container ? qobject_cast<QFormLayout *>(container->layout()) : nullptr;
}

QList<QLabel *> labelsOf(QWidget *widget)
{
    QList<QLabel *> labels = widget->findChildren<QLabel *>();
    // findChildren() looks only below the widget, so a field that is itself a QLabel has to be
    // added by hand. It goes first, which makes value(0) the field's own label when there is one.
    if (auto *label = qobject_cast<QLabel *>(widget)) {
        labels.prepend(label);
    }
    return labels;
}

// Every row as "label=value", the lines of a value joined by "|".
QStringList rowsOf(PersonDetailsView &view)
{
    QFormLayout *form = rowsForm(view);
    // A missing form becomes a row of its own, so a comparison fails with a readable message
    // instead of crashing on a null pointer.
    if (!form) {
        return {QStringLiteral("no form")};
    }
    QStringList rows;
    for (int row = 0; row < form->rowCount(); ++row) {
        auto *label = qobject_cast<QLabel *>(form->itemAt(row, QFormLayout::LabelRole)->widget());
        QStringList values;
        for (const QLabel *value : labelsOf(form->itemAt(row, QFormLayout::FieldRole)->widget())) {
            values.append(value->text());
        }
        rows << (label ? label->text() : QStringLiteral("?")) + QLatin1Char('=') + values.join(QLatin1Char('|'));
    }
    return rows;
}

// Searches all descendants by object name, so the names passed in must match those set in the
// view; an unmatched name gives nullptr.
QLabel *childLabel(PersonDetailsView &view, const char *name)
{
    return view.findChild<QLabel *>(QLatin1String(name));
}

const QString longName = QStringLiteral("Maximiliane Wilhelmine Theodora Henriette von und zu Hohenzollern-Sigmaringen");
// Unlike longName, which can break at its spaces and hyphen, this has no ordinary place to break a
// line, so word wrapping alone cannot fit it into a narrow view.
const QString unbrokenName = QString(320, QLatin1Char('W'));
const QString longEmail = QStringLiteral("thelongestaddressanyoneevergaveouttoanybodyatallinthewholeworld@example.org");

// What a label shows, without the invisible break chances.
QString visibleText(const QLabel *label)
{
    return QString(label->text()).remove(QChar(0x200B));
}
}

// Qt Test runs initTestCase once, before the other slots, and calls a test once for each row of
// the function with the same name plus "_data".
class PersonDetailsReadableTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_env.setUp());
        // No field plugins: only the view's own rows.
        QVERIFY(m_noPlugins.isValid());
        // Replaces the whole search list with an empty directory. QTEST_MAIN has created the
        // application by now, so the platform plugin it needs is already loaded.
        QCoreApplication::setLibraryPaths({m_noPlugins.path()});

        OrvelTest::FakeAddressBook &book = m_env.book();
        // The first phone number is stored under both phone keys, so showing it once requires the
        // two to be merged without duplicates. The addresses are a QVariantList here and a
        // QStringList in the contacts below, which covers both forms of list.
        book.add(QStringLiteral("fake://alice"),
                 {{QStringLiteral("name"), QStringLiteral("Alice Liddell")},
                  {QStringLiteral("all-email"), QVariantList{QStringLiteral("alice@example.org"), QStringLiteral("al@example.net")}},
                  {QStringLiteral("phoneNumber"), QStringLiteral("+44 1865 000")},
                  {QStringLiteral("all-phoneNumber"), QStringList{QStringLiteral("+44 1865 000"), QStringLiteral("+44 20 7946 0000")}}});
        book.add(QStringLiteral("fake://carol"),
                 {{QStringLiteral("name"), QStringLiteral("Carol")}, {QStringLiteral("all-email"), QStringList{QStringLiteral("carol@example.org")}}});
        // Shares its name and address with the contact above but alone has a phone number: the
        // merged person must show the first two once and still pick up the 110.
        book.add(QStringLiteral("fake://carol2"),
                 {{QStringLiteral("name"), QStringLiteral("Carol")},
                  {QStringLiteral("all-email"), QStringList{QStringLiteral("carol@example.org")}},
                  {QStringLiteral("phoneNumber"), QStringLiteral("110")}});
        book.add(QStringLiteral("fake://dan"), {{QStringLiteral("name"), QStringLiteral("Dan")}, {QStringLiteral("presence"), QStringLiteral("available")}});
        book.add(QStringLiteral("fake://long"), {{QStringLiteral("name"), longName}});
        book.add(QStringLiteral("fake://unbroken"),
                 {{QStringLiteral("name"), unbrokenName}, {QStringLiteral("all-email"), QStringList{longEmail}}});
        m_carol = PersonManager::instance()->mergeContacts({QStringLiteral("fake://carol"), QStringLiteral("fake://carol2")});
        QVERIFY(!m_carol.isEmpty());
    }

    // Labels read as words, each address and number appears once, the phone numbers show.
    void rows_data()
    {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QStringList>("rows");

        QTest::newRow("addresses and every phone number, each once")
            << QStringLiteral("fake://alice")
            << QStringList{QStringLiteral("Name:=Alice Liddell"), QStringLiteral("E-mail:=alice@example.org|al@example.net"),
                           QStringLiteral("Phone:=+44 1865 000|+44 20 7946 0000")};
        QTest::newRow("an address two contacts share, once")
            << QString() << QStringList{QStringLiteral("Name:=Carol"), QStringLiteral("E-mail:=carol@example.org"), QStringLiteral("Phone:=110")};
        // Dan's presence must not add a row to the form.
        QTest::newRow("name only") << QStringLiteral("fake://dan") << QStringList{QStringLiteral("Name:=Dan")};
    }
    void rows()
    {
        QFETCH(QString, uri);
        QFETCH(QStringList, rows);
        // A null uri in the data stands for the merged person, whose id is known only at run time.
        // The person is declared before the view, so it is destroyed after the view that was given
        // it.
        PersonData person(uri.isNull() ? m_carol : uri);
        PersonDetailsView view;
        QVERIFY(!view.isHumanReadable());
        view.setHumanReadable(true);
        QVERIFY(view.isHumanReadable());
        view.setPerson(&person);
        QCOMPARE(rowsOf(view), rows);

        // Off again, the plain rows are back.
        view.setHumanReadable(false);
        // Switching the mode with a person already set must rebuild the rows. value(0) yields an
        // empty string for an empty list, so that case fails the check rather than reading out of
        // range.
        QVERIFY(rowsOf(view).value(0).startsWith(QLatin1String("name:=")));
    }

    // The presence icon shows only for a person some contact of which has a presence.
    void presence_data()
    {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<bool>("shown");
        QTest::newRow("address book contact, readable: none") << QStringLiteral("fake://alice") << true << false;
        QTest::newRow("contact with a presence, readable: shown") << QStringLiteral("fake://dan") << true << true;
        // Same contact as in the first row, opposite result: hiding the icon belongs to the
        // readable mode only.
        QTest::newRow("address book contact, plain: offline as before") << QStringLiteral("fake://alice") << false << true;
    }
    void presence()
    {
        QFETCH(QString, uri);
        QFETCH(bool, readable);
        QFETCH(bool, shown);
        PersonData person(uri);
        PersonDetailsView view;
        view.setHumanReadable(readable);
        view.setPerson(&person);
        view.show();
        // isVisible() is true only when the parents are shown too, so the view has to be on screen
        // before the icon is checked.
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(childLabel(view, "presencePixmapLabel")->isVisible(), shown);
    }

    // A long name wraps within a narrow view instead of being cut off.
    void longNameWraps()
    {
        PersonData person(QStringLiteral("fake://long"));
        PersonDetailsView view;
        view.setHumanReadable(true);
        view.setPerson(&person);
        view.resize(260, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QLabel *name = childLabel(view, "nameLabel");
        QVERIFY(name->wordWrap());
        QVERIFY(name->geometry().right() < view.width());
        // At least two lines tall proves that the name wrapped; the check on the right edge alone
        // would also pass for a name cut off at the border.
        QVERIFY(name->height() >= 2 * name->fontMetrics().height());
    }

    // A name or an address with a word wider than the view wraps at any character: every
    // character in sight, nothing past the view's edge, no width asked beyond the view's, and
    // a screen reader hears the text as it is.
    void unbrokenWordsWrapAnywhere_data()
    {
        QTest::addColumn<QString>("text");

        QTest::newRow("320 letters of name") << unbrokenName;
        QTest::newRow("long e-mail address") << longEmail;
    }

    void unbrokenWordsWrapAnywhere()
    {
        QFETCH(QString, text);

        PersonData person(QStringLiteral("fake://unbroken"));
        PersonDetailsView view;
        view.setHumanReadable(true);
        view.setPerson(&person);
        // Tall enough for every line: only the width is short.
        const int narrow = 260;
        view.resize(narrow, 4000);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QLabel *label = nullptr;
        for (QLabel *candidate : view.findChildren<QLabel *>()) {
            // Compared without the break chances, since the label's own text may contain them.
            // Both data rows use the same contact, so this match is what picks the name or the
            // address.
            if (visibleText(candidate) == text && candidate->isVisible()) {
                label = candidate;
            }
        }
        QVERIFY(label);
        QVERIFY(view.minimumSizeHint().width() <= narrow);
        // A layout that needed more room could keep the window wider than requested, and the
        // checks against narrow would then measure the wrong thing.
        QCOMPARE(view.width(), narrow);
        // Label geometry can still change while events are processed, so the geometry checks from
        // here on retry instead of testing once.
        QTRY_VERIFY(label->mapTo(&view, label->rect().bottomRight()).x() < narrow);
        // Wrapped as the label wraps, no line is wider than the label, and every line has room.
        const QRect room = label->contentsRect();
        // A word that cannot be broken makes the bounding rectangle wider than the one passed in,
        // which is how a missing break chance shows up. The height of 100000 just leaves room for
        // any number of lines.
        QTRY_VERIFY(label->fontMetrics().boundingRect(QRect(0, 0, room.width(), 100000), Qt::TextWordWrap, label->text()).width() <= room.width());
        // Estimates the lines from the width of the text on one line: 3840 pixels in a label 200
        // wide give 19 + 1 = 20 lines. A shorter label would be hiding some of them.
        const int lines = label->fontMetrics().horizontalAdvance(text) / room.width() + 1;
        QTRY_VERIFY(label->height() >= lines * label->fontMetrics().lineSpacing());
        QCOMPARE(label->accessibleName(), text);
    }

    // Without a person, the readable view says so instead of "Avatar".
    void emptyState()
    {
        PersonDetailsView view;
        view.setHumanReadable(true);
        QCOMPARE(childLabel(view, "avatarPixmapLabel")->text(), QStringLiteral("No person selected"));
        PersonData person(QStringLiteral("fake://dan"));
        view.setPerson(&person);
        // Clearing the person must bring the text back, not just show it in a view that never had
        // one. It also happens before the person, declared after the view here, is destroyed.
        view.setPerson(nullptr);
        QCOMPARE(childLabel(view, "avatarPixmapLabel")->text(), QStringLiteral("No person selected"));
    }

    // The photo and the presence are named for screen readers; values say what they are.
    void accessibleNames()
    {
        PersonData person(QStringLiteral("fake://dan"));
        PersonDetailsView view;
        view.setHumanReadable(true);
        view.setPerson(&person);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(childLabel(view, "avatarPixmapLabel")->accessibleName(), QStringLiteral("Photo of Dan"));
        QCOMPARE(childLabel(view, "presencePixmapLabel")->accessibleName(), QStringLiteral("Presence: available"));
        const QStringList names = WidgetsTest::accessibleNames(&view);
        QVERIFY(names.contains(QStringLiteral("Photo of Dan")));
        QVERIFY(names.contains(QStringLiteral("Presence: available")));
        QCOMPARE(WidgetsTest::unnamedInteractiveElements(&view), QStringList());
        // The description is the row's label without its colon, "Name" rather than "Name:".
        QCOMPARE(labelsOf(rowsForm(view)->itemAt(0, QFormLayout::FieldRole)->widget()).value(0)->accessibleDescription(), QStringLiteral("Name"));
    }

    // The readable labels are translated.
    void translatedLabels()
    {
        const QByteArray language = qgetenv("LANGUAGE");
        qputenv("LANGUAGE", "de");
        // Copied into a QByteArray because the string setlocale() returns may be overwritten by
        // the next call, which follows at once.
        const QByteArray locale = setlocale(LC_ALL, nullptr);
        if (!setlocale(LC_ALL, "C.UTF-8")) {
            QSKIP("no C.UTF-8 locale");
        }
        PersonData person(QStringLiteral("fake://alice"));
        PersonDetailsView view;
        view.setHumanReadable(true);
        view.setPerson(&person);
        // Everything to be compared is read into strings while German is active. QCOMPARE returns
        // from the function on failure, so the environment and locale are put back before the
        // first comparison.
        const QStringList rows = rowsOf(view);
        PersonDetailsView empty;
        empty.setHumanReadable(true);
        const QString emptyText = childLabel(empty, "avatarPixmapLabel")->text();
        qputenv("LANGUAGE", language);
        setlocale(LC_ALL, locale.constData());
        // section() keeps the part before the first "=", the label alone. "Name:" is the same in
        // both languages; the other two rows show that the translation took effect.
        QCOMPARE(rows.value(0).section(QLatin1Char('='), 0, 0), QStringLiteral("Name:"));
        QCOMPARE(rows.value(1).section(QLatin1Char('='), 0, 0), QStringLiteral("E-Mail:"));
        QCOMPARE(rows.value(2).section(QLatin1Char('='), 0, 0), QStringLiteral("Telefon:"));
        QCOMPARE(emptyText, QStringLiteral("Keine Person ausgewählt"));
    }

private:
    WidgetsTest::Environment m_env;
    // A member, so the directory exists for as long as it serves as the library path;
    // QTemporaryDir deletes it on destruction.
    QTemporaryDir m_noPlugins;
    // Id returned by mergeContacts() for the two Carol contacts, set in initTestCase and used by
    // rows().
    QString m_carol;
};

QTEST_MAIN(PersonDetailsReadableTest)
#include "tst_persondetailsreadable.moc"
