/*
 * Checks PersonActionsModel, a list model that offers the actions available for one person, in C++
 * and by the names a QML view would use. Contact data comes from a fake address book registered as
 * the data source, and actions come from a test plugin, so the expected rows follow from the
 * emails and phone number each test person has. initTestCase() sets up plugins, icon theme and
 * data source once, before a model exists; init() then adds the same three persons ahead of each
 * test. The tests set a URI, read the rows back at once, and count signals and child objects to
 * see what was loaded, kept or dropped.
 */
#include "personactionsmodel.h"

#include <Orvel/abstractcontact.h>
#include <Orvel/actions.h>
#include <Orvel/persondata.h>
#include <Orvel/personpluginmanager.h>

#include "fakeaddressbook.h"
#include "fakecontactsource.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QLibraryInfo>
#include <QPointer>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using Orvel::AbstractContact;
using Orvel::PersonActionsModel;

// An empty phone leaves the key out altogether, so the contact has no phone property rather than
// an empty one.
static QVariantMap withEmails(const QStringList &emails, const QString &phone = QString())
{
    QVariantMap properties{{AbstractContact::AllEmailsProperty, emails}};
    if (!phone.isEmpty()) {
        properties.insert(AbstractContact::PhoneNumberProperty, phone);
    }
    return properties;
}

// Collects the texts in row order, so a single comparison with a list covers row count, order and
// wording.
static QStringList texts(const QAbstractItemModel &model)
{
    QStringList result;
    for (int row = 0; row < model.rowCount(); ++row) {
        result.append(model.index(row, 0).data(Qt::DisplayRole).toString());
    }
    return result;
}

// Finds the role number by its name, as QML does. The result is null when the row is out of range
// or holds no QAction, because the cast of an empty variant's pointer gives null.
static QAction *actionAt(const QAbstractItemModel &model, int row)
{
    const QHash<int, QByteArray> names = model.roleNames();
    return qobject_cast<QAction *>(model.index(row, 0).data(names.key("action")).value<QObject *>());
}

class PersonActionsModelTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void rolesOfARow();
    void settingTheSameUriAgainLoadsOnce();
    void emptyUriEmptiesTheModel();
    void dataChangeReloadsWithoutPersonChanged();
    void triggerActionOutsideTheList_data();
    void triggerActionOutsideTheList();
    void triggerActionReachesTheRowsAction();

private:
    // The directory is deleted with this object, so as a member it keeps the theme files on disk
    // through all the tests.
    QTemporaryDir m_iconDir;
    OrvelTest::FakeAddressBook m_book;
};

void PersonActionsModelTest::initTestCase()
{
    // Redirects the standard paths to test locations, away from the user's own settings and data.
    QStandardPaths::setTestModeEnabled(true);
    // The test's own action plugin and Qt's plugins, but none of the build tree's action plugins.
    QCoreApplication::setLibraryPaths({QStringLiteral(ORVEL_DECLARATIVE_TEST_PLUGIN_DIR), QLibraryInfo::location(QLibraryInfo::PluginsPath)});
    // A one-icon theme, so that the plugin's theme icon has a name.
    QVERIFY(m_iconDir.isValid());
    // The directory name is what setThemeName() looks for under the search path, so the two
    // strings must stay equal.
    QDir theme(m_iconDir.filePath(QStringLiteral("orveltest")));
    QVERIFY(theme.mkpath(QStringLiteral("16x16/actions")));
    QFile index(theme.filePath(QStringLiteral("index.theme")));
    QVERIFY(index.open(QIODevice::WriteOnly));
    index.write("[Icon Theme]\nName=orveltest\nDirectories=16x16/actions\n\n[16x16/actions]\nSize=16\nType=Fixed\n");
    // Closing flushes the index to disk before QIcon looks for the theme.
    index.close();
    QImage icon(16, 16, QImage::Format_RGB32);
    icon.fill(Qt::green);
    // The file's base name is the icon name that rolesOfARow() expects back.
    QVERIFY(icon.save(theme.filePath(QStringLiteral("16x16/actions/mail-message-new.png"))));
    QIcon::setThemeSearchPaths({m_iconDir.path()});
    QIcon::setThemeName(QStringLiteral("orveltest"));

    // The tests read rows straight after setPersonUri() without running the event loop, so they
    // need the contact's data to be there at once.
    m_book.setCompleteOnCreate(true);
    Orvel::PersonPluginManager::setDataSourcePlugins({{m_book.sourceId(), m_book.createSource()}});
}

void PersonActionsModelTest::init()
{
    // The persons cover two actions of one kind, two of different kinds, and none: two rows, two
    // rows and zero rows.
    m_book.add(QStringLiteral("fake://two-mails"), withEmails({QStringLiteral("a@example.org"), QStringLiteral("b@example.org")}));
    m_book.add(QStringLiteral("fake://mail-and-phone"), withEmails({QStringLiteral("c@example.org")}, QStringLiteral("+1 555")));
    m_book.add(QStringLiteral("fake://nothing"), {{AbstractContact::NameProperty, QStringLiteral("Nobody to call")}});
}

