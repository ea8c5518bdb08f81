#include "peoplewindow.h"
#include "startup.h"

#include <Orvel/actions.h>
#include <Orvel/mergedialog.h>
#include <Orvel/persondetailsview.h>
#include <Orvel/personmanager.h>
#include <Orvel/personsmodel.h>
#include <Orvel/personssortfilterproxymodel.h>

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QCollator>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace
{
QStringList listedNames(const QAbstractItemModel *model)
{
    QStringList names;
    for (int row = 0; row < model->rowCount(); ++row) {
        names << model->index(row, 0).data(Qt::DisplayRole).toString();
    }
    return names;
}

// QTest::keyClicks() knows ASCII only.
void type(QWidget *widget, const QString &text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QApplication::sendEvent(widget, &release);
    }
}

// The nine names that the sample holds twice: eight in both books, one twice in personal/.
const QStringList s_duplicateNames = {
    QStringLiteral("Aisha Rahman"), QStringLiteral("David Okonkwo"), QStringLiteral("Hannah Kowalski"),
    QStringLiteral("Jonas Eriksson"), QStringLiteral("Lena Vogt"), QStringLiteral("Marco Bianchi"),
    QStringLiteral("Mia Schröder"), QStringLiteral("Priya Natarajan"), QStringLiteral("Tomás Ferreira"),
};

// The three colleagues in personal/ under another spelling, as the merge dialog names their
// groups: by a similar name, a shared address, a shared number.
const QStringList s_nearDuplicateNames = {
    QStringLiteral("Carter, Emily"), QStringLiteral("Felix Hartman"), QStringLiteral("Viktor Petrow"),
};
}

class MailtoReceiver : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl &url)
    {
        opened.append(url);
    }
};

