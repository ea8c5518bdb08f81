#include "peopleinput.h"
#include "peoplewindow.h"
#include "startup.h"

#include <Orvel/personsmodel.h>
#include <Orvel/personssortfilterproxymodel.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QPushButton>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

#include <memory>

#include <unistd.h>

using namespace PeopleInput;

// People over address books of the test's own: what a search finds, how names sort, and what
// the list area and the bar above it say when there is nothing to list.
class PeopleSearchTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_dir.isValid());
        m_book = m_dir.filePath(QStringLiteral("book"));
        QVERIFY(QDir().mkpath(m_book));
        const QString pixel = m_dir.filePath(QStringLiteral("pixel.png"));
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(pixel));
        QVERIFY(writeCard(m_book + QLatin1String("/zoe.vcf"), QStringLiteral("Zoë Müller"), QStringLiteral("zoe@mueller-family.example"),
                          QStringLiteral("+49 30 1234567")));
        QVERIFY(writeCard(m_book + QLatin1String("/emile.vcf"), QStringLiteral("Émile Zola"), QStringLiteral("emile@zola.example"), QString()));
        QVERIFY(writeCard(m_book + QLatin1String("/lukasz.vcf"), QStringLiteral("Łukasz Nowak"), QString(), QStringLiteral("+48 22 555 0101")));
        QVERIFY(writeCard(m_book + QLatin1String("/bob.vcf"), QStringLiteral("Bob Jones"), QStringLiteral("bob@jones.example"), QString()));
        m_markupName = QStringLiteral("<b>Bold</b> Markup <img src=\"%1\">").arg(pixel);
        QVERIFY(writeCard(m_book + QLatin1String("/markup.vcf"), m_markupName, QStringLiteral("markup@example.org"), QString()));

        StartupOptions options;
        options.databasePath = m_dir.filePath(QStringLiteral("persondb"));
        options.sourceDirs = QStringList{m_book};
        options.sourceIds = QStringList{QStringLiteral("vcard")};
        QString error;
        QVERIFY2(openAddressBooks(options, &error), qPrintable(error));

        m_window = std::make_unique<PeopleWindow>();
        new QAbstractItemModelTester(m_window->personsView()->model(), QAbstractItemModelTester::FailureReportingMode::QtTest, m_window.get());
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QVERIFY(waitUntilLoaded());
        QCOMPARE(m_window->personsView()->model()->rowCount(), 5);
    }

    void init()
    {
        m_window->filterEdit()->clear();
    }

    // The search folds case and accents and looks at names, e-mail addresses and the digits
    // of phone numbers.
    void searchFindsByNameAddressAndNumber_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("names");

        const QStringList zoe{QStringLiteral("Zoë Müller")};
        QTest::newRow("without the umlaut") << QStringLiteral("muller") << zoe;
        QTest::newRow("without the diaeresis, in capitals") << QStringLiteral("ZOE") << zoe;
        QTest::newRow("with the accents") << QStringLiteral("Müller") << zoe;
        QTest::newRow("e-mail domain") << QStringLiteral("mueller-family") << zoe;
        QTest::newRow("phone number, spaced otherwise") << QStringLiteral("301 234 567") << zoe;
        QTest::newRow("stroked letter") << QStringLiteral("lukasz") << QStringList{QStringLiteral("Łukasz Nowak")};
        QTest::newRow("part of another number") << QStringLiteral("555 0101") << QStringList{QStringLiteral("Łukasz Nowak")};
    }

    void searchFindsByNameAddressAndNumber()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, names);

        type(m_window->filterEdit(), typed);
        QCOMPARE(listedNames(m_window->personsView()->model()), names);
        QVERIFY(!m_window->listStateLabel()->isVisible());
    }

    // A search that finds nobody says so in the list area, quoting the search.
    void noMatchIsSaid()
    {
        type(m_window->filterEdit(), QStringLiteral("nobody here"));
        QCOMPARE(m_window->personsView()->model()->rowCount(), 0);
        QVERIFY(m_window->listStateLabel()->isVisible());
        QCOMPARE(m_window->listStateLabel()->text(), QStringLiteral("No person matches “nobody here”"));
        m_window->filterEdit()->clear();
        QVERIFY(!m_window->listStateLabel()->isVisible());
        QVERIFY(m_window->personsView()->isVisible());
    }

    // Accented and stroked initials sort with their letter, as the locale's collation has it.
    void sortsAsTheLocaleDoes()
    {
        QStringList names = listedNames(m_window->personsView()->model());
        names.removeAll(m_markupName);
        QCOMPARE(names, (QStringList{QStringLiteral("Bob Jones"), QStringLiteral("Émile Zola"), QStringLiteral("Łukasz Nowak"),
                                     QStringLiteral("Zoë Müller")}));
    }

    // A name with markup shows as the text it is wherever the window shows it: no label draws
    // it as rich text, so neither the bold nor the local image it names appear.
    void markupInANameStaysText()
    {
        QVERIFY(m_window->selectPerson(QStringLiteral("Markup")));
        QTest::qWait(300);
        const QList<QLabel *> labels = m_window->findChildren<QLabel *>();
        bool shown = false;
        for (const QLabel *label : labels) {
            if (!label->text().contains(QLatin1String("<b>Bold</b>"))) {
                continue;
            }
            shown = shown || label->isVisible();
            const bool rich = label->textFormat() == Qt::RichText || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
            QVERIFY2(!rich, qPrintable(label->objectName() + QLatin1String(" shows the name as rich text")));
        }
        QVERIFY(shown);
    }

    // An address book that cannot be read is named above the list with what went wrong, the
    // list says that nothing could be read, and the choice is remembered for the next start.
    void unreadableFolderIsNamed_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");

        QTest::newRow("a file, not a folder") << QStringLiteral("file") << QStringLiteral("This is not a folder");
        QTest::newRow("missing") << QStringLiteral("missing") << QStringLiteral("The folder does not exist");
        QTest::newRow("no permission") << QStringLiteral("unreadable") << QStringLiteral("The folder cannot be read: permission denied");
    }

    void unreadableFolderIsNamed()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);

        const QString path = m_dir.filePath(kind);
        if (kind == QLatin1String("file")) {
            QVERIFY(writeCard(path, QStringLiteral("Not A Folder"), QString(), QString()));
        } else if (kind == QLatin1String("unreadable")) {
            if (geteuid() == 0) {
                QSKIP("root reads every folder");
            }
            QVERIFY(QDir().mkpath(path));
            QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
        }

        m_window->useFolder(path);
        QVERIFY(waitUntilLoaded());
        QCOMPARE(PeopleWindow::rememberedFolder(), path);
        QTRY_VERIFY(m_window->readErrorLabel()->isVisible());
        QCOMPARE(m_window->readErrorLabel()->text(), QStringLiteral("Could not read %1: %2").arg(path, message));
        QVERIFY(m_window->listStateLabel()->isVisible());
        QCOMPARE(m_window->listStateLabel()->text(), QStringLiteral("No contacts could be read. The message above says why."));
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // "Choose folder…" in the bar over an unreadable folder picks another one, which is read
    // at once and remembered.
    void chooseFolderFromTheBar()
    {
        m_window->useFolder(m_dir.filePath(QStringLiteral("missing")));
        QVERIFY(waitUntilLoaded());
        QTRY_VERIFY(m_window->readErrorLabel()->isVisible());
        auto *button = m_window->findChild<QPushButton *>(QStringLiteral("barChooseFolder"));
        QVERIFY(button && button->isVisible());
        button->click();
        auto *dialog = m_window->findChild<QFileDialog *>();
        QVERIFY(dialog);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QCOMPARE(dialog->fileMode(), QFileDialog::Directory);
        // What the dialog says when the user picks the folder; its file system model is too
        // slow to drive offscreen.
        Q_EMIT dialog->fileSelected(m_book);
        dialog->reject();
        QVERIFY(waitUntilLoaded());
        QTRY_COMPARE(m_window->personsView()->model()->rowCount(), 5);
        QVERIFY(!m_window->readErrorLabel()->isVisible());
        QCOMPARE(PeopleWindow::rememberedFolder(), m_book);
    }

    // An empty address book says where contacts come from, and reading a good folder again
    // takes the message away.
    void emptyFolderSaysWhereContactsComeFrom()
    {
        const QString empty = m_dir.filePath(QStringLiteral("empty"));
        QVERIFY(QDir().mkpath(empty));
        m_window->useFolder(empty);
        QVERIFY(waitUntilLoaded());
        QVERIFY(!m_window->readErrorLabel()->isVisible());
        QVERIFY(m_window->listStateLabel()->isVisible());
        QCOMPARE(m_window->listStateLabel()->text(),
                 QStringLiteral("No contacts yet. People shows the contacts of the vCard files (.vcf) in:\n%1").arg(empty));

        m_window->useFolder(m_book);
        QVERIFY(waitUntilLoaded());
        QCOMPARE(m_window->personsView()->model()->rowCount(), 5);
        QVERIFY(!m_window->listStateLabel()->isVisible());
        QVERIFY(!m_window->readErrorLabel()->isVisible());
    }

private:
    bool waitUntilLoaded()
    {
        if (m_window->personsModel()->isInitialized()) {
            return true;
        }
        QSignalSpy initialized(m_window->personsModel(), &Orvel::PersonsModel::modelInitialized);
        return initialized.wait(60000);
    }

    QTemporaryDir m_dir;
    QString m_book;
    QString m_markupName;
    std::unique_ptr<PeopleWindow> m_window;
};

QTEST_MAIN(PeopleSearchTest)

#include "tst_peoplesearch.moc"
