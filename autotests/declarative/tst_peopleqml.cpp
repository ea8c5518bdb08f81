/*
 * Drives people.qml in a real QQuickView with key clicks and method calls, then compares what the
 * window, its accessible names and the PersonManager tell. A test fills the book in m_env, calls
 * showApp(), acts, and waits with QTRY macros, since the list, the details and the duplicates
 * search follow changes through the event loop. The free functions walk the item tree by object
 * name, so the names set in the QML are part of the contract. cleanup() puts the shared singletons
 * back between tests. The last tests start the built program as a child process and judge its exit
 * code, output or screenshot.
 */
#include <Orvel/abstractcontact.h>
#include <Orvel/allcontactsmonitor.h>
#include <Orvel/basepersonsdatasource.h>
#include <Orvel/personmanager.h>
#include <Orvel/personpluginmanager.h>

#include "storeenvironment.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QScopeGuard>
#include <QPalette>
#include <QGuiApplication>
#include <QProcessEnvironment>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <memory>

using Orvel::AbstractContact;

namespace
{
// The keys by which the tests find a contact again in PersonManager. personUriForContact() gives
// an empty string for a contact that is in no merged person, so comparing it for two of these keys
// tells whether they are joined.
const QString s_alice = QStringLiteral("fake://alice");
const QString s_aliceAgain = QStringLiteral("fake://alice-again");
const QString s_bob = QStringLiteral("fake://bob");

const QString s_unreadable = QStringLiteral("/srv/contacts/locked");

// An address book that cannot be read at all, as a folder without permission reports it.
class UnreadableMonitor : public Orvel::AllContactsMonitor
{
public:
    UnreadableMonitor()
    {
        // Both calls run inside the constructor, before the caller of createAllContactsMonitor()
        // has a pointer it could connect to. The error comes before the end of the fetch, so it is
        // already reported when the fetch is declared failed.
        reportReadError(s_unreadable, QStringLiteral("Permission denied"));
        emitInitialFetchComplete(false);
    }
};

// Stands in for the fake book in unreadableBookIsNamed(). Whoever asks it for contacts gets a
// monitor that has already failed, so the window meets the error while it loads and not later.
class UnreadableSource : public Orvel::BasePersonsDataSource
{
public:
    UnreadableSource()
        : BasePersonsDataSource(nullptr)
    {
    }
    QString sourceId() const override
    {
        // The same text is the key under which unreadableBookIsNamed() registers this source; keep
        // the two equal.
        return QStringLiteral("locked");
    }

protected:
    Orvel::AllContactsMonitor *createAllContactsMonitor() override
    {
        // A new monitor without a parent on each call; this class keeps no pointer to it.
        return new UnreadableMonitor;
    }
};

// The runner's "addressBooks", which would start the application again on a folder.
class OpenedFolders : public QObject
{
    Q_OBJECT
public:
    Q_INVOKABLE QString open(const QString &folder)
    {
        // The path is only noted and nothing is started, so chosenFolderIsOpened() can compare the
        // list with the folders it expects, in order and with repeats.
        folders.append(folder);
        return QString();
    }
    QStringList folders;
};

// Calls onSignal for each signal connected to fire().
class SignalProbe : public QObject
{
    Q_OBJECT
public:
    // Has to be set before a connected signal can arrive: calling an empty std::function throws.
    std::function<void()> onSignal;
public Q_SLOTS:
    // A real slot, because the signal it serves is known by name only. The string form of
    // connect() needs a slot that moc has recorded and takes no lambda.
    void fire()
    {
        onSignal();
    }
};

// Every item below @p item, depth first, @p item included.
QList<QQuickItem *> allItems(QQuickItem *item)
{
    // The item comes first, then each child with its whole subtree in childItems() order. Callers
    // that take the first or second match depend on this order. The walk follows visual children,
    // which is how list delegates are reached; a Menu is no item and has to be looked up with
    // findChild(). The item must not be null.
    QList<QQuickItem *> items{item};
    const QList<QQuickItem *> children = item->childItems();
    for (QQuickItem *child : children) {
        items.append(allItems(child));
    }
    return items;
}

QList<QQuickItem *> itemsNamed(QQuickItem *root, const QString &objectName)
{
    // Hidden items are found too, so a caller that means "on screen" has to ask isVisible() as
    // well. With no match the list is empty, and value(0) on it gives null.
    QList<QQuickItem *> found;
    const QList<QQuickItem *> items = allItems(root);
    for (QQuickItem *item : items) {
        if (item->objectName() == objectName) {
            found.append(item);
        }
    }
    return found;
}

// The item's Accessible attached object, which QML parents to the item; null without one.
QObject *accessibleOf(QQuickItem *item)
{
    // Looks at direct QObject children only. The class is compared by name because Qt declares it
    // in a private header, so there is no public type to cast to.
    const QList<QObject *> children = item->children();
    for (QObject *child : children) {
        if (qstrcmp(child->metaObject()->className(), "QQuickAccessibleAttached") == 0) {
            return child;
        }
    }
    return nullptr;
}

QString accessibleName(QQuickItem *item)
{
    // An item without the attached object and one whose name is empty both give an empty string,
    // and everyInteractiveItemHasAName() counts both as unnamed.
    QObject *accessible = accessibleOf(item);
    return accessible ? accessible->property("name").toString() : QString();
}

// Something a user can press, tick, type into or move through.
bool isInteractive(QQuickItem *item)
{
    // inherits() also accepts derived classes, so a CheckBox passes as a QQuickAbstractButton and
    // a TextField as a QQuickTextInput. Class names serve here because these types have no public
    // headers.
    if (item->inherits("QQuickAbstractButton") || item->inherits("QQuickScrollBar") || item->inherits("QQuickTextInput")
        || item->inherits("QQuickTextEdit") || item->inherits("QQuickMouseArea") || item->inherits("QQuickTabBar")) {
        return true;
    }
    // Catches what the class names above miss, such as a list or a pane that takes the focus with
    // Tab.
    return item->activeFocusOnTab();
}

// A person's picture, from the avatar provider or the placeholder.
bool isPersonPicture(QQuickItem *item)
{
    // An item without a source property gives an invalid QVariant, which turns into an empty URL
    // and matches neither prefix. An image from elsewhere, such as a decoration, is therefore no
    // person's picture and needs no name.
    const QString source = item->property("source").toUrl().toString();
    return item->inherits("QQuickImage")
        && (source.startsWith(QLatin1String("image://orvel-avatar/")) || source.startsWith(QLatin1String("qrc:/org.quendal.orvel/")));
}

// What identifies an item in a failure message.
QString describe(QQuickItem *item)
{
    // The form of arg() with three strings replaces all places in one pass, so a "%1" inside an
    // item's own text is left alone. An item without a text property adds nothing after its name.
    return QStringLiteral("%1 \"%2\" %3").arg(QString::fromLatin1(item->metaObject()->className()), item->objectName(),
                                             item->property("text").toString());
}
}

// QTest runs the private slots in the order declared here: initTestCase() once at the start,
// cleanup() after each test function and after each row of a _data function. A test therefore
// starts with no view and with the fake book registered, whatever the one before it did.
class PeopleQmlTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void markupInANameStaysText();
    void keyboardSelectsTicksAndMerges();
    void keyboardMergesADuplicatesGroup();
    void personRowShowsWhatTheReaderHears();
    void refusedPictureShowsThePlaceholder_data();
    void refusedPictureShowsThePlaceholder();
    void undoFromTheSearchField();
    void separateThenUndo();
    void detailsFollowTheSelectedPerson();
    void presenceOnlyWhereToldAndNamesWrap();
    void scrollBarShowsWhileKeysMove();
    void longUnbrokenTextStaysInside();
    void darkPaletteKeepsButtonsReadable();
    void unreadableBookIsNamed();
    void emptyAndMissingFolderSayWhy();
    void searchFoldsAccentsAndFindsNumbers_data();
    void searchFoldsAccentsAndFindsNumbers();
    void everyInteractiveItemHasAName();
    void chosenFolderIsOpened_data();
    void chosenFolderIsOpened();
    void missingFolderOpensTheWindow();
    void paletteFromTheEnvironment_data();
    void paletteFromTheEnvironment();
    void remembersTheChosenFolder_data();
    void remembersTheChosenFolder();
    void helpWithoutADisplay_data();
    void helpWithoutADisplay();

private:
    // Shows people.qml over the book as it is now, and waits until it has loaded.
    bool showApp(const QVariantMap &runnerTells = {});
    // Valid only after showApp() has returned true, and only until cleanup() destroys the view;
    // item pointers taken from it end at the same time.
    QQuickItem *root() const;
    // A property that people.qml does not have gives an invalid QVariant, which reads as false, 0
    // or an empty string. A renamed property therefore shows up as a wrong value or a timeout, not
    // as an error about its name.
    QVariant rootProperty(const char *name) const;
    // Sorted, so that it says which persons are shown but not where; namesInListOrder() is the one
    // for order.
    QStringList shownNames() const;
    QStringList namesInListOrder() const;
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void type(const QString &text);
    // What the details pane shows: "name|accessible name|addresses|actions".
    QString shownDetails() const;
    // Empty when the list has no current row.
    QString currentRowName() const;
    void pickPerson(const QString &text);

    // Declared before m_view, so it is destroyed after it and the window does not outlive the book
    // it shows.
    OrvelTest::StoreEnvironment m_env;
    std::unique_ptr<QQuickView> m_view;
};