// People on the bundled sample, driven as a user would: search, select, context menu, merge dialog.
class PeopleWindowTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_dir.isValid());
        StartupOptions options;
        options.databasePath = m_dir.filePath(QStringLiteral("persondb"));
        options.sourceDirs = QStringList{QStringLiteral(ORVEL_SAMPLE_DIR "/personal"), QStringLiteral(ORVEL_SAMPLE_DIR "/work")};
        options.sourceIds = QStringList{QStringLiteral("vcard")};
        QString error;
        QVERIFY2(openAddressBooks(options, &error), qPrintable(error));

        m_window = std::make_unique<PeopleWindow>();
        new QAbstractItemModelTester(m_window->personsModel(), QAbstractItemModelTester::FailureReportingMode::QtTest, m_window.get());
        new QAbstractItemModelTester(m_window->proxyModel(), QAbstractItemModelTester::FailureReportingMode::QtTest, m_window.get());
        QSignalSpy initialized(m_window->personsModel(), &Orvel::PersonsModel::modelInitialized);
        QVERIFY(initialized.isValid());
        QVERIFY(!m_window->findDuplicatesAction()->isEnabled());
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        if (!m_window->personsModel()->isInitialized()) {
            QVERIFY(initialized.wait(60000));
            QCOMPARE(initialized.at(0).at(0).toBool(), true);
        }
        QVERIFY(m_window->findDuplicatesAction()->isEnabled());
    }

    void init()
    {
        m_window->filterEdit()->clear();
    }

    // Every card is listed, sorted by name as the user's locale sorts.
    void listsEveryCardSortedByName()
    {
        const QStringList names = listedNames(m_window->personsView()->model());
        QCOMPARE(names.size(), 62);
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        for (int i = 1; i < names.size(); ++i) {
            QVERIFY2(collator.compare(names.at(i - 1), names.at(i)) <= 0, qPrintable(names.at(i - 1) + QLatin1String(" > ") + names.at(i)));
        }
    }

    // Typing into the search field narrows the list to the names that contain the text.
    void searchFiltersByName_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("names");

        QTest::newRow("one person") << QStringLiteral("Hartmann") << QStringList{QStringLiteral("Felix Hartmann")};
        QTest::newRow("any case, inside the name") << QStringLiteral("OKONK")
                                                   << QStringList{QStringLiteral("David Okonkwo"), QStringLiteral("David Okonkwo")};
        QTest::newRow("non-ASCII letters") << QStringLiteral("schrö")
                                           << QStringList{QStringLiteral("Mia Schröder"), QStringLiteral("Mia Schröder")};
        QTest::newRow("nobody") << QStringLiteral("no such name") << QStringList();
    }

    void searchFiltersByName()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, names);

        type(m_window->filterEdit(), typed);
        QCOMPARE(listedNames(m_window->personsView()->model()), names);
        m_window->filterEdit()->clear();
        QCOMPARE(m_window->personsView()->model()->rowCount(), 62);
    }

    // Clicking a person shows their name in the details view.
    void selectingShowsTheName_data()
    {
        QTest::addColumn<QString>("name");

        QTest::newRow("vCard 3.0, work") << QStringLiteral("Felix Hartmann");
        QTest::newRow("vCard 4.0") << QStringLiteral("Emily Carter");
        QTest::newRow("old phone export, quoted-printable") << QStringLiteral("Ben Thompson");
        QTest::newRow("in both books") << QStringLiteral("Tomás Ferreira");
    }

    void selectingShowsTheName()
    {
        QFETCH(QString, name);

        type(m_window->filterEdit(), name);
        QListView *view = m_window->personsView();
        QVERIFY(view->model()->rowCount() > 0);
        const QModelIndex first = view->model()->index(0, 0);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(first).center());
        QCOMPARE(view->currentIndex(), first);

        auto *nameLabel = m_window->detailsView()->findChild<QLabel *>(QStringLiteral("nameLabel"));
        QVERIFY(nameLabel);
        QTRY_COMPARE(nameLabel->text(), name);
    }

    // The context menu holds the action plugins' actions: "Send e-mail" for each address.
    void contextMenuOffersTheActions()
    {
        type(m_window->filterEdit(), QStringLiteral("Anton Novák"));
        QListView *view = m_window->personsView();
        QCOMPARE(view->model()->rowCount(), 1);

        const std::unique_ptr<QMenu> menu(m_window->createContextMenu(view->model()->index(0, 0)));
        QStringList mailTexts;
        QAction *first = nullptr;
        const QList<QAction *> actions = menu->actions();
        for (QAction *action : actions) {
            if (action->property("actionType").toInt() == Orvel::SendEmailAction && !action->isSeparator()) {
                mailTexts << action->text();
                first = first ? first : action;
            }
        }
        QCOMPARE(mailTexts,
                 (QStringList{QStringLiteral("Send e-mail to anton.novak@posteo.example"), QStringLiteral("Send e-mail to anton2001@mailbox.example"),
                              QStringLiteral("Send e-mail to anton@novak-family.example")}));
        QVERIFY(actions.contains(m_window->findDuplicatesAction()));

        MailtoReceiver receiver;
        QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &receiver, "open");
        first->trigger();
        QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
        QCOMPARE(receiver.opened, (QList<QUrl>{QUrl(QStringLiteral("mailto:anton.novak@posteo.example"))}));
    }

    // "Find duplicates…" opens the merge dialog, which lists the sample's groups of duplicates
    // under every rule, whatever the list shows at the time.
    void mergeDialogListsTheDuplicates()
    {
        type(m_window->filterEdit(), QStringLiteral("Lena"));
        m_window->findDuplicatesAction()->trigger();
        auto *dialog = m_window->findChild<Orvel::MergeDialog *>();
        QVERIFY(dialog);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        auto *list = dialog->findChild<QListView *>();
        QVERIFY(list);
        QCOMPARE(dialog->rules(), Orvel::DuplicatesFinder::Rules(Orvel::DuplicatesFinder::AllRules));
        QVERIFY(dialog->isKeepApartOffered());
        QTRY_COMPARE(list->model()->rowCount(), s_duplicateNames.size() + s_nearDuplicateNames.size());

        QStringList groups = listedNames(list->model());
        groups.sort();
        QStringList expected = s_duplicateNames + s_nearDuplicateNames;
        expected.sort();
        QCOMPARE(groups, expected);
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            QCOMPARE(list->model()->rowCount(list->model()->index(row, 0)), 1);
        }

        dialog->reject();
        QTRY_VERIFY(!m_window->findChild<Orvel::MergeDialog *>());
        QCOMPARE(m_window->personsModel()->rowCount(), 62);
    }

    // "Not the Same Person" on a suggested group: it leaves the list, and the next search does
    // not suggest it again; nothing is merged.
    void notTheSamePerson()
    {
        const auto openDialog = [this]() {
            m_window->findDuplicatesAction()->trigger();
            auto *dialog = m_window->findChild<Orvel::MergeDialog *>();
            return dialog && QTest::qWaitForWindowExposed(dialog) ? dialog : nullptr;
        };
        Orvel::MergeDialog *dialog = openDialog();
        QVERIFY(dialog);
        auto *list = dialog->findChild<QListView *>();
        const int groups = s_duplicateNames.size() + s_nearDuplicateNames.size();
        QTRY_COMPARE(list->model()->rowCount(), groups);
        const QModelIndex viktor = list->model()->match(list->model()->index(0, 0), Qt::DisplayRole, QStringLiteral("Viktor Petrow")).value(0);
        QVERIFY(viktor.isValid());
        list->setCurrentIndex(viktor);
        QPushButton *keepApart = nullptr;
        for (QAbstractButton *button : dialog->findChild<QDialogButtonBox *>()->buttons()) {
            if (button->text() == QLatin1String("Not the Same Person")) {
                keepApart = qobject_cast<QPushButton *>(button);
            }
        }
        QVERIFY(keepApart);
        keepApart->click();
        QCOMPARE(list->model()->rowCount(), groups - 1);
        QVERIFY(list->model()->match(list->model()->index(0, 0), Qt::DisplayRole, QStringLiteral("Viktor Petrow")).isEmpty());
        dialog->reject();
        QTRY_VERIFY(!m_window->findChild<Orvel::MergeDialog *>());
        QCOMPARE(m_window->personsModel()->rowCount(), 62);

        dialog = openDialog();
        QVERIFY(dialog);
        list = dialog->findChild<QListView *>();
        QTRY_COMPARE(list->model()->rowCount(), groups - 1);
        dialog->reject();
        QTRY_VERIFY(!m_window->findChild<Orvel::MergeDialog *>());
        for (const auto &pair : PersonManager::instance()->allKeptApart()) {
            QVERIFY(PersonManager::instance()->forgetKeepApart(pair.first, pair.second));
        }
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<PeopleWindow> m_window;
};

QTEST_MAIN(PeopleWindowTest)

#include "tst_peoplewindow.moc"
