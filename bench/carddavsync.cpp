// What a CardDAV sync costs against a real server: Radicale on a loopback port, storing into a
// folder of the run's own, with the book's cards written into its storage before it starts
// (uploading 10,000 cards one PUT at a time would take longer than every figure together).
// Beside the source's first sync stand the floor, one addressbook-query REPORT of every card
// made with the same HTTP client (Qt's network access manager), and vdirsyncer syncing the
// same book into a folder; then a sync after one card changed, by a source new to the process
// as every 'orvel sync' is, its requests counted.

#include "carddavsync.h"

#include "dataset.h"

#include "carddavstore.h"
#include "davxml.h"
#include "radicaleserver.h"
#include "syncprograms.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace OrvelBench
{

namespace
{
const QString s_user = QStringLiteral("bench");
const QString s_bookPath = QStringLiteral("/bench/contacts/");
const int s_startMs = 60000;
const int s_syncMs = 30 * 60 * 1000;

bool haveProgram(const char *name)
{
    return !QStandardPaths::findExecutable(QString::fromLatin1(name)).isEmpty();
}

QByteArray authorization()
{
    return "Basic " + (s_user + QStringLiteral(":x")).toUtf8().toBase64();
}

// The card of contact @p i of @p dataset, as a phone or another client would have put it there.
QByteArray cardOf(const Dataset &dataset, int i, const QString &formattedName)
{
    const QStringList parts = dataset.names.at(i).split(QLatin1Char(' '));
    const QString email = dataset.contacts.at(i)->customProperty(Orvel::AbstractContact::EmailProperty).toString();
    const QString phone = dataset.contacts.at(i)->customProperty(Orvel::AbstractContact::PhoneNumberProperty).toString();
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:bench-" + QByteArray::number(i) + "\r\nFN:" + formattedName.toUtf8() + "\r\nN:"
        + parts.value(2).toUtf8() + ';' + parts.value(0).toUtf8() + ';' + parts.value(1).toUtf8() + ";;\r\nEMAIL;TYPE=INTERNET,HOME:"
        + email.toUtf8() + "\r\nTEL;TYPE=CELL:" + phone.toUtf8() + "\r\nCATEGORIES:Friends,Work\r\nNOTE:Met at the conference in 2019\\, talked about gardening.\r\nEND:VCARD\r\n";
}

QString cardName(int i)
{
    return QStringLiteral("bench-%1.vcf").arg(i);
}

// Radicale's file layout: <storage>/collection-root/<user>/<book>/ with the book's properties.
bool writeBook(const QString &storage, const Dataset &dataset)
{
    const int cards = dataset.contactCount;
    const QString folder = storage + QLatin1String("/collection-root") + s_bookPath;
    QFile props(folder + QLatin1String(".Radicale.props"));
    if (!QDir().mkpath(folder) || !props.open(QIODevice::WriteOnly) || props.write("{\"D:displayname\": \"Bench\", \"tag\": \"VADDRESSBOOK\"}") <= 0) {
        return false;
    }
    for (int i = 0; i < cards; ++i) {
        QFile file(folder + cardName(i));
        const QByteArray card = cardOf(dataset, i, dataset.names.at(i));
        if (!file.open(QIODevice::WriteOnly) || file.write(card) != card.size()) {
            return false;
        }
    }
    return true;
}

// Sends one request with the credentials and waits for the whole answer; the HTTP status.
int send(QNetworkAccessManager &manager, const QUrl &url, const QByteArray &verb, const QByteArray &body, const QByteArray &type, qint64 *bytes)
{
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", authorization());
    request.setRawHeader("Depth", verb == "PROPFIND" ? "0" : "1");
    request.setHeader(QNetworkRequest::ContentTypeHeader, type);
    QNetworkReply *reply = manager.sendCustomRequest(request, verb, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(s_syncMs, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray answer = reply->readAll();
    if (bytes) {
        *bytes = answer.size();
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    return status;
}

// One Radicale with one book of a number of cards, for every figure of that size.
class Server
{
public:
    bool start(int cards, std::string *error)
    {
        m_cards = cards;
        m_dataset = makeDataset(cards);
        if (!m_folder.isValid() || !writeBook(m_folder.path() + QLatin1String("/storage"), m_dataset)) {
            *error = "cannot write the book into Radicale's storage";
            return false;
        }
        if (!m_radicale.start(m_folder.path(), s_startMs)) {
            *error = "radicale did not start: " + m_radicale.log().toStdString();
            return false;
        }
        // Radicale reads a book's files into its own cache on the first request, and works out the
        // book's sync token the first time one is asked for: a server that has served its book
        // before has done both, so neither is any one client's cost here.
        qint64 bytes = 0;
        if (send(m_manager, book(), "REPORT", DavXml::everyCard(), "application/xml; charset=utf-8", &bytes) != 207
            || send(m_manager, book(), "PROPFIND", DavXml::propfindBooks(), "application/xml; charset=utf-8", &bytes) != 207) {
            *error = "radicale does not answer the book's REPORT and PROPFIND";
            return false;
        }
        return true;
    }

    int cards() const
    {
        return m_cards;
    }

    QUrl book() const
    {
        return m_radicale.baseUrl().resolved(QUrl(s_bookPath));
    }

    QNetworkAccessManager &manager()
    {
        return m_manager;
    }

    // Gives one card a new name on the server, as another client's edit would.
    bool changeCard(int i, int version)
    {
        const QByteArray card = cardOf(m_dataset, i, QStringLiteral("Changed Name %1").arg(version));
        const int status = send(m_manager, book().resolved(QUrl(cardName(i))), "PUT", card, "text/vcard; charset=utf-8", nullptr);
        return status >= 200 && status < 300;
    }

private:
    QTemporaryDir m_folder;
    OrvelTest::RadicaleServer m_radicale;
    QNetworkAccessManager m_manager;
    Dataset m_dataset;
    int m_cards = 0;
};

std::unique_ptr<Server> s_server;
std::string s_serverError;

// The server of @p cards cards, started on first use; the one of another size goes first.
Server *serverOf(benchmark::State &state, int cards)
{
    if (!s_server || s_server->cards() != cards) {
        s_server.reset();
        s_server = std::make_unique<Server>();
        if (!s_server->start(cards, &s_serverError)) {
            s_server.reset();
        }
    }
    if (!s_server) {
        state.SkipWithError(s_serverError.c_str());
    }
    return s_server.get();
}

// A source's store as a new process would make it: the account, its cache below @p cacheRoot.
QVariantMap storeSettings(const QUrl &book, const QString &cacheRoot)
{
    const QVariantMap account{{QStringLiteral("name"), s_user},  {QStringLiteral("url"), book.toString()},
                              {QStringLiteral("user"), s_user},  {QStringLiteral("password"), QStringLiteral("x")},
                              {QStringLiteral("interval"), 0}};
    return {{QStringLiteral("accounts"), QVariantList{account}},
            {QStringLiteral("configFile"), QString()},
            {QStringLiteral("cacheFolder"), cacheRoot},
            {QStringLiteral("syncOnStart"), false}};
}

struct SyncRun {
    bool ok = false;
    std::string error;
    double seconds = 0;
    int requests = 0;
    int cards = 0; // contacts added or changed
};

// One sync of a store made for it (made and loaded untimed); the time until it has finished.
SyncRun syncOnce(const QUrl &book, const QString &cacheRoot)
{
    CardDavStore store(storeSettings(book, cacheRoot));
    store.startLoading();
    QCoreApplication::processEvents();
    SyncRun run;
    QObject::connect(&store, &CardDavStore::contactAdded, [&run]() {
        ++run.cards;
    });
    QObject::connect(&store, &CardDavStore::contactChanged, [&run]() {
        ++run.cards;
    });
    QEventLoop loop;
    QObject::connect(&store, &CardDavStore::syncFinished, &loop, [&](const QString &, bool success, const QString &error) {
        run.ok = success;
        run.error = error.toStdString();
        loop.quit();
    });
    QTimer::singleShot(s_syncMs, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    store.sync(s_user);
    loop.exec();
    run.seconds = clock.nsecsElapsed() / 1e9;
    run.requests = store.requestCount(s_user);
    if (!run.ok && run.error.empty()) {
        run.error = "the sync did not finish";
    }
    return run;
}

void floorReport(benchmark::State &state, int cards)
{
    Server *server = serverOf(state, cards);
    if (!server) {
        return;
    }
    qint64 bytes = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const int status = send(server->manager(), server->book(), "REPORT", DavXml::everyCard(), "application/xml; charset=utf-8", &bytes);
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        if (status != 207) {
            state.SkipWithError("the REPORT failed");
            return;
        }
    }
    state.counters["bytes"] = double(bytes);
}

void initialSync(benchmark::State &state, int cards)
{
    Server *server = serverOf(state, cards);
    if (!server) {
        return;
    }
    SyncRun run;
    for (auto _ : state) {
        QTemporaryDir cache;
        run = syncOnce(server->book(), cache.path());
        state.SetIterationTime(run.seconds);
        if (!run.ok || run.cards != cards) {
            state.SkipWithError(("the first sync failed: " + run.error).c_str());
            return;
        }
    }
    state.counters["requests"] = run.requests;
}

void vdirsyncerSync(benchmark::State &state, int cards)
{
    Server *server = serverOf(state, cards);
    if (!server) {
        return;
    }
    for (auto _ : state) {
        QTemporaryDir folder;
        OrvelTest::Vdirsyncer vdirsyncer;
        const QString local = folder.path() + QLatin1String("/book");
        if (!vdirsyncer.configure(folder.path(), local, server->book(), s_user) || !vdirsyncer.discover(s_startMs).succeeded) {
            state.SkipWithError("vdirsyncer discover failed");
            return;
        }
        QElapsedTimer clock;
        clock.start();
        const OrvelTest::ProgramRun run = vdirsyncer.sync(s_syncMs);
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        const int synced = int(QDir(local).entryList({QStringLiteral("*.vcf")}, QDir::Files).size());
        if (!run.succeeded || synced != cards) {
            state.SkipWithError(("vdirsyncer sync failed: " + run.output.left(400)).toStdString().c_str());
            return;
        }
    }
}

void syncAfterChange(benchmark::State &state, int cards)
{
    Server *server = serverOf(state, cards);
    if (!server) {
        return;
    }
    QTemporaryDir cache;
    // The first sync, and one more that settles the token the book came with.
    if (!syncOnce(server->book(), cache.path()).ok || !syncOnce(server->book(), cache.path()).ok) {
        state.SkipWithError("the first sync failed");
        return;
    }
    int version = 0;
    int requests = 0;
    int changed = 0;
    for (auto _ : state) {
        if (!server->changeCard(cards / 2, ++version)) {
            state.SkipWithError("cannot change a card on the server");
            return;
        }
        const SyncRun run = syncOnce(server->book(), cache.path());
        state.SetIterationTime(run.seconds);
        if (!run.ok) {
            state.SkipWithError(("the sync failed: " + run.error).c_str());
            return;
        }
        requests = std::max(requests, run.requests);
        changed = std::max(changed, run.cards);
    }
    state.counters["requests"] = requests;
    state.counters["cards"] = changed;
}
}

void stopCardDavServer()
{
    s_server.reset();
}

std::string cardDavSkipped()
{
    if (!haveProgram("radicale")) {
        return "radicale is not installed (make bench-deps installs it)";
    }
    if (!haveProgram("vdirsyncer")) {
        return "vdirsyncer is not installed, its rows are left out (make bench-deps installs it)";
    }
    return std::string();
}

void registerCardDavSync(bool full)
{
    if (!haveProgram("radicale")) {
        std::fprintf(stderr, "orvel-bench: the CardDAV figure is skipped: %s\n", cardDavSkipped().c_str());
        return;
    }
    const bool vdirsyncer = haveProgram("vdirsyncer");
    const auto add = [](const std::string &name, int iterations, auto &&fn) {
        benchmark::RegisterBenchmark(name.c_str(), std::forward<decltype(fn)>(fn))->Iterations(iterations)->UseManualTime()->Unit(benchmark::kMillisecond);
    };
    for (int cards : full ? std::vector<int>{1000, 10000} : std::vector<int>{1000}) {
        const std::string n = std::to_string(cards);
        const int runs = full ? (cards > 1000 ? 3 : 5) : 1;
        add("carddav_floor/" + n, runs, [cards](benchmark::State &s) {
            floorReport(s, cards);
        });
        add("carddav_initial/" + n, runs, [cards](benchmark::State &s) {
            initialSync(s, cards);
        });
        if (vdirsyncer) {
            add("carddav_vdirsyncer/" + n, full && cards == 1000 ? 3 : 1, [cards](benchmark::State &s) {
                vdirsyncerSync(s, cards);
            });
        }
        add("carddav_after_change/" + n, full ? 5 : 1, [cards](benchmark::State &s) {
            syncAfterChange(s, cards);
        });
    }
}

}