void PeopleQmlTest::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("orvel-tests"));
    // Qt takes this setting only before the first QQuickWindow is constructed, so it belongs here
    // and not in showApp(). The software backend draws without a graphics card.
    QQuickWindow::setSceneGraphBackend(QStringLiteral("software"));
    QVERIFY(m_env.setUp(true));
}

void PeopleQmlTest::cleanup()
{
    // The view goes first, so that no page is still bound to the persons and sources that the next
    // lines replace. QTest calls cleanup() also when a check has failed and left the test early.
    m_view.reset();
    // unreadableBookIsNamed() registers another source in place of the fake book; without this
    // line the tests after it would run on a book that cannot be read.
    Orvel::PersonPluginManager::setDataSourcePlugins(
        QHash<QString, Orvel::BasePersonsDataSource *>{{m_env.book().sourceId(), m_env.book().createSource()}});
    QVERIFY(m_env.reset());
    // A pair kept apart by one test would stay out of the duplicates review in a later test that
    // uses the same contacts. The pairs are copied into a local list before the loop, because each
    // turn removes one from the record they came from.
    const auto keptApart = PersonManager::instance()->allKeptApart();
    for (const auto &pair : keptApart) {
        PersonManager::instance()->forgetKeepApart(pair.first, pair.second);
    }
}

bool PeopleQmlTest::showApp(const QVariantMap &runnerTells)
{
    m_view.reset(new QQuickView);
    // The context properties have to be there before setSource(), which creates the page and
    // evaluates its bindings; set later, the names would be unknown during loading. The import
    // path has to come first for the same reason.
    for (auto it = runnerTells.cbegin(); it != runnerTells.cend(); ++it) {
        m_view->rootContext()->setContextProperty(it.key(), it.value());
    }
    m_view->engine()->addImportPath(QStringLiteral(ORVEL_QML_IMPORT_DIR));
    m_view->setResizeMode(QQuickView::SizeRootObjectToView);
    m_view->setSource(QUrl::fromLocalFile(QStringLiteral(ORVEL_PEOPLE_QML)));
    // A local file is loaded before setSource() returns, so the status can be read at once. The
    // QML errors are printed here because the caller's QVERIFY(showApp()) would only say that it
    // was false.
    if (m_view->status() != QQuickView::Ready) {
        qWarning() << m_view->errors();
        return false;
    }
    m_view->show();
    m_view->requestActivate();
    // An item has active focus only in an active window. Without this wait the first key could
    // come too early, and the hasActiveFocus() checks would fail on a slow desktop.
    if (!QTest::qWaitForWindowActive(m_view.get())) {
        return false;
    }
    // Runs the event loop for up to five seconds until the page sets its own "loaded" property, so
    // that tests can look at the rows straight after showApp().
    return QTest::qWaitFor([this]() { return rootProperty("loaded").toBool(); }, 5000);
}

QQuickItem *PeopleQmlTest::root() const
{
    return m_view->rootObject();
}

QVariant PeopleQmlTest::rootProperty(const char *name) const
{
    return root()->property(name);
}

QStringList PeopleQmlTest::shownNames() const
{
    QStringList names;
    const QList<QQuickItem *> labels = itemsNamed(root(), QStringLiteral("personName"));
    for (QQuickItem *label : labels) {
        // Rows that the view keeps but hides are left out. A ListView also creates delegates only
        // near its visible part, so this serves the small books of these tests and would not list
        // every name of a long one.
        if (label->isVisible()) {
            names.append(label->property("text").toString());
        }
    }
    // Sorted by code point, not by the locale, so an expected list has to be written in that
    // order. Two persons of one name give the name twice.
    names.sort();
    return names;
}

QStringList PeopleQmlTest::namesInListOrder() const
{
    QList<QQuickItem *> rows = itemsNamed(root(), QStringLiteral("personDelegate"));
    // The child order of delegates is the order of their creation, so the position on screen is
    // what tells the order of the list.
    std::sort(rows.begin(), rows.end(), [](QQuickItem *a, QQuickItem *b) { return a->y() < b->y(); });
    QStringList names;
    for (QQuickItem *row : qAsConst(rows)) {
        names.append(row->property("name").toString());
    }
    return names;
}

void PeopleQmlTest::press(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    // The key goes to the window and not to a chosen item, so it reaches whatever has the focus
    // and can trigger shortcuts, as a user's key does. A test has to move the focus first, with
    // keys as well.
    QTest::keyClick(m_view.get(), key, modifiers);
}

void PeopleQmlTest::type(const QString &text)
{
    // One key click for each character, sent as a Latin-1 byte. The callers pass plain ASCII: a
    // character outside Latin-1 turns into 0 and would not arrive.
    for (const QChar c : text) {
        QTest::keyClick(m_view.get(), c.toLatin1());
    }
}

// A name holding markup shows as the characters it is, and the image it names is never fetched.
void PeopleQmlTest::markupInANameStaysText()
{
    // listen() without a port picks a free one, which is then written into the image address. If
    // any text were drawn as rich text, its img tag would make a request here, and the counter
    // would tell.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    int connections = 0;
    connect(&server, &QTcpServer::newConnection, this, [&connections]() { ++connections; });
    const QString name = QStringLiteral("<h1>Big</h1><img src=\"http://127.0.0.1:%1/pixel.png\">").arg(server.serverPort());
    m_env.book().add(s_alice, {{AbstractContact::NameProperty, name}, {AbstractContact::AllEmailsProperty, QStringList{name}}});
    QVERIFY(showApp());
    // A function written in QML takes its arguments as QVariant, so the Q_ARG must name that type
    // or invokeMethod() finds no match and returns false. selectPerson finds a person by a part of
    // the name.
    QVERIFY(QMetaObject::invokeMethod(root(), "selectPerson", Q_ARG(QVariant, QStringLiteral("<h1>"))));
    QTRY_VERIFY(!itemsNamed(root(), QStringLiteral("detailName")).isEmpty()
                && itemsNamed(root(), QStringLiteral("detailName")).first()->property("text").toString() == name);
    // That nothing connects cannot be waited for as a condition, so a request gets a fixed 200 ms
    // of event loop in which it could arrive before the count is read.
    QTest::qWait(200);

    const QList<QQuickItem *> delegateNames = itemsNamed(root(), QStringLiteral("personName"));
    QCOMPARE(delegateNames.size(), 1);
    QCOMPARE(delegateNames.first()->property("text").toString(), name);
    // Every text that shows the name, in the list and in the details, is plain.
    int shown = 0;
    const QList<QQuickItem *> items = allItems(root());
    for (QQuickItem *item : items) {
        if (item->inherits("QQuickText") && item->property("text").toString().contains(QLatin1String("<h1>"))) {
            ++shown;
            QVERIFY2(item->property("textFormat").toInt() == 0 /* Text.PlainText */, qPrintable(describe(item)));
        }
    }
    QVERIFY(shown >= 3); // the row, the heading, the address
    QCOMPARE(connections, 0);
    QVERIFY(!server.hasPendingConnections());
}