// Each row answers its action's text, icon, tool tip, icon name, the action and its kind.
void PersonActionsModelTest::rolesOfARow()
{
    PersonActionsModel model;
    // Attached before the URI is set, so the tester also watches the reset that fills the model
    // and reports broken model rules as test failures.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setPersonUri(QStringLiteral("fake://mail-and-phone"));

    const QHash<int, QByteArray> names = model.roleNames();
    QCOMPARE(names.value(Qt::DisplayRole), QByteArray("display"));
    QCOMPARE(names.value(Qt::DecorationRole), QByteArray("decoration"));
    QCOMPARE(names.value(Qt::ToolTipRole), QByteArray("toolTip"));
    QCOMPARE(names.value(Qt::UserRole + 1), QByteArray("iconName"));
    QCOMPARE(names.value(Qt::UserRole + 2), QByteArray("action"));
    QCOMPARE(names.value(Qt::UserRole + 3), QByteArray("actionType"));

    QCOMPARE(texts(model), QStringList({QStringLiteral("Mail c@example.org"), QStringLiteral("Call +1 555")}));
    QCOMPARE(model.property("count").toInt(), 2);
    // The list is flat: a row has no child rows.
    QCOMPARE(model.rowCount(model.index(0, 0)), 0);

    const QModelIndex mail = model.index(0, 0);
    QCOMPARE(mail.data(Qt::ToolTipRole).toString(), QStringLiteral("Write to c@example.org"));
    QCOMPARE(mail.data(Qt::DecorationRole).userType(), int(QMetaType::QIcon));
    QCOMPARE(mail.data(Qt::UserRole + 1).toString(), QStringLiteral("mail-message-new"));
    QCOMPARE(mail.data(Qt::UserRole + 3), QVariant(int(Orvel::SendEmailAction)));
    // Pins the number itself; the check above would still pass if the enum were renumbered.
    QCOMPARE(mail.data(Qt::UserRole + 3).toInt(), 3);
    QAction *mailAction = actionAt(model, 0);
    QVERIFY(mailAction);
    // The model owns its actions, which is also why findChildren() on the model can count them
    // elsewhere.
    QCOMPARE(mailAction->parent(), &model);
    QCOMPARE(mailAction->text(), QStringLiteral("Mail c@example.org"));

    const QModelIndex call = model.index(1, 0);
    // An action without a kind gives an invalid variant, not 0, so it can't be mistaken for an
    // enum value.
    QVERIFY(!call.data(Qt::UserRole + 3).isValid());
    QCOMPARE(call.data(Qt::UserRole + 1).toString(), QString());
    // Roles the model doesn't offer answer nothing: EditRole, and the numbers just before and just
    // after the three custom ones.
    QVERIFY(!call.data(Qt::EditRole).isValid());
    QVERIFY(!call.data(Qt::UserRole).isValid());
    QVERIFY(!call.data(Qt::UserRole + 4).isValid());
}

// A repeated URI neither announces a change nor asks the plugins again.
void PersonActionsModelTest::settingTheSameUriAgainLoadsOnce()
{
    PersonActionsModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy personSpy(&model, &PersonActionsModel::personChanged);
    QSignalSpy resetSpy(&model, &QAbstractItemModel::modelReset);
    QVERIFY(personSpy.isValid());
    QVERIFY(resetSpy.isValid());

    // One set goes through the property and one through the setter; both spies already listen, so
    // a count of 1 covers the two calls together.
    model.setProperty("personUri", QStringLiteral("fake://two-mails"));
    model.setPersonUri(QStringLiteral("fake://two-mails"));

    QCOMPARE(personSpy.count(), 1);
    QCOMPARE(resetSpy.count(), 1);
    QCOMPARE(model.findChildren<QAction *>().size(), 2);
    QCOMPARE(model.personUri(), QStringLiteral("fake://two-mails"));
}

// An empty URI drops the person and the rows; a later URI fills the model again.
void PersonActionsModelTest::emptyUriEmptiesTheModel()
{
    PersonActionsModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setPersonUri(QStringLiteral("fake://two-mails"));
    QCOMPARE(model.rowCount(), 2);
    // QPointer turns null when its object is destroyed, which lets the later check tell whether
    // the action outlived the reset.
    QPointer<QAction> held = actionAt(model, 0);

    QSignalSpy personSpy(&model, &PersonActionsModel::personChanged);
    QVERIFY(personSpy.isValid());
    model.setPersonUri(QString());

    QCOMPARE(personSpy.count(), 1);
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.property("count").toInt(), 0);
    // No event loop runs in between, so a PersonData merely scheduled with deleteLater() would
    // still be found here.
    QVERIFY(model.findChildren<Orvel::PersonData *>().isEmpty());
    QVERIFY(held);

    model.setPersonUri(QStringLiteral("fake://mail-and-phone"));
    QCOMPARE(personSpy.count(), 2);
    QCOMPARE(texts(model), QStringList({QStringLiteral("Mail c@example.org"), QStringLiteral("Call +1 555")}));
    QCOMPARE(model.findChildren<Orvel::PersonData *>().size(), 1);

    model.setPersonUri(QStringLiteral("fake://nothing"));
    QCOMPARE(model.rowCount(), 0);
    // A person without actions still has its PersonData, and the previous person's is gone.
    QCOMPARE(model.findChildren<Orvel::PersonData *>().size(), 1);
}

