/*
 * Checks that the view turns a person's contact data into a name, an avatar and one form row per
 * shown field, and keeps them current as the contact changes. Contacts are put into the in-memory
 * address book, a PersonData is built on a contact's URI, and the view is given that person. The
 * helpers reach the view's rows through its layouts and flatten them to strings, so a whole form
 * is compared in one step. Rebuilds are counted through a property on the application object. The
 * book is shared by the test functions, and those that change a contact add one of their own
 * first.
 */
#include <Orvel/persondata.h>
#include <Orvel/persondetailsview.h>

#include "widgetstestfixture.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QSpacerItem>
#include <QTest>
#include <QVBoxLayout>

#include <clocale>

using Orvel::PersonData;
using Orvel::PersonDetailsView;

namespace
{
// An unset property reads as 0. The shown code does not reset the count, so tests compare
// differences from an earlier reading, not absolute values.
int phoneFieldCalls()
{
    return qApp->property("phoneFieldCalls").toInt();
}

// The rows are the middle of three layout items, between the presentation block and the bottom
// spacer. Any other item count gives null, so a changed structure fails the test instead of
// picking the wrong widget.
QWidget *rowsContainer(PersonDetailsView &view)
{
    auto *layout = qobject_cast<QVBoxLayout *>(view.layout());
    return layout && layout->count() == 3 ? layout->itemAt(1)->widget() : nullptr;
}

// The result is tied to the current container. A rebuild replaces that container, so fetch the
// form again after each change.
QFormLayout *rowsForm(PersonDetailsView &view)
{
    QWidget *container = rowsContainer(view);
    return container ? qobject_cast<QFormLayout *>(container->layout()) : nullptr;
}

// The text of a value widget: a label's text, or the texts of the labels it stacks, by "|".
QString valueText(QWidget *widget)
{
    if (auto *label = qobject_cast<QLabel *>(widget)) {
        return label->text();
    }
    QStringList texts;
    QLayout *layout = widget->layout();
    for (int i = 0; layout && i < layout->count(); ++i) {
        if (auto *label = qobject_cast<QLabel *>(layout->itemAt(i)->widget())) {
            texts << label->text();
        }
    }
    return texts.join(QLatin1Char('|'));
}

// Every row as "label=value".
QStringList rowsOf(PersonDetailsView &view)
{
    QStringList rows;
    QFormLayout *form = rowsForm(view);
    if (!form) {
        // This marker keeps a missing form apart from a form with no rows, which gives an empty
        // list. Tests that expect an empty list therefore also prove that the form exists.
        return {QStringLiteral("no form")};
    }
    for (int row = 0; row < form->rowCount(); ++row) {
        auto *label = qobject_cast<QLabel *>(form->itemAt(row, QFormLayout::LabelRole)->widget());
        QWidget *field = form->itemAt(row, QFormLayout::FieldRole)->widget();
        // The parentheses are needed because + binds tighter than ?:, and without them "=" and the
        // value would be added only to the "?" branch.
        rows << (label ? label->text() : QStringLiteral("?")) + QLatin1Char('=') + valueText(field);
    }
    return rows;
}

QLabel *childLabel(PersonDetailsView &view, const char *name)
{
    return view.findChild<QLabel *>(QLatin1String(name));
}
}

class PersonDetailsViewTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A failing QVERIFY leaves the function at once, so no contact is added to an environment
        // that did not come up.
        QVERIFY(m_env.setUp());
        OrvelTest::FakeAddressBook &book = m_env.book();
        // The addresses are a QVariantList here, which QVariant does not convert to a string.
        // Carol's are a QStringList with a single entry, which does convert, and rows_data()
        // expects an extra row for her because of it.
        book.add(QStringLiteral("fake://alice"),
                 {{QStringLiteral("name"), QStringLiteral("Alice Liddell")},
                  {QStringLiteral("all-email"),
                   QVariantList{QStringLiteral("alice@example.org"), QStringLiteral("al@example.net"), QStringLiteral("liddell@example.com")}},
                  {QStringLiteral("phoneNumber"), QStringLiteral("+44 1865 000")}});
        book.add(QStringLiteral("fake://bob"), {{QStringLiteral("name"), QStringLiteral("Bob")}});
        book.add(QStringLiteral("fake://carol"),
                 {{QStringLiteral("name"), QStringLiteral("Carol")}, {QStringLiteral("all-email"), QStringList{QStringLiteral("carol@example.org")}}});
        book.add(QStringLiteral("fake://noname"), {{QStringLiteral("phoneNumber"), QStringLiteral("110")}});
        book.add(QStringLiteral("fake://markup"),
                 {{QStringLiteral("name"), QStringLiteral("<b>Eve</b>")}, {QStringLiteral("all-email"), QVariantList{QStringLiteral("<i>eve</i>@example.org")}}});
        // QTEST_MAIN has already created the application by now, so Qt's platform plugin is loaded
        // before the library paths are replaced.
        WidgetsTest::useTestPlugins();
    }

    // Before any person: the fixed upper block with its names, places and sizes, and no rows.
    void layoutBeforeAnyPerson()
    {
        PersonDetailsView view;
        auto *layout = qobject_cast<QVBoxLayout *>(view.layout());
        QVERIFY(layout);
        QCOMPARE(layout->count(), 3);
        QWidget *presentation = layout->itemAt(0)->widget();
        QVERIFY(presentation);
        QCOMPARE(presentation->objectName(), QStringLiteral("PersonDetailsPresentation"));
        // 16777215 is Qt's QWIDGETSIZE_MAX, meaning no limit, so only the height is bounded.
        QCOMPARE(presentation->maximumSize(), QSize(16777215, 96));
        QVERIFY(rowsContainer(view));
        // Before the first person the container may have no form at all or an empty one; both
        // count as no rows.
        QVERIFY(!rowsForm(view) || rowsForm(view)->rowCount() == 0);
        QSpacerItem *bottom = layout->itemAt(2)->spacerItem();
        QVERIFY(bottom);
        QCOMPARE(bottom->sizeHint(), QSize(1, 1));
        QCOMPARE(bottom->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
        // The expanding height lets this spacer take up spare room, which keeps the two blocks
        // above it at the top.
        QCOMPARE(bottom->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);

        auto *grid = presentation->findChild<QGridLayout *>(QStringLiteral("gridLayout"));
        QVERIFY(grid);
        QCOMPARE(grid, presentation->layout());
        QCOMPARE(grid->contentsMargins(), QMargins(0, 0, 0, 0));
        // Gives row, column, row span and column span in that order, so {0, 0, 4, 1} for the
        // avatar means the first column across four rows.
        const auto position = [grid](QLayoutItem *item) {
            int row, column, rowSpan, columnSpan;
            grid->getItemPosition(grid->indexOf(item), &row, &column, &rowSpan, &columnSpan);
            return QList<int>{row, column, rowSpan, columnSpan};
        };
        const auto widgetPosition = [&](const char *name) {
            QLabel *label = childLabel(view, name);
            // A missing label gives an empty list, which fails the comparison with four numbers
            // instead of dereferencing null.
            return label ? position(grid->itemAt(grid->indexOf(label))) : QList<int>();
        };
        QCOMPARE(widgetPosition("detailsLabel"), QList<int>({1, 2, 1, 1}));
        QCOMPARE(widgetPosition("avatarPixmapLabel"), QList<int>({0, 0, 4, 1}));
        QCOMPARE(widgetPosition("presencePixmapLabel"), QList<int>({0, 1, 1, 1}));
        QCOMPARE(widgetPosition("nameLabel"), QList<int>({0, 2, 1, 1}));
        const QStringList labelOrder{QStringLiteral("detailsLabel"), QStringLiteral("avatarPixmapLabel"),
                                     QStringLiteral("presencePixmapLabel"), QStringLiteral("nameLabel")};
        QStringList created;
        // children() holds objects in the order they were parented, which shows the order of
        // creation. It also contains the grid layout, hence the cast to QLabel.
        for (QObject *child : presentation->children()) {
            if (qobject_cast<QLabel *>(child)) {
                created << child->objectName();
            }
        }
        QCOMPARE(created, labelOrder);

        QList<QList<int>> spacers;
        for (int i = 0; i < grid->count(); ++i) {
            if (QSpacerItem *spacer = grid->itemAt(i)->spacerItem()) {
                // Seven numbers describe a spacer: its four grid values, then the width and height
                // of its hint and the directions it expands in. The first expected one sits right
                // of the name at row 0, column 3, and the second below the details at row 2,
                // column 2.
                spacers << position(spacer) + QList<int>{spacer->sizeHint().width(), spacer->sizeHint().height(), int(spacer->expandingDirections())};
            }
        }
        QCOMPARE(spacers, QList<QList<int>>({{0, 3, 1, 1, 40, 20, int(Qt::Horizontal)}, {2, 2, 1, 1, 20, 40, int(Qt::Vertical)}}));

        QLabel *avatar = childLabel(view, "avatarPixmapLabel");
        QCOMPARE(avatar->text(), QStringLiteral("Avatar"));
        QCOMPARE(avatar->minimumSize(), QSize(0, 0));
        QCOMPARE(avatar->maximumSize(), QSize(96, 96));
        QCOMPARE(avatar->sizePolicy(), QSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred));
        QCOMPARE(childLabel(view, "presencePixmapLabel")->maximumSize(), QSize(64, 64));
        QVERIFY(childLabel(view, "presencePixmapLabel")->text().isEmpty());
        QVERIFY(childLabel(view, "nameLabel")->text().isEmpty());
        QVERIFY(childLabel(view, "detailsLabel")->text().isEmpty());
    }

    void rows_data()
    {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("rows");

        QTest::newRow("name, three addresses in order, plugin field")
            << QStringLiteral("fake://alice") << QStringLiteral("Alice Liddell")
            << QStringList{QStringLiteral("name:=Alice Liddell"), QStringLiteral("E-mail:=alice@example.org|al@example.net|liddell@example.com"),
                           QStringLiteral("Phone:=+44 1865 000")};
        QTest::newRow("name only") << QStringLiteral("fake://bob") << QStringLiteral("Bob") << QStringList{QStringLiteral("name:=Bob")};
        // Carol's addresses appear twice: once under the raw key, because her one-entry list reads
        // as text, and once in the e-mail row. Alice's list gives only the latter.
        QTest::newRow("address list that reads as text")
            << QStringLiteral("fake://carol") << QStringLiteral("Carol")
            << QStringList{QStringLiteral("name:=Carol"), QStringLiteral("all-email:=carol@example.org"), QStringLiteral("E-mail:=carol@example.org")};
        QTest::newRow("no name") << QStringLiteral("fake://noname") << QString() << QStringList{QStringLiteral("Phone:=110")};
        // This URI is not in the book. The view must still build its form, since rowsOf() would
        // otherwise return "no form" rather than an empty list.
        QTest::newRow("contact nobody knows") << QStringLiteral("fake://nobody") << QString() << QStringList();
    }

    // One row per factory that has something to show, in factory order; values bold, labels not.
    void rows()
    {
        QFETCH(QString, uri);
        QFETCH(QString, name);
        QFETCH(QStringList, rows);

        // The person is declared before the view, so the view is destroyed first and does not
        // outlive what it shows.
        PersonData person(uri);
        PersonDetailsView view;
        view.setPerson(&person);
        QCOMPARE(rowsOf(view), rows);
        QCOMPARE(childLabel(view, "nameLabel")->text(), name);
        // None of these contacts has a picture, not even the unknown one, yet the label must hold
        // a pixmap of full size.
        QCOMPARE(childLabel(view, "avatarPixmapLabel")->pixmap(Qt::ReturnByValue).size(), QSize(96, 96));

        // The form cannot be null here: the comparison of the rows above would have failed on "no
        // form" and returned.
        QFormLayout *form = rowsForm(view);
        for (int row = 0; row < form->rowCount(); ++row) {
            QWidget *label = form->itemAt(row, QFormLayout::LabelRole)->widget();
            QWidget *field = form->itemAt(row, QFormLayout::FieldRole)->widget();
            QCOMPARE(field->font().weight(), int(QFont::Bold));
            QCOMPARE(label->font().weight(), int(QFont::Normal));
            // Having the container as parent ties the field's lifetime to it, so deleting the
            // container on a rebuild deletes the fields too.
            QCOMPARE(field->parentWidget(), rowsContainer(view));
            for (QLabel *inner : field->findChildren<QLabel *>()) {
                QCOMPARE(inner->font().weight(), int(QFont::Bold));
            }
        }
    }

    // Names and addresses from a contact source are shown as text, never as markup.
    void contactDataIsNotMarkup()
    {
        PersonData person(QStringLiteral("fake://markup"));
        PersonDetailsView view;
        view.setPerson(&person);
        // text() returns the same string whether or not the label renders it as markup, so the
        // format has to be checked as well. QLabel's default, Qt::AutoText, would show this name
        // as a bold "Eve".
        QCOMPARE(childLabel(view, "nameLabel")->textFormat(), Qt::PlainText);
        QCOMPARE(rowsOf(view), QStringList({QStringLiteral("name:=<b>Eve</b>"), QStringLiteral("E-mail:=<i>eve</i>@example.org")}));
        QFormLayout *form = rowsForm(view);
        for (int row = 0; row < form->rowCount(); ++row) {
            QWidget *field = form->itemAt(row, QFormLayout::FieldRole)->widget();
            QList<QLabel *> labels = field->findChildren<QLabel *>();
            if (auto *label = qobject_cast<QLabel *>(field)) {
                // findChildren() does not include the widget it is called on, so a field that is
                // itself a label is added by hand.
                labels << label;
            }
            for (QLabel *label : qAsConst(labels)) {
                QCOMPARE(label->textFormat(), Qt::PlainText);
            }
        }
    }

    // Setting the same person twice leaves one connection: one change, one rebuild.
    void oneRebuildPerChange()
    {
        const QString uri = QStringLiteral("fake://dave");
        m_env.book().add(uri, {{QStringLiteral("name"), QStringLiteral("Dave")}});
        PersonData person(uri);
        PersonDetailsView view;
        const int before = phoneFieldCalls();
        view.setPerson(&person);
        view.setPerson(&person);
        // Each call to setPerson() rebuilds, even for the person already shown. The phone factory
        // is asked every time, although Dave has no phone number and gets no phone row.
        QCOMPARE(phoneFieldCalls(), before + 2);
        // The factory is handed a person of its own.
        QVERIFY(qApp->property("phoneFieldPerson").value<quintptr>() != quintptr(&person));

        // QPointer turns null when the widget is destroyed, which lets the end of the test see the
        // deletion without touching a dangling pointer.
        QPointer<QWidget> oldRows = rowsContainer(view);
        m_env.book().change(uri, {{QStringLiteral("name"), QStringLiteral("David")}});
        // A second connection would make this before + 4. No event loop runs in between, so the
        // rebuild has to happen within the call to change().
        QCOMPARE(phoneFieldCalls(), before + 3);
        QCOMPARE(childLabel(view, "nameLabel")->text(), QStringLiteral("David"));
        QCOMPARE(rowsOf(view), QStringList{QStringLiteral("name:=David")});
        QVERIFY(rowsContainer(view) != oldRows);
        // The test does not return to the event loop, where deleteLater() would take effect, so
        // the pending deletions are delivered explicitly, for all objects.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(oldRows.isNull());
    }

    // A person that is no longer shown no longer rebuilds the view.
    void followsOnlyTheShownPerson()
    {
        m_env.book().add(QStringLiteral("fake://first"), {{QStringLiteral("name"), QStringLiteral("First")}});
        m_env.book().add(QStringLiteral("fake://second"), {{QStringLiteral("name"), QStringLiteral("Second")}});
        PersonData first(QStringLiteral("fake://first"));
        PersonData second(QStringLiteral("fake://second"));
        PersonDetailsView view;
        view.setPerson(&first);
        view.setPerson(&second);
        // Read after both setPerson() calls, so their own rebuilds do not count towards the
        // differences below.
        const int before = phoneFieldCalls();
        m_env.book().change(QStringLiteral("fake://first"), {{QStringLiteral("name"), QStringLiteral("First again")}});
        // The first person is still alive here, so an unchanged count shows that the view let go
        // of it, not that the sender is gone.
        QCOMPARE(phoneFieldCalls(), before);
        QCOMPARE(childLabel(view, "nameLabel")->text(), QStringLiteral("Second"));
        m_env.book().change(QStringLiteral("fake://second"), {{QStringLiteral("name"), QStringLiteral("Second again")}});
        QCOMPARE(phoneFieldCalls(), before + 1);
        QCOMPARE(childLabel(view, "nameLabel")->text(), QStringLiteral("Second again"));
    }

    // A shown person may be destroyed first; a null person empties the view.
    void personGoneThenNull()
    {
        PersonDetailsView view;
        auto *person = new PersonData(QStringLiteral("fake://alice"));
        view.setPerson(person);
        QCOMPARE(rowsOf(view).size(), 3);
        delete person;
        // The view's former person is already deleted at this point, so switching to null must not
        // dereference it.
        view.setPerson(nullptr);
        QCOMPARE(rowsOf(view), QStringList());
        // A QLabel holds either text or a pixmap, so having the text back also means that Alice's
        // avatar is gone.
        QCOMPARE(childLabel(view, "avatarPixmapLabel")->text(), QStringLiteral("Avatar"));
        QVERIFY(childLabel(view, "nameLabel")->text().isEmpty());

        // Declared after the view, Bob is destroyed before it at the end of the function, so the
        // view again outlives its person.
        PersonData bob(QStringLiteral("fake://bob"));
        view.setPerson(&bob);
        QCOMPARE(rowsOf(view), QStringList{QStringLiteral("name:=Bob")});
    }

    // The e-mail label is translated with its context.
    void translatedEmailLabel()
    {
        const QByteArray language = qgetenv("LANGUAGE");
        qputenv("LANGUAGE", "de");
        // The QByteArray takes a copy, because a later setlocale() call may overwrite the string
        // it returned.
        const QByteArray locale = setlocale(LC_ALL, nullptr);
        if (!setlocale(LC_ALL, "C.UTF-8")) {
            QSKIP("no C.UTF-8 locale");
        }
        PersonData person(QStringLiteral("fake://carol"));
        PersonDetailsView view;
        view.setPerson(&person);
        // The rows are read as strings while the German setting is active, so restoring it does
        // not affect them.
        const QStringList rows = rowsOf(view);
        // Both settings apply to the whole process. They are put back before the comparison, since
        // a failing QCOMPARE returns at once and would leave later tests in German.
        qputenv("LANGUAGE", language);
        setlocale(LC_ALL, locale.constData());
        // Index 2 is the e-mail row, after the name and the raw "all-email" row. The German label
        // differs from the English one only in its capital M, and value() gives an empty string if
        // there are fewer rows.
        QCOMPARE(rows.value(2), QStringLiteral("E-Mail:=carol@example.org"));
    }

private:
    WidgetsTest::Environment m_env;
};

QTEST_MAIN(PersonDetailsViewTest)
#include "tst_persondetailsview.moc"