// Tab from the search reaches the list, Down moves, Enter opens; Space and Shift+Down tick,
// Ctrl+M merges the ticked persons, Ctrl+Z undoes.
void PeopleQmlTest::keyboardSelectsTicksAndMerges()
{
    // The three names sort as Alice, Bob, Carol, and the keys below count on it: Tab lands on
    // Alice and one Down reaches Bob.
    m_env.book().add(s_alice, {{AbstractContact::NameProperty, QStringLiteral("Alice")}});
    m_env.book().add(s_bob, {{AbstractContact::NameProperty, QStringLiteral("Bob")}});
    m_env.book().add(QStringLiteral("fake://carol"), {{AbstractContact::NameProperty, QStringLiteral("Carol")}});
    QVERIFY(showApp());
    QQuickItem *search = itemsNamed(root(), QStringLiteral("searchField")).value(0);
    QQuickItem *list = itemsNamed(root(), QStringLiteral("personList")).value(0);
    QVERIFY(search && list);
    QVERIFY(search->hasActiveFocus());

    press(Qt::Key_Tab);
    QVERIFY(list->hasActiveFocus());
    QCOMPARE(rootProperty("currentUri").toString(), s_alice);
    press(Qt::Key_Down);
    QCOMPARE(rootProperty("currentUri").toString(), s_bob);
    // Return opens the current row and moves the focus into the details, and Escape brings it back
    // to the list. The row stays current meanwhile, so the Up that follows goes from Bob to Alice.
    press(Qt::Key_Return);
    QTRY_COMPARE(itemsNamed(root(), QStringLiteral("detailName")).value(0)->property("text").toString(), QStringLiteral("Bob"));
    QVERIFY(itemsNamed(root(), QStringLiteral("detailPane")).value(0)->hasActiveFocus());
    press(Qt::Key_Escape);
    QVERIFY(list->hasActiveFocus());

    // Alice is ticked, unticked and ticked again, giving 1, 0 and 1. Shift+Down then moves to Bob
    // and ticks him too, which makes 2, and these two are what Ctrl+M merges.
    press(Qt::Key_Up);
    press(Qt::Key_Space);
    QCOMPARE(rootProperty("checkedCount").toInt(), 1);
    press(Qt::Key_Space);
    QCOMPARE(rootProperty("checkedCount").toInt(), 0);
    press(Qt::Key_Space);
    press(Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(rootProperty("checkedCount").toInt(), 2);
    press(Qt::Key_M, Qt::ControlModifier);
    // Three rows become two, Carol and the merged person. The rows alone could also shrink because
    // one was hidden, so the PersonManager is asked as well: both contacts must have the same
    // person URI, and not an empty one.
    QTRY_COMPARE(shownNames().size(), 2);
    const QString merged = PersonManager::instance()->personUriForContact(s_alice);
    QVERIFY(!merged.isEmpty());
    QCOMPARE(PersonManager::instance()->personUriForContact(s_bob), merged);
    QCOMPARE(itemsNamed(root(), QStringLiteral("statusText")).value(0)->property("text").toString(), QStringLiteral("Merged Alice and Bob"));
    QCOMPARE(rootProperty("checkedCount").toInt(), 0);

    press(Qt::Key_Z, Qt::ControlModifier);
    QTRY_COMPARE(shownNames(), (QStringList{QStringLiteral("Alice"), QStringLiteral("Bob"), QStringLiteral("Carol")}));
    // An empty URI shows that the merge itself is undone, not only its display.
    QVERIFY(PersonManager::instance()->personUriForContact(s_bob).isEmpty());

    // Shift+F10 opens the row's menu, which the keyboard can work too.
    QObject *menu = root()->findChild<QObject *>(QStringLiteral("personMenu"));
    QVERIFY(menu);
    press(Qt::Key_F10, Qt::ShiftModifier);
    // "opened" turns true only when the menu has finished opening, and the focus returns to the
    // list only when it has closed; hence the waits around each key.
    QTRY_VERIFY(menu->property("opened").toBool());
    press(Qt::Key_Escape);
    QTRY_VERIFY(!menu->property("opened").toBool());
    QTRY_VERIFY(list->hasActiveFocus());

    press(Qt::Key_F, Qt::ControlModifier);
    QVERIFY(search->hasActiveFocus());
}

// Ctrl+Z in the search field undoes the field's own typing while it has any, then the merge;
// Ctrl+Shift+Z redoes it from there too.
void PeopleQmlTest::undoFromTheSearchField()
{
    m_env.book().add(s_alice, {{AbstractContact::NameProperty, QStringLiteral("Alice")}});
    m_env.book().add(s_bob, {{AbstractContact::NameProperty, QStringLiteral("Bob")}});
    QVERIFY(showApp());
    QQuickItem *search = itemsNamed(root(), QStringLiteral("searchField")).value(0);
    QVERIFY(search);
    press(Qt::Key_Tab);
    // No Space before it: Shift+Down ticks the row it leaves as well as the one it reaches. The
    // merge below needs both Alice and Bob ticked.
    press(Qt::Key_Down, Qt::ShiftModifier);
    press(Qt::Key_M, Qt::ControlModifier);
    QTRY_VERIFY(!PersonManager::instance()->personUriForContact(s_bob).isEmpty());

    press(Qt::Key_F, Qt::ControlModifier);
    QVERIFY(search->hasActiveFocus());
    type(QStringLiteral("al"));
    QCOMPARE(search->property("text").toString(), QStringLiteral("al"));
    press(Qt::Key_Z, Qt::ControlModifier);
    // How much one undo takes back depends on how the field groups the typed letters, so the check
    // only asks that the text has changed. The merge must still stand, since the field had typing
    // of its own to undo.
    QVERIFY(search->property("text").toString() != QLatin1String("al"));
    QVERIFY(!PersonManager::instance()->personUriForContact(s_bob).isEmpty());
    // Uses up the rest of the field's own history, in as many steps as it takes. Only when canUndo
    // is false may the next Ctrl+Z go on to the merge, so without this loop the last part would
    // test the wrong undo.
    while (search->property("canUndo").toBool()) {
        press(Qt::Key_Z, Qt::ControlModifier);
    }
    QCOMPARE(search->property("text").toString(), QString());
    QVERIFY(!PersonManager::instance()->personUriForContact(s_bob).isEmpty());

    press(Qt::Key_Z, Qt::ControlModifier);
    QTRY_VERIFY(PersonManager::instance()->personUriForContact(s_bob).isEmpty());
    QVERIFY(search->hasActiveFocus());
    press(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QTRY_VERIFY(!PersonManager::instance()->personUriForContact(s_bob).isEmpty());
    QVERIFY(search->hasActiveFocus());
}

// Ctrl+D opens the review; Enter merges the current group, Delete keeps the next one apart.
void PeopleQmlTest::keyboardMergesADuplicatesGroup()
{
    // Two groups for two different reasons: the Alices share a name, while Bob and Robert share
    // only an address. Merging one and keeping the other apart tests both answers in one run.
    m_env.book().add(s_alice, {{AbstractContact::NameProperty, QStringLiteral("Alice Smith")}});
    m_env.book().add(s_aliceAgain, {{AbstractContact::NameProperty, QStringLiteral("Alice Smith")}});
    m_env.book().add(s_bob, {{AbstractContact::NameProperty, QStringLiteral("Bob")},
                             {AbstractContact::AllEmailsProperty, QStringList{QStringLiteral("bob@example.org")}}});
    m_env.book().add(QStringLiteral("fake://robert"), {{AbstractContact::NameProperty, QStringLiteral("Robert")},
                                                       {AbstractContact::AllEmailsProperty, QStringList{QStringLiteral("bob@example.org")}}});
    QVERIFY(showApp());
    QQuickItem *review = itemsNamed(root(), QStringLiteral("duplicatesList")).value(0);
    QVERIFY(review);

    // The search runs in the event loop's turns: the page says so until the groups are in.
    QQuickItem *summary = itemsNamed(root(), QStringLiteral("duplicatesSummary")).value(0);
    QQuickItem *progress = itemsNamed(root(), QStringLiteral("duplicatesProgress")).value(0);
    QVERIFY(summary && progress);
    QObject *duplicates = nullptr;
    const QList<QObject *> objects = root()->findChildren<QObject *>();
    for (QObject *object : objects) {
        // The model is known here by its class name only, so it is searched for among the QObject
        // descendants of the page. inherits() needs the name with its namespace.
        if (object->inherits("Orvel::DuplicatesModel")) {
            duplicates = object;
        }
    }
    QVERIFY(duplicates);
    QStringList shownWhileRunning;
    // Declared after the list that its function writes to, so it is destroyed first and takes its
    // connection with it.
    SignalProbe probe;
    probe.onSignal = [&]() {
        // Notes the page at the very moment of the signal, because the search may be over before a
        // polling check looks. Only changes that leave "running" true are noted, so one search
        // adds exactly two entries and its end adds none; a second search would make four and fail
        // the comparison.
        if (duplicates->property("running").toBool()) {
            shownWhileRunning.append(summary->property("text").toString());
            shownWhileRunning.append(progress->isVisible() ? QStringLiteral("progress shown") : QStringLiteral("no progress"));
        }
    };
    QVERIFY(connect(duplicates, SIGNAL(runningChanged()), &probe, SLOT(fire())));

    press(Qt::Key_D, Qt::ControlModifier);
    QVERIFY(review->hasActiveFocus());
    // The groups may be in before the search says it is done, so both are waited for before the
    // texts are read.
    QTRY_COMPARE(review->property("count").toInt(), 2);
    QTRY_VERIFY(!duplicates->property("running").toBool());
    QCOMPARE(shownWhileRunning, (QStringList{QStringLiteral("Searching…"), QStringLiteral("progress shown")}));
    QVERIFY(!progress->isVisible());
    QCOMPARE(summary->property("text").toString(), QStringLiteral("2 groups of persons that look like the same human."));
    QTRY_VERIFY(review->property("currentItem").value<QQuickItem *>());
    QQuickItem *group = review->property("currentItem").value<QQuickItem *>();
    const QString described = accessibleName(group);
    // Which of the two groups comes first is left open. The rest of the test follows the one that
    // is current, and "described" keeps its name because the item may be gone after Return.
    QVERIFY2(described == QLatin1String("Alice Smith, 2 persons, same name") || described == QLatin1String("Bob, 2 persons, same e-mail address"),
             qPrintable(described));

    press(Qt::Key_Return);
    QTRY_COMPARE(review->property("count").toInt(), 1);
    if (described.startsWith(QLatin1String("Alice"))) {
        QCOMPARE(PersonManager::instance()->personUriForContact(s_alice), PersonManager::instance()->personUriForContact(s_aliceAgain));
        QVERIFY(!PersonManager::instance()->personUriForContact(s_alice).isEmpty());
    } else {
        QVERIFY(!PersonManager::instance()->personUriForContact(s_bob).isEmpty());
    }

    // No key moves the selection in between: after the merge the one group left has to be current
    // by itself, or Delete would have nothing to act on.
    press(Qt::Key_Delete);
    QTRY_COMPARE(review->property("count").toInt(), 0);
    // One pair, as the group kept apart had two persons.
    QCOMPARE(PersonManager::instance()->allKeptApart().size(), 1);
    QCOMPARE(itemsNamed(root(), QStringLiteral("statusText")).value(0)->property("text").toString().contains(QLatin1String("will not be suggested")), true);
}

// What a person's row shows, and what a screen reader hears of it, are the same: the reasons
// the review found it a likely duplicate are on screen too.
void PeopleQmlTest::personRowShowsWhatTheReaderHears()
{
    m_env.book().add(s_alice, {{AbstractContact::NameProperty, QStringLiteral("Alice Smith")}});
    m_env.book().add(s_aliceAgain, {{AbstractContact::NameProperty, QStringLiteral("Alice Smith")}});
    m_env.book().add(s_bob, {{AbstractContact::NameProperty, QStringLiteral("Bob")}});
    QVERIFY(showApp());
    // The reasons on a row come from the duplicates search, so the review is opened first and left
    // again once its group is in. The Escape must lead back to the list, as the loop below
    // requires each row to be visible.
    press(Qt::Key_D, Qt::ControlModifier);
    QTRY_COMPARE(itemsNamed(root(), QStringLiteral("duplicatesList")).value(0)->property("count").toInt(), 1);
    press(Qt::Key_Escape);

    // Joins the visible texts of a row in tree order, which must equal the accessible name
    // character by character. "Alice Smith" and "same name" give "Alice Smith, same name", so a
    // text added to the delegate or moved within it has to be added or moved in the accessible
    // name too.
    const auto shownTexts = [](QQuickItem *row) {
        QStringList texts;
        const QList<QQuickItem *> items = allItems(row);
        for (QQuickItem *item : items) {
            const QString text = item->property("text").toString();
            if (item->inherits("QQuickText") && item->isVisible() && !text.isEmpty()) {
                texts.append(text);
            }
        }
        return texts.join(QStringLiteral(", "));
    };
    QStringList heard;
    const QList<QQuickItem *> rows = itemsNamed(root(), QStringLiteral("personDelegate"));
    for (QQuickItem *row : rows) {
        QVERIFY(row->isVisible());
        QCOMPARE(accessibleName(row), shownTexts(row));
        heard.append(accessibleName(row));
    }
    heard.sort();
    QCOMPARE(heard, (QStringList{QStringLiteral("Alice Smith, same name"), QStringLiteral("Alice Smith, same name"), QStringLiteral("Bob")}));
}

void PeopleQmlTest::refusedPictureShowsThePlaceholder_data()
{
    // A QVariant column, because the picture property takes either the bytes of an image or a URL.
    QTest::addColumn<QVariant>("picture");
    // Begins like a GIF, so only the attempt to decode it can show that it is no picture.
    QTest::newRow("bytes that are no picture") << QVariant(QByteArray("GIF89a not really"));
    QTest::newRow("a file that is no picture") << QVariant(QUrl::fromLocalFile(QStringLiteral(ORVEL_PEOPLE_QML)));
    QTest::newRow("a web address, never fetched") << QVariant(QUrl(QStringLiteral("https://example.org/alice.png")));
}

// A picture the avatar provider refuses shows the placeholder, in the list and in the details;
// a picture the person gets later shows once it comes.
void PeopleQmlTest::refusedPictureShowsThePlaceholder()
{
    QFETCH(QVariant, picture);
    m_env.book().add(s_alice, {{AbstractContact::NameProperty, QStringLiteral("Alice Smith")}, {AbstractContact::PictureProperty, picture}});
    QVERIFY(showApp());
    pickPerson(QStringLiteral("Alice"));

    // One entry for each visible picture of Alice, such as "qrc ready": the scheme tells the
    // placeholder (qrc) from the avatar provider (image), and status 1 is Image.Ready. Two entries
    // are expected, the row's and that of the details.
    const auto shownPictures = [this]() {
        QStringList pictures;
        const QList<QQuickItem *> items = allItems(root());
        for (QQuickItem *item : items) {
            if (isPersonPicture(item) && item->isVisible() && accessibleName(item) == QLatin1String("Picture of Alice Smith")) {
                pictures.append(QStringLiteral("%1 %2").arg(item->property("source").toUrl().scheme(),
                                                            item->property("status").toInt() == 1 ? QStringLiteral("ready") : QStringLiteral("not ready")));
            }
        }
        return pictures.join(QLatin1Char(','));
    };
    const QString placeholder = QStringLiteral("qrc ready");
    QTRY_COMPARE(shownPictures(), placeholder + QLatin1Char(',') + placeholder);

    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    // The buffer has to be open for writing before save(), and the format is named because a
    // buffer has no file name to take it from.
    QVERIFY(buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG"));
    // The window stays open while the contact changes, so both pictures have to move from the
    // placeholder to the provider on their own: from "qrc ready,qrc ready" to "image ready,image
    // ready".
    m_env.book().change(s_alice, {{AbstractContact::NameProperty, QStringLiteral("Alice Smith")}, {AbstractContact::PictureProperty, png}});
    const QString provided = QStringLiteral("image ready");
    QTRY_COMPARE(shownPictures(), provided + QLatin1Char(',') + provided);
}

QString PeopleQmlTest::shownDetails() const
{
    QQuickItem *pane = itemsNamed(root(), QStringLiteral("detailPane")).value(0);
    // Several texts of one kind are sorted before they are joined, so the result does not depend
    // on their order on the page. Hidden ones are left out, as the user does not see them.
    const auto visibleTexts = [pane](const QString &objectName) {
        QStringList texts;
        const QList<QQuickItem *> items = itemsNamed(pane, objectName);
        for (QQuickItem *item : items) {
            if (item->isVisible()) {
                texts.append(item->property("text").toString());
            }
        }
        texts.sort();
        return texts.join(QLatin1Char(','));
    };
    return QStringList{visibleTexts(QStringLiteral("detailName")), accessibleName(pane),
                       visibleTexts(QStringLiteral("detailEmail")) + QLatin1Char(' ') + visibleTexts(QStringLiteral("detailPhone")),
                       visibleTexts(QStringLiteral("actionButton"))}
        .join(QLatin1Char('|'));
}

QString PeopleQmlTest::currentRowName() const
{
    QQuickItem *list = itemsNamed(root(), QStringLiteral("personList")).value(0);
    QQuickItem *row = list ? list->property("currentItem").value<QQuickItem *>() : nullptr;
    return row ? row->property("name").toString() : QString();
}

// Ctrl+F, the text, Down into the list and Enter, as a user picks a person.
void PeopleQmlTest::pickPerson(const QString &text)
{
    // Callers pick one person after another without clearing the field, so text typed after Ctrl+F
    // has to replace the earlier search. Enter takes the row that Down reaches, so the text must
    // bring the wanted person to the top. The filter stays on afterwards, and shownNames() then
    // lists the matches only.
    press(Qt::Key_F, Qt::ControlModifier);
    type(text);
    press(Qt::Key_Down);
    press(Qt::Key_Return);
}

// Whatever merges, undoes, redoes and separations happened before, the details show the person
// selected in the list: their name, addresses and actions, never those of a person that was
// there before nor actions without a person.
void PeopleQmlTest::detailsFollowTheSelectedPerson()
{
    const QString robert = QStringLiteral("fake://robert");
    // Bob Jones sorts first and Robert Jones second, so Tab reaches Bob and Shift+Down ticks both.
    // They share neither name nor address, which leaves the two Zoes as the only group in the
    // review later on.
    m_env.book().add(s_bob, {{AbstractContact::NameProperty, QStringLiteral("Bob Jones")},
                             {AbstractContact::AllEmailsProperty, QStringList{QStringLiteral("bob.jones@example.org")}},
                             {AbstractContact::AllPhoneNumbersProperty, QStringList{QStringLiteral("+1 555 1002")}}});
    m_env.book().add(robert, {{AbstractContact::NameProperty, QStringLiteral("Robert Jones")},
                              {AbstractContact::AllEmailsProperty, QStringList{QStringLiteral("robert@example.org")}}});
    m_env.book().add(QStringLiteral("fake://zoe"), {{AbstractContact::NameProperty, QStringLiteral("Zoe Adams")},
                                                    {AbstractContact::AllEmailsProperty, QStringList{QStringLiteral("zoe@example.org")}}});
    m_env.book().add(QStringLiteral("fake://zoe-again"), {{AbstractContact::NameProperty, QStringLiteral("Zoe Adams")}});
    QVERIFY(showApp());
    QQuickItem *review = itemsNamed(root(), QStringLiteral("duplicatesList")).value(0);
    QVERIFY(review);

    const QString bob = QStringLiteral("Bob Jones|Details of Bob Jones|bob.jones@example.org +1 555 1002|Send e-mail to bob.jones@example.org");
    const QString robertAlone = QStringLiteral("Robert Jones|Details of Robert Jones|robert@example.org |Send e-mail to robert@example.org");
    const QString zoe = QStringLiteral("Zoe Adams|Details of Zoe Adams|zoe@example.org |Send e-mail to zoe@example.org");
    // The merged Joneses go by the name the list gives them.
    const auto joneses = [this]() {
        const QString name = currentRowName();
        // A single arg() fills both places marked %1. The addresses and actions stand in sorted
        // order, as shownDetails() gives them. QTRY_COMPARE calls this again on each try, so the
        // name follows the row while the list settles.
        return QStringLiteral("%1|Details of %1|bob.jones@example.org,robert@example.org +1 555 1002|"
                              "Send e-mail to bob.jones@example.org,Send e-mail to robert@example.org")
            .arg(name);
    };
    // Right after a change the pane shows the row the list has current, or nothing at all.
    const auto paneShowsCurrentRow = [this]() {
        const QString name = currentRowName();
        const QString shown = shownDetails();
        return name.isEmpty() ? shown == QLatin1String("|Details|| ") : shown.startsWith(name + QStringLiteral("|Details of ") + name + QLatin1Char('|'));
    };

    press(Qt::Key_Tab);
    press(Qt::Key_Return);
    QTRY_COMPARE(shownDetails(), bob);
    press(Qt::Key_Escape);

    // Merge: Bob stays selected, now with Robert's contact.
    press(Qt::Key_Down, Qt::ShiftModifier);
    press(Qt::Key_M, Qt::ControlModifier);
    // Four contacts make four rows before the merge and three after it. No search has been typed
    // yet, so all of them count.
    QTRY_COMPARE(shownNames().size(), 3);
    QTRY_VERIFY2(paneShowsCurrentRow(), qPrintable(shownDetails()));
    QTRY_COMPARE(shownDetails(), joneses());
    pickPerson(QStringLiteral("zoe"));
    QTRY_COMPARE(shownDetails(), zoe);
    pickPerson(QStringLiteral("jones"));
    QTRY_COMPARE(shownDetails(), joneses());

    // Undo: the merged person is gone; the pane follows its first contact.
    press(Qt::Key_Z, Qt::ControlModifier);
    // Waits for the PersonManager first, so that the pane is not compared while the merge still
    // stands.
    QTRY_COMPARE(PersonManager::instance()->personUriForContact(robert), QString());
    QTRY_VERIFY2(paneShowsCurrentRow(), qPrintable(shownDetails()));
    pickPerson(QStringLiteral("bob"));
    QTRY_COMPARE(shownDetails(), bob);
    pickPerson(QStringLiteral("robert"));
    QTRY_COMPARE(shownDetails(), robertAlone);

    // Redo, with Robert selected: he is in the merged person again.
    press(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QTRY_VERIFY(!PersonManager::instance()->personUriForContact(robert).isEmpty());
    QTRY_COMPARE(shownDetails(), joneses());
    pickPerson(QStringLiteral("bob"));
    QTRY_COMPARE(shownDetails(), joneses());

    // Separate Robert from the person shown.
    QQuickItem *separate = nullptr;
    // One button for each contact of the merged person. Robert's is found by its accessible name,
    // since the order of the contacts is not what this test is about.
    QTRY_COMPARE(itemsNamed(root(), QStringLiteral("separateButton")).size(), 2);
    const QList<QQuickItem *> buttons = itemsNamed(root(), QStringLiteral("separateButton"));
    for (QQuickItem *button : buttons) {
        if (accessibleName(button).contains(QLatin1String("Robert"))) {
            separate = button;
        }
    }
    QVERIFY(separate);
    // Emits the button's own signal, so its handler runs without a mouse position that would
    // depend on layout and scrolling.
    QVERIFY(QMetaObject::invokeMethod(separate, "clicked"));
    QTRY_COMPARE(PersonManager::instance()->personUriForContact(robert), QString());
    QTRY_COMPARE(shownDetails(), bob);
    pickPerson(QStringLiteral("robert"));
    QTRY_COMPARE(shownDetails(), robertAlone);

    // The Zoe pair merged from the review, undone, then kept apart.
    press(Qt::Key_D, Qt::ControlModifier);
    QTRY_COMPARE(review->property("count").toInt(), 1);
    press(Qt::Key_Return);
    QTRY_COMPARE(review->property("count").toInt(), 0);
    press(Qt::Key_Escape);
    QTRY_VERIFY2(paneShowsCurrentRow(), qPrintable(shownDetails()));
    pickPerson(QStringLiteral("zoe"));
    QTRY_COMPARE(shownDetails(), zoe);
    // Two Separate buttons show that the pair is one person now; a person with a single contact
    // has none, as the last check of this test confirms.
    QTRY_COMPARE(itemsNamed(root(), QStringLiteral("separateButton")).size(), 2);
    press(Qt::Key_Escape);
    press(Qt::Key_Z, Qt::ControlModifier);
    // Both entries are Zoe Adams because the search for "zoe" still filters the list; Bob and
    // Robert are there but not shown.
    QTRY_COMPARE(shownNames(), (QStringList{QStringLiteral("Zoe Adams"), QStringLiteral("Zoe Adams")}));
    QTRY_VERIFY2(paneShowsCurrentRow(), qPrintable(shownDetails()));
    press(Qt::Key_D, Qt::ControlModifier);
    // Undoing the merge has to bring the pair back into the review. Delete then keeps it apart,
    // which takes it out again without joining the two.
    QTRY_COMPARE(review->property("count").toInt(), 1);
    press(Qt::Key_Delete);
    QTRY_COMPARE(review->property("count").toInt(), 0);
    press(Qt::Key_Escape);
    pickPerson(QStringLiteral("bob"));
    QTRY_COMPARE(shownDetails(), bob);
    pickPerson(QStringLiteral("zoe"));
    // Two persons named Zoe Adams are left, one with an address and one without, and which row is
    // first is not fixed. Only the name and the heading are therefore compared.
    QTRY_VERIFY2(shownDetails().startsWith(QLatin1String("Zoe Adams|Details of Zoe Adams|")), qPrintable(shownDetails()));
    QVERIFY(itemsNamed(root(), QStringLiteral("separateButton")).isEmpty());
}

// A person's contacts are listed with a Separate button each; Undo joins the contact again.
void PeopleQmlTest::separateThenUndo()
{
    m_env.book().add(s_alice, {{AbstractContact::NameProperty, QStringLiteral("Alice")}});
    m_env.book().add(s_aliceAgain, {{AbstractContact::NameProperty, QStringLiteral("Alice at work")}});
    // Merged before the window opens, so the page finds the person at loading, and the merge is no
    // step of the window that Undo could take back. The URI is kept to show that the same person
    // gets its contact back.
    const QString person = PersonManager::instance()->mergeContacts({s_alice, s_aliceAgain});
    QVERIFY(showApp());
    QVERIFY(QMetaObject::invokeMethod(root(), "selectPerson", Q_ARG(QVariant, QStringLiteral("Alice"))));
    QTRY_COMPARE(itemsNamed(root(), QStringLiteral("separateButton")).size(), 2);

    // The second button in tree order. The person stays with one contact under the same URI and
    // the other becomes a row of its own, so there are two rows until Undo makes it one again.
    QQuickItem *separate = itemsNamed(root(), QStringLiteral("separateButton")).at(1);
    QVERIFY(QMetaObject::invokeMethod(separate, "clicked"));
    QTRY_COMPARE(shownNames().size(), 2);
    QCOMPARE(PersonManager::instance()->contactsForPersonUri(person).size(), 1);
    QVERIFY(itemsNamed(root(), QStringLiteral("statusBar")).value(0)->isVisible());

    QQuickItem *undo = itemsNamed(root(), QStringLiteral("undoButton")).value(0);
    QVERIFY(undo && undo->isVisible());
    QVERIFY(QMetaObject::invokeMethod(undo, "clicked"));
    QTRY_COMPARE(shownNames(), QStringList{QStringLiteral("Alice")});
    QCOMPARE(PersonManager::instance()->contactsForPersonUri(person).size(), 2);
}

// An address-book card tells no presence and shows none; a long name wraps instead of being cut.
void PeopleQmlTest::presenceOnlyWhereToldAndNamesWrap()
{
    // Long enough for three lines whatever the font, so that the row grows past its least height.
    const QString longName = QStringLiteral("Maria Magdalena Alexandra Josephine Theresia Franziska von und zu Hohenberg-Schwarzenfeld-Liechtenau-Waldburg");
    m_env.book().add(s_alice, {{AbstractContact::NameProperty, QStringLiteral("Alice")}, {QStringLiteral("telepathy-presence"), QStringLiteral("available")}});
    m_env.book().add(s_bob, {{AbstractContact::NameProperty, QStringLiteral("Bob")}});
    m_env.book().add(QStringLiteral("fake://long"), {{AbstractContact::NameProperty, longName}});
    QVERIFY(showApp());

    // Keyed by name, which works because the three names differ. The size check would notice a row
    // that is missing or has no name yet.
    QHash<QString, QQuickItem *> rows;
    const QList<QQuickItem *> delegates = itemsNamed(root(), QStringLiteral("personDelegate"));
    for (QQuickItem *row : delegates) {
        rows.insert(row->property("name").toString(), row);
    }
    QCOMPARE(rows.size(), 3);
    // Presence comes from a property that only Alice's contact has. Bob's row has the same item,
    // but it must be hidden instead of showing a guess.
    QVERIFY(itemsNamed(rows.value(QStringLiteral("Alice")), QStringLiteral("rowPresence")).value(0)->isVisible());
    QVERIFY(!itemsNamed(rows.value(QStringLiteral("Bob")), QStringLiteral("rowPresence")).value(0)->isVisible());

    QQuickItem *longLabel = itemsNamed(rows.value(longName), QStringLiteral("personName")).value(0);
    QQuickItem *shortLabel = itemsNamed(rows.value(QStringLiteral("Bob")), QStringLiteral("personName")).value(0);
    // The long name needs more than one line, is not cut, and makes its row higher than Bob's.
    // Bob's name on a single line shows that the wrapping comes from the length and not from a
    // narrow list.
    QVERIFY(longLabel->property("lineCount").toInt() > 1);
    QVERIFY(!longLabel->property("truncated").toBool());
    QVERIFY(rows.value(longName)->height() > rows.value(QStringLiteral("Bob"))->height());
    QCOMPARE(shortLabel->property("lineCount").toInt(), 1);
}

// A name or address without a space anywhere wraps or is elided inside the list and the
// details, and pushes nothing out of the window.
void PeopleQmlTest::longUnbrokenTextStaysInside()
{
    // 320 and 132 characters, both above the limit of 100 by which the check below picks out the
    // long texts. The two contacts are merged so that the details have Separate buttons to lay out
    // as well.
    const QString name = QString(320, QLatin1Char('N'));
    const QString email = QString(120, QLatin1Char('e')) + QStringLiteral("@example.org");
    m_env.book().add(s_alice, {{AbstractContact::NameProperty, name}, {AbstractContact::AllEmailsProperty, QStringList{email}}});
    m_env.book().add(s_aliceAgain, {{AbstractContact::NameProperty, name}});
    QVERIFY(!PersonManager::instance()->mergeContacts({s_alice, s_aliceAgain}).isEmpty());
    QVERIFY(showApp());
    QVERIFY(QMetaObject::invokeMethod(root(), "selectPerson", Q_ARG(QVariant, QStringLiteral("NNN"))));
    QTRY_VERIFY(!itemsNamed(root(), QStringLiteral("actionButton")).isEmpty());
    QTRY_COMPARE(itemsNamed(root(), QStringLiteral("separateButton")).size(), 2);

    // Layouts settle when the scene is next polished.
    const auto problems = [this]() {
        QStringList found;
        for (const char *area : {"personList", "detailPane"}) {
            QQuickItem *container = itemsNamed(root(), QString::fromLatin1(area)).value(0);
            int longTexts = 0;
            const QList<QQuickItem *> items = allItems(container);
            for (QQuickItem *item : items) {
                if (!item->isVisible() || !item->inherits("QQuickText") || item->property("text").toString().size() < 100) {
                    continue;
                }
                ++longTexts;
                // The text's own rectangle in the coordinates of its container, whatever layouts
                // lie between. Its right edge may pass the container's by one pixel at most: with
                // a width of 300, 301 passes and 302 is reported.
                const QRectF shown = item->mapRectToItem(container, QRectF(0, 0, item->width(), item->height()));
                const bool wraps = item->property("lineCount").toInt() > 1;
                const bool elided = item->property("truncated").toBool() && item->property("elide").toInt() != 0;
                if (shown.right() > container->width() + 1 || !(wraps || elided)) {
                    found.append(QStringLiteral("%1 ends at %2 of %3").arg(describe(item).left(60)).arg(shown.right()).arg(container->width()));
                }
            }
            // Without this an area that shows no long text would pass with nothing checked.
            if (longTexts == 0) {
                found.append(QStringLiteral("no long text in %1").arg(QLatin1String(area)));
            }
        }
        return found;
    };
    QTRY_VERIFY2(problems().isEmpty(), qPrintable(problems().join(QLatin1String("; "))));
}

// Moving through a long list with the keys shows where in it the user is.
void PeopleQmlTest::scrollBarShowsWhileKeysMove()
{
    // The number is padded to two digits, "Person 07", so that the order by name is also the order
    // by number. Sixty rows are meant to be more than the window holds; the contentY check below
    // confirms that the list did scroll.
    for (int i = 0; i < 60; ++i) {
        m_env.book().add(QStringLiteral("fake://person-%1").arg(i), {{AbstractContact::NameProperty, QStringLiteral("Person %1").arg(i, 2, 10, QLatin1Char('0'))}});
    }
    QVERIFY(showApp());
    QQuickItem *bar = itemsNamed(root(), QStringLiteral("personScrollBar")).value(0);
    QVERIFY(bar);
    QQuickItem *handle = bar->property("contentItem").value<QQuickItem *>();
    QVERIFY(handle);
    // The handle has to start invisible, or its showing after the keys would prove nothing.
    QCOMPARE(handle->opacity(), 0.0);
    press(Qt::Key_Tab);
    for (int i = 0; i < 30; ++i) {
        press(Qt::Key_Down);
    }
    QQuickItem *list = itemsNamed(root(), QStringLiteral("personList")).value(0);
    QVERIFY(list->property("contentY").toReal() > 0);
    // Waited for, since a style may fade the handle in. The list is only moved with keys, never
    // with the mouse or the wheel.
    QTRY_VERIFY(handle->opacity() > 0.0);
}

double lightness(const QColor &colour)
{
    // From 0 for black to 1 for white, whatever the hue.
    return colour.toHsl().lightnessF();
}

// Under a dark palette the buttons, the action buttons among them, draw their text in a colour
// that stands out from their own background, whatever the style makes of that palette.
void PeopleQmlTest::darkPaletteKeepsButtonsReadable()
{
    const QPalette before = QGuiApplication::palette();
    // The two arguments are the button colour and the window colour; Qt derives the other roles
    // from them, and the lines below set the text and base colours on top.
    QPalette dark(QColor(0x31, 0x36, 0x3b), QColor(0x23, 0x26, 0x29));
    dark.setColor(QPalette::WindowText, QColor(0xef, 0xf0, 0xf1));
    dark.setColor(QPalette::Text, QColor(0xef, 0xf0, 0xf1));
    dark.setColor(QPalette::ButtonText, QColor(0xef, 0xf0, 0xf1));
    dark.setColor(QPalette::Base, QColor(0x1b, 0x1e, 0x20));
    QGuiApplication::setPalette(dark);
    // The palette belongs to the whole application, and a failed QVERIFY returns at once. The
    // guard puts the old one back on each way out, so that later tests are not drawn dark.
    const auto restore = qScopeGuard([&before]() { QGuiApplication::setPalette(before); });

    m_env.book().add(s_alice, {{AbstractContact::NameProperty, QStringLiteral("Alice")},
                               {AbstractContact::AllEmailsProperty, QStringList{QStringLiteral("alice@example.org")}}});
    QVERIFY(showApp());
    QVERIFY(QMetaObject::invokeMethod(root(), "selectPerson", Q_ARG(QVariant, QStringLiteral("Alice"))));
    QTRY_VERIFY(!itemsNamed(root(), QStringLiteral("actionButton")).isEmpty());
    QList<QQuickItem *> buttons = itemsNamed(root(), QStringLiteral("actionButton"));
    buttons.append(itemsNamed(root(), QStringLiteral("chooseFolderButton")));
    buttons.append(itemsNamed(root(), QStringLiteral("mergeSelectedButton")));
    for (QQuickItem *button : qAsConst(buttons)) {
        QQuickItem *background = button->property("background").value<QQuickItem *>();
        QVERIFY(background);
        QList<QQuickItem *> texts;
        // The content item may itself be the text or may hold it somewhere inside; allItems()
        // covers both, as it includes the item it starts from.
        for (QQuickItem *item : allItems(button->property("contentItem").value<QQuickItem *>())) {
            if (item->inherits("QQuickText")) {
                texts.append(item);
            }
        }
        QVERIFY(!texts.isEmpty());
        const QColor back = background->property("color").value<QColor>();
        const QColor text = texts.first()->property("color").value<QColor>();
        // With the colours set above, the text has a lightness of about 0.94 and the button about
        // 0.21, a difference of 0.73. Black text on that button would differ by only 0.21 and
        // fail.
        QVERIFY2(qAbs(lightness(text) - lightness(back)) > 0.4,
                 qPrintable(QStringLiteral("%1: %2 on %3").arg(describe(button), text.name(), back.name())));
    }
}

// A book that cannot be read is named in the window, with a way to another folder, and the
// empty list says why it is empty.
void PeopleQmlTest::unreadableBookIsNamed()
{
    // Registered before showApp(), because the page asks for its contacts while it loads.
    // cleanup() puts the fake book back.
    Orvel::PersonPluginManager::setDataSourcePlugins(QHash<QString, Orvel::BasePersonsDataSource *>{{QStringLiteral("locked"), new UnreadableSource}});
    // Requires "loaded" to become true here too: a failed read must end the loading and not leave
    // the page waiting.
    QVERIFY(showApp());

    const QList<QQuickItem *> messages = itemsNamed(root(), QStringLiteral("readErrorText"));
    QCOMPARE(messages.size(), 1);
    QVERIFY(messages.first()->isVisible());
    const QString message = messages.first()->property("text").toString();
    QVERIFY2(message.contains(s_unreadable) && message.contains(QLatin1String("Permission denied")), qPrintable(message));
    QQuickItem *choose = itemsNamed(root(), QStringLiteral("chooseFolderButton")).value(0);
    QVERIFY(choose && choose->isVisible());
    const QString empty = itemsNamed(root(), QStringLiteral("emptyState")).value(0)->property("text").toString();
    QVERIFY2(empty.contains(QLatin1String("could be read")), qPrintable(empty));
}

// An empty book names where contacts come from; a folder chosen last time that is gone is
// named with a way to another.
void PeopleQmlTest::emptyAndMissingFolderSayWhy()
{
    // The runner tells the page both folders as context properties, so plain strings are enough
    // and neither folder has to exist. The book stays empty, which is what brings up the text
    // about where contacts come from.
    QVERIFY(showApp({{QStringLiteral("addressBookFolders"), QStringList{QStringLiteral("/home/me/Contacts")}},
                     {QStringLiteral("rememberedFolderMissing"), QStringLiteral("/media/usb/contacts")}}));
    const QString empty = itemsNamed(root(), QStringLiteral("emptyState")).value(0)->property("text").toString();
    QCOMPARE(empty, QStringLiteral("No contacts yet. Contacts come from the vCard files in /home/me/Contacts."));
    const QList<QQuickItem *> messages = itemsNamed(root(), QStringLiteral("readErrorText"));
    QCOMPARE(messages.size(), 1);
    QVERIFY(messages.first()->property("text").toString().contains(QLatin1String("/media/usb/contacts")));
    QVERIFY(itemsNamed(root(), QStringLiteral("chooseFolderButton")).value(0)->isVisible());
}

void PeopleQmlTest::searchFoldsAccentsAndFindsNumbers_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("shown");

    QTest::newRow("no marks, no capitals") << QStringLiteral("muller") << QStringList{QStringLiteral("Zoë Müller")};
    QTest::newRow("first name without its mark") << QStringLiteral("zoe") << QStringList{QStringLiteral("Zoë Müller")};
    QTest::newRow("an e-mail domain") << QStringLiteral("example.org") << QStringList{QStringLiteral("Émile Durand")};
    // The digits typed, 0301234, do not occur in 49301234567, but without the leading zero 301234
    // does. The search must allow for a number written the national way.
    QTest::newRow("a phone number written otherwise") << QStringLiteral("030 1234") << QStringList{QStringLiteral("Łukasz Nowak")};
}

// What is typed into the search field filters by name, address and number.
void PeopleQmlTest::searchFoldsAccentsAndFindsNumbers()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, shown);

    m_env.book().add(s_alice, {{AbstractContact::NameProperty, QStringLiteral("Zoë Müller")}});
    m_env.book().add(s_bob, {{AbstractContact::NameProperty, QStringLiteral("Émile Durand")},
                             {AbstractContact::AllEmailsProperty, QStringList{QStringLiteral("emile@example.org")}}});
    m_env.book().add(QStringLiteral("fake://lukasz"), {{AbstractContact::NameProperty, QStringLiteral("Łukasz Nowak")},
                                                       {AbstractContact::PhoneNumberProperty, QStringLiteral("+49 (30) 1234-567")},
                                                       {AbstractContact::AllPhoneNumbersProperty, QStringList{QStringLiteral("+49 (30) 1234-567")}}});
    QVERIFY(showApp());
    // Sorted by the locale's rules: the marked initials among the plain ones, not after them.
    QCOMPARE(namesInListOrder(), (QStringList{QStringLiteral("Émile Durand"), QStringLiteral("Łukasz Nowak"), QStringLiteral("Zoë Müller")}));

    // No key comes first, as the search field has the focus when the window opens.
    type(typed);
    QTRY_COMPARE(shownNames(), shown);
    const QString count = itemsNamed(root(), QStringLiteral("personCount")).value(0)->property("text").toString();
    // Holds for each row of the data because each search matches exactly one of the three persons;
    // a new row that matches more needs another text here.
    QCOMPARE(count, QStringLiteral("1 of 3 persons"));

    // Escape has to clear the field, or the next word would be added to the old one and the check
    // of the empty list would name the wrong text.
    press(Qt::Key_Escape);
    QTRY_COMPARE(shownNames().size(), 3);
    type(QStringLiteral("nobody"));
    QTRY_VERIFY(shownNames().isEmpty());
    const QString empty = itemsNamed(root(), QStringLiteral("emptyState")).value(0)->property("text").toString();
    QCOMPARE(empty, QStringLiteral("No one matches “nobody”."));
}

// Each button, box, field, list, list row and picture of a person has a name for a screen
// reader, on both pages.
void PeopleQmlTest::everyInteractiveItemHasAName()
{
    m_env.book().add(s_alice, {{AbstractContact::NameProperty, QStringLiteral("Alice")}});
    m_env.book().add(s_aliceAgain, {{AbstractContact::NameProperty, QStringLiteral("Alice")},
                                    {AbstractContact::AllEmailsProperty, QStringList{QStringLiteral("alice@example.org")}}});
    m_env.book().add(s_bob, {{AbstractContact::NameProperty, QStringLiteral("Bob")}});
    m_env.book().add(QStringLiteral("fake://bob-work"), {{AbstractContact::NameProperty, QStringLiteral("Bob at work")}});
    // Gives the list a person of two contacts, for the Separate buttons and for the row that reads
    // "Bob, 2 contacts". The two Alices stay unmerged, so that the review has a group.
    QVERIFY(!PersonManager::instance()->mergeContacts({s_bob, QStringLiteral("fake://bob-work")}).isEmpty());
    QVERIFY(showApp());
    // Everything shown at least once: ticks, the merge button, the status with its undo, a
    // person of two contacts with Separate, the review with a group.
    root()->setProperty("checked", QVariantMap{{s_alice, true}, {s_aliceAgain, true}});
    QVERIFY(QMetaObject::invokeMethod(root(), "showStatus", Q_ARG(QVariant, QStringLiteral("Merged"))));
    QVERIFY(QMetaObject::invokeMethod(root(), "selectPerson", Q_ARG(QVariant, QStringLiteral("Bob"))));
    QTRY_COMPARE(itemsNamed(root(), QStringLiteral("separateButton")).size(), 2);

    QStringList unnamed;
    int checkedItems = 0;
    // Run once for each page and adding to the same list, so a failure names the items of both
    // pages together. An item is noted once, even if it is visible on both.
    const auto checkShownItems = [&]() {
        const QList<QQuickItem *> items = allItems(root());
        for (QQuickItem *item : items) {
            if (!item->isVisible() || !(isInteractive(item) || isPersonPicture(item))) {
                continue;
            }
            ++checkedItems;
            if (accessibleName(item).isEmpty() && !unnamed.contains(describe(item))) {
                unnamed.append(describe(item));
            }
        }
    };
    checkShownItems();
    press(Qt::Key_D, Qt::ControlModifier);
    QQuickItem *review = itemsNamed(root(), QStringLiteral("duplicatesList")).value(0);
    QTRY_COMPARE(review->property("count").toInt(), 1);
    QTRY_VERIFY(!itemsNamed(root(), QStringLiteral("mergeGroupButton")).isEmpty());
    checkShownItems();
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QLatin1String("; "))));
    // Guards the walk itself: had it found next to nothing, the list of unnamed items would be
    // empty as well and the test would pass for no reason.
    QVERIFY(checkedItems > 20);
    // Back from the review to the page with the list. The search has run by now, so the Alices'
    // rows carry their reason.
    QVERIFY(QMetaObject::invokeMethod(root(), "focusSearch"));

    // List rows read the name and the number of contacts.
    const QList<QQuickItem *> rows = itemsNamed(root(), QStringLiteral("personDelegate"));
    QStringList rowNames;
    for (QQuickItem *row : rows) {
        rowNames.append(accessibleName(row));
    }
    QVERIFY2(rowNames.contains(QStringLiteral("Alice, same name")), qPrintable(rowNames.join(QLatin1Char('|'))));
    QVERIFY2(rowNames.contains(QStringLiteral("Bob, 2 contacts")), qPrintable(rowNames.join(QLatin1Char('|'))));
}