// A change of the person resets the model to the new actions; personChanged stays silent and
// actions handed out before stay alive.
void PersonActionsModelTest::dataChangeReloadsWithoutPersonChanged()
{
    PersonActionsModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setPersonUri(QStringLiteral("fake://two-mails"));
    QPointer<QAction> held = actionAt(model, 1);

    QSignalSpy personSpy(&model, &PersonActionsModel::personChanged);
    QSignalSpy resetSpy(&model, &QAbstractItemModel::modelReset);
    QVERIFY(personSpy.isValid());
    QVERIFY(resetSpy.isValid());
    // The row count is 2 before and after, so only the reset and the texts can show that the rows
    // were reloaded.
    m_book.change(QStringLiteral("fake://two-mails"), withEmails({QStringLiteral("z@example.org")}, QStringLiteral("+1 777")));

    QCOMPARE(resetSpy.count(), 1);
    QCOMPARE(personSpy.count(), 0);
    QCOMPARE(texts(model), QStringList({QStringLiteral("Mail z@example.org"), QStringLiteral("Call +1 777")}));
    QVERIFY(held);
    // The old action keeps its text, so it was not reused for the new data.
    QCOMPARE(held->text(), QStringLiteral("Mail b@example.org"));
}

// With two rows, 0 and 1 are valid: -1 lies just below, 2 is the first past the end, and 1000 is
// far beyond. The last two cases have no rows at all, once with a person and once without.
void PersonActionsModelTest::triggerActionOutsideTheList_data()
{
    QTest::addColumn<QString>("personUri");
    QTest::addColumn<int>("row");

    QTest::newRow("row -1") << QStringLiteral("fake://two-mails") << -1;
    QTest::newRow("row count") << QStringLiteral("fake://two-mails") << 2;
    QTest::newRow("far past the end") << QStringLiteral("fake://two-mails") << 1000;
    QTest::newRow("row 0 of an empty model") << QStringLiteral("fake://nothing") << 0;
    QTest::newRow("row 0 without a person") << QString() << 0;
}

// A row that holds no action triggers nothing and warns.
void PersonActionsModelTest::triggerActionOutsideTheList()
{
    QFETCH(QString, personUri);
    QFETCH(int, row);

    PersonActionsModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setPersonUri(personUri);
    // QSignalSpy can't be copied, so the list holds pointers. For a model without rows it stays
    // empty and the warning is the whole check.
    QList<QSignalSpy *> spies;
    for (int i = 0; i < model.rowCount(); ++i) {
        spies.append(new QSignalSpy(actionAt(model, i), &QAction::triggered));
        QVERIFY(spies.last()->isValid());
    }

    // The text must match exactly, including the space before the full stop: row 2 of two gives
    // "no action in row 2 . Actions available: 2".
    const QByteArray warning = "no action in row " + QByteArray::number(row) + " . Actions available: " + QByteArray::number(model.rowCount());
    // Has to come before the call; the test also fails if the announced warning never arrives.
    QTest::ignoreMessage(QtWarningMsg, warning.constData());
    // Calling by name succeeds only if the method is known to the meta-object system, which QML
    // needs too.
    QVERIFY(QMetaObject::invokeMethod(&model, "triggerAction", Q_ARG(int, row)));

    for (QSignalSpy *spy : qAsConst(spies)) {
        QCOMPARE(spy->count(), 0);
    }
    qDeleteAll(spies);
}

// triggerAction(row) triggers exactly the action that the "action" role of that row gives.
void PersonActionsModelTest::triggerActionReachesTheRowsAction()
{
    PersonActionsModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setPersonUri(QStringLiteral("fake://two-mails"));
    QSignalSpy first(actionAt(model, 0), &QAction::triggered);
    QSignalSpy second(actionAt(model, 1), &QAction::triggered);
    QVERIFY(first.isValid());
    QVERIFY(second.isValid());

    model.triggerAction(1);
    QCOMPARE(first.count(), 0);
    QCOMPARE(second.count(), 1);

    model.setPersonUri(QStringLiteral("fake://mail-and-phone"));
    QSignalSpy only(actionAt(model, 0), &QAction::triggered);
    QVERIFY(only.isValid());
    model.triggerAction(0);
    QCOMPARE(only.count(), 1);
    // The old action's count stays at 1, so after a change of person row 0 no longer leads to the
    // earlier actions.
    QCOMPARE(second.count(), 1);
}

QTEST_MAIN(PersonActionsModelTest)

#include "tst_personactionsmodel.moc"