void PeopleQmlTest::chosenFolderIsOpened_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QStringList>("opened");

    QTest::newRow("a folder") << QStringLiteral("file:///home/me/Contacts") << QStringList{QStringLiteral("/home/me/Contacts")};
    // A path has to arrive decoded: %20 as a space and %C3%BC as the one letter ü.
    QTest::newRow("spaces and marks") << QStringLiteral("file:///home/me/Meine%20Kontakte%20%C3%BC")
                                      << QStringList{QStringLiteral("/home/me/Meine Kontakte ü")};
    // The host part is dropped when it is localhost, so the path alone is opened.
    QTest::newRow("localhost") << QStringLiteral("file://localhost/srv/books") << QStringList{QStringLiteral("/srv/books")};
    // Nothing chosen must not become the working directory.
    QTest::newRow("nothing") << QString() << QStringList{};
    QTest::newRow("not a local folder") << QStringLiteral("https://example.org/books") << QStringList{};
}

// The folder left in the dialog is the one opened (and only a folder is).
void PeopleQmlTest::chosenFolderIsOpened()
{
    QFETCH(QString, chosen);
    QFETCH(QStringList, opened);

    OpenedFolders addressBooks;
    // Passed as a QObject pointer, so that QML sees an object whose open() it can call. The dialog
    // itself is not shown; folderChosen is called with the URL it would leave.
    QVERIFY(showApp({{QStringLiteral("addressBooks"), QVariant::fromValue<QObject *>(&addressBooks)}}));
    QVERIFY(QMetaObject::invokeMethod(root(), "folderChosen", Q_ARG(QVariant, QUrl(chosen))));
    // Compared without waiting, so the page has to call open() before folderChosen returns. An
    // empty list means that open() was not called at all, not even with an empty path.
    QCOMPARE(addressBooks.folders, opened);
    if (opened.isEmpty()) {
        QCOMPARE(itemsNamed(root(), QStringLiteral("statusText")).value(0)->property("text").toString(), QStringLiteral("No folder was chosen."));
    }
}

// A folder named on the command line that is gone opens the window, which says so.
void PeopleQmlTest::missingFolderOpensTheWindow()
{
    // The child process gets its settings, data and person database from this directory, so it
    // neither reads nor changes those of the user who runs the tests. The directory is removed
    // when the test ends.
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    QProcess process;
    process.setProcessEnvironment(env);
    const QString picture = home.filePath(QStringLiteral("window.png"));
    // "gone" is never created. The program is expected to write the picture and end by itself, so
    // waitForFinished() also fails if it waits for a user instead or does not start.
    process.start(QStringLiteral(ORVEL_PEOPLE_QML_EXE), {QStringLiteral("--db"), home.filePath(QStringLiteral("persondb")), QStringLiteral("--source-dir"),
                                                         home.filePath(QStringLiteral("gone")), QStringLiteral("--screenshot"), picture});
    QVERIFY(process.waitForFinished(60000));
    const QString errors = QString::fromUtf8(process.readAllStandardError());
    // The program's own error output becomes the failure message, as the exit code alone would not
    // say what went wrong.
    QVERIFY2(process.exitCode() == 0, qPrintable(errors));
    QVERIFY(QFileInfo(picture).isFile());
}

void PeopleQmlTest::paletteFromTheEnvironment_data()
{
    QTest::addColumn<QString>("palette");
    QTest::addColumn<bool>("dark");

    QTest::newRow("none asked for") << QString() << false;
    QTest::newRow("dark") << QStringLiteral("dark") << true;
}

// ORVEL_PEOPLE_PALETTE=dark draws the window dark where no desktop theme does.
void PeopleQmlTest::paletteFromTheEnvironment()
{
    QFETCH(QString, palette);
    QFETCH(bool, dark);

    QTemporaryDir home;
    QVERIFY(home.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    // Removed first, so that a value set in the tester's own shell does not decide the row that
    // asks for none.
    env.remove(QStringLiteral("ORVEL_PEOPLE_PALETTE"));
    if (!palette.isEmpty()) {
        env.insert(QStringLiteral("ORVEL_PEOPLE_PALETTE"), palette);
    }
    QProcess process;
    process.setProcessEnvironment(env);
    const QString picture = home.filePath(QStringLiteral("window.png"));
    process.start(QStringLiteral(ORVEL_PEOPLE_QML_EXE), {QStringLiteral("--db"), home.filePath(QStringLiteral("persondb")), QStringLiteral("--source-dir"),
                                                         QStringLiteral(ORVEL_SAMPLE_DIR "/personal"), QStringLiteral("--screenshot"), picture});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    const QImage image(picture);
    // A picture that is missing or cannot be read ends the test here; without pixels the average
    // below would divide by zero.
    QVERIFY(!image.isNull());
    double sum = 0;
    int samples = 0;
    // Every seventh pixel in both directions is enough for an average: 700 by 500 pixels give 100
    // by 72, that is 7200 samples.
    for (int y = 0; y < image.height(); y += 7) {
        for (int x = 0; x < image.width(); x += 7) {
            sum += QColor(image.pixel(x, y)).lightnessF();
            ++samples;
        }
    }
    const double lightness = sum / samples;
    // The limits leave a gap between them, so a window of middling lightness, 0.5 for example,
    // passes neither as dark nor as light.
    QVERIFY2(dark ? lightness < 0.35 : lightness > 0.65, qPrintable(QString::number(lightness)));
}

void PeopleQmlTest::remembersTheChosenFolder_data()
{
    QTest::addColumn<bool>("remembered");
    QTest::addColumn<QString>("select");
    QTest::addColumn<bool>("found");

    QTest::newRow("the folder chosen last time") << true << QStringLiteral("Anton Novák") << true;
    // The same person is looked for, but nothing was remembered, so he must not be found. This
    // shows that the first row finds him through the stored folder and not by chance.
    QTest::newRow("none chosen: the source's default") << false << QStringLiteral("Anton Novák") << false;
}

// The runner reads the folder that the window chose last time (Settings "addressBook/folder").
void PeopleQmlTest::remembersTheChosenFolder()
{
    QFETCH(bool, remembered);
    QFETCH(QString, select);
    QFETCH(bool, found);

    QTemporaryDir home;
    QVERIFY(home.isValid());
    if (remembered) {
        // The block matters: QSettings writes the file at the latest when it is destroyed, which
        // is here, before the program starts. The path has to be the one the program derives from
        // XDG_CONFIG_HOME and its own names.
        QSettings settings(home.filePath(QStringLiteral("config/orvel/orvel-people-qml.conf")), QSettings::IniFormat);
        settings.setValue(QStringLiteral("addressBook/folder"), QStringLiteral(ORVEL_SAMPLE_DIR "/personal"));
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // HOME is moved as well, and ORVEL_VCARD_PATH removed below, so that contacts of the tester
    // cannot turn up where the source looks by default.
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.remove(QStringLiteral("ORVEL_VCARD_PATH"));
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(ORVEL_PEOPLE_QML_EXE),
                  {QStringLiteral("--db"), home.filePath(QStringLiteral("persondb")), QStringLiteral("--select"), select,
                   QStringLiteral("--screenshot"), home.filePath(QStringLiteral("window.png"))});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    const QString errors = QString::fromUtf8(process.readAllStandardError());
    // A search without a match still ends with exit code 0, so the message on the error output is
    // what tells the two rows apart. With "found" true it must be absent, with false present.
    QCOMPARE(errors.contains(QLatin1String("no person matches")), !found);
}

void PeopleQmlTest::helpWithoutADisplay_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("expected");

    QTest::newRow("--help") << QStringLiteral("--help") << QStringLiteral("--source-dir");
    QTest::newRow("--version") << QStringLiteral("--version") << QStringLiteral("orvel-people-qml ");
}

// --help and --version answer on a machine without any display.
void PeopleQmlTest::helpWithoutADisplay()
{
    QFETCH(QString, option);
    QFETCH(QString, expected);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With all three gone, a program that creates its GUI application before it reads the options
    // cannot connect to a display, and Qt aborts it. The options therefore have to be answered
    // before that.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(ORVEL_PEOPLE_QML_EXE), {option});
    QVERIFY(process.waitForFinished(30000));
    // Asked apart from the exit code, which means nothing after a crash.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    const QString output = QString::fromLocal8Bit(process.readAllStandardOutput());
    // The expected text must be on standard output; the error output is added to the failure
    // message only.
    QVERIFY2(output.contains(expected), qPrintable(output + QString::fromLocal8Bit(process.readAllStandardError())));
}

// Creates the application object and then runs the slots, so initTestCase() already finds one. The
// moc file included after it holds the code for the Q_OBJECT classes, which are declared in this
// source file and not in a header.
QTEST_MAIN(PeopleQmlTest)

#include "tst_peopleqml.moc"
