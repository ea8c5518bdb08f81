#include "addressbook.h"

#include "console.h"
#include "loadwait.h"
#include "orveli18n.h"
#include "vcardbooknames.h"

#include <Orvel/basepersonsdatasource.h>
#include <Orvel/job.h>
#include <Orvel/orvelconstants.h>
#include <Orvel/personmanager.h>
#include <Orvel/personpluginmanager.h>
#include <Orvel/personsmodel.h>

#include <QCollator>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <vector>

using Orvel::AbstractContact;
using Orvel::PersonsModel;

namespace
{
// Progress shows only for loads that take longer than this.
const int s_progressDelayMs = 500;

QStringList texts(const QVariant &value)
{
    QStringList list;
    const QVariantList items = value.toList();
    for (const QVariant &item : items) {
        const QString text = item.toString();
        if (!text.isEmpty() && !list.contains(text)) {
            list.append(text);
        }
    }
    return list;
}
}

AddressBook::AddressBook(Console *console, QObject *parent)
    : QObject(parent)
    , m_console(console)
{
}

AddressBook::~AddressBook() = default;

bool AddressBook::open(const Settings &settings, QString *error)
{
    m_settings = settings;
    QVariantMap vcardSettings;
    if (!settings.vcardBook.isEmpty()) {
        const QString folder = vcardBookFolder(settings.vcardBook);
        if (folder.isEmpty()) {
            *error = Orvel::i18n("no vCard address book %1 (a book is named as its contacts' URIs vcard://BOOK/... name it)", settings.vcardBook);
            return false;
        }
        // The one book alone: the first book the source finds is where new contacts go.
        vcardSettings.insert(QStringLiteral("folders"), QStringList{folder});
    } else if (!settings.sourceDirs.isEmpty()) {
        QStringList folders;
        for (const QString &dir : settings.sourceDirs) {
            const QFileInfo info(dir);
            if (!info.isDir()) {
                *error = Orvel::i18n("no such folder: %1", dir);
                return false;
            }
            folders.append(info.absoluteFilePath());
        }
        vcardSettings.insert(QStringLiteral("folders"), folders);
    }

    // The store's path is fixed by its first user; nothing may touch it before this.
    if (settings.databasePath.isEmpty()) {
        m_store = PersonManager::instance();
    } else {
        const QFileInfo info(settings.databasePath);
        if (info.exists() && !info.isFile()) {
            *error = Orvel::i18n("the person database %1 is not a file", settings.databasePath);
            return false;
        }
        if (!QFileInfo(info.absolutePath()).isDir()) {
            *error = Orvel::i18n("no folder for the person database %1", settings.databasePath);
            return false;
        }
        m_store = PersonManager::instance(info.absoluteFilePath());
        vcardSettings.insert(VCardBookNames::settingKey(), VCardBookNames::recordFileBeside(info.absoluteFilePath()));
    }

    // Read by the vCard source when it is created, so given before the plugins load.
    if (!vcardSettings.isEmpty()) {
        Orvel::PersonPluginManager::setDataSourceSettings(QStringLiteral("vcard"), vcardSettings);
    }
    if (!Orvel::PersonPluginManager::loadDataSources(settings.sourceIds, error)) {
        return false;
    }

    m_model = std::make_unique<PersonsModel>();
    // The model has just read the links; an unreadable file would pass for one without any.
    const QString storeError = m_store->lastError();
    if (!storeError.isEmpty() && !settings.linksMayFail) {
        *error = m_store->openError().isEmpty() ? Orvel::i18n("the person database could not be read: %1", storeError)
                                                : Orvel::i18n("the person database could not be opened: %1", storeError);
        return false;
    }
    LoadWait loading(m_model.get(), settings.timeoutSeconds * 1000);

    QTimer progress;
    QElapsedTimer elapsed;
    elapsed.start();
    if (m_console->errorIsTerminal()) {
        connect(&progress, &QTimer::timeout, this, [&]() {
            if (elapsed.elapsed() >= s_progressDelayMs) {
                m_console->progress(Orvel::i18n("Loading the address books... %1 persons", m_model->rowCount()));
            }
        });
        progress.start(100);
    }
    const LoadWait::Outcome outcome = loading.wait();
    progress.stop();
    m_console->progress(QString());

    if (outcome == LoadWait::Stalled) {
        *error = Orvel::i18n("the data sources made no progress for %1 s (see --timeout)", settings.timeoutSeconds);
        return false;
    }
    const QList<ReadError> errors = readErrors();
    const bool nothingRead = nothingCouldBeRead(errors);
    const bool namedFailed = namedSourceFailed(errors);
    reportReadErrors(errors, nothingRead || namedFailed);
    if (nothingRead) {
        *error = Orvel::i18n("no address book could be read");
        return false;
    }
    if (namedFailed) {
        // Asked for by name, a source that was not read would make any answer a wrong one.
        *error = Orvel::i18n("not every folder of --source-dir or source of --source could be read");
        return false;
    }
    if (outcome == LoadWait::LoadedWithErrors) {
        // What could be read is still worth showing.
        m_console->error(Orvel::i18n("warning: not every address book could be read"));
    }
    return true;
}

// The vCard folders asked for: those given, else those of ORVEL_VCARD_PATH; none means the
// source's default folder, which nobody has to have.
QStringList AddressBook::vcardFolders() const
{
    QStringList folders;
    const QStringList given = m_settings.sourceDirs.isEmpty() ? qEnvironmentVariable("ORVEL_VCARD_PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts)
                                                              : m_settings.sourceDirs;
    for (const QString &folder : given) {
        folders.append(QDir::cleanPath(QFileInfo(folder).absoluteFilePath()));
    }
    return folders;
}

QString AddressBook::vcardBookNamesFile() const
{
    QVariantMap settings;
    if (!m_settings.databasePath.isEmpty()) {
        settings.insert(VCardBookNames::settingKey(), VCardBookNames::recordFileBeside(m_settings.databasePath));
    }
    return VCardBookNames::recordFile(settings);
}

// The folder of the vCard book @p name, named as the vCard source names its books. Empty when no
// folder of the roots is that book.
QString AddressBook::vcardBookFolder(const QString &name) const
{
    QStringList roots = vcardFolders();
    if (roots.isEmpty()) {
        roots.append(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1String("/orvel/addressbooks"));
    }
    const QHash<QString, QString> record = VCardBookNames::readRecord(vcardBookNamesFile());
    for (const QString &root : qAsConst(roots)) {
        const QStringList books = VCardBookNames::bookFolders(root);
        for (const QString &folder : books) {
            if (VCardBookNames::bookName(folder, record) == name && QFileInfo(folder).isDir()) {
                return folder;
            }
        }
    }
    return QString();
}

QList<AddressBook::ReadError> AddressBook::readErrors() const
{
    QList<ReadError> errors;
    const QVariantList problems = m_model->readErrors();
    for (const QVariant &problem : problems) {
        const QVariantMap map = problem.toMap();
        errors.append(ReadError{map.value(QStringLiteral("source")).toString(), map.value(QStringLiteral("path")).toString(),
                                map.value(QStringLiteral("message")).toString()});
    }
    return errors;
}

// Nothing at all was read when no contact came and every source in use failed, each vCard
// folder asked for among them. An empty folder that could be read is an empty address book.
bool AddressBook::nothingCouldBeRead(const QList<ReadError> &errors) const
{
    if (errors.isEmpty() || m_model->rowCount() > 0) {
        return false;
    }
    QSet<QString> failedSources;
    QSet<QString> failedPaths;
    for (const ReadError &error : errors) {
        failedSources.insert(error.source);
        failedPaths.insert(QDir::cleanPath(error.path));
    }
    const QList<Orvel::BasePersonsDataSource *> sources = Orvel::PersonPluginManager::dataSourcePlugins();
    for (Orvel::BasePersonsDataSource *source : sources) {
        if (!failedSources.contains(source->sourceId())) {
            return false;
        }
    }
    if (failedSources.contains(QStringLiteral("vcard"))) {
        const QStringList folders = vcardFolders();
        for (const QString &folder : folders) {
            if (!failedPaths.contains(folder)) {
                return false;
            }
        }
    }
    return true;
}

// Whether a folder of --source-dir could not be read, or nothing of a data source of --source:
// nothingCouldBeRead() counts the other sources, which read well when they are empty. A card
// that could not be read in a folder that could is a warning, as elsewhere.
bool AddressBook::namedSourceFailed(const QList<ReadError> &errors) const
{
    const QStringList folders = m_settings.sourceDirs.isEmpty() ? QStringList() : vcardFolders();
    QSet<QString> failedSources;
    for (const ReadError &error : errors) {
        if (error.source == QLatin1String("vcard") && folders.contains(QDir::cleanPath(error.path))) {
            return true;
        }
        failedSources.insert(error.source);
    }
    const QList<Orvel::BasePersonsDataSource *> sources = Orvel::PersonPluginManager::dataSourcePlugins();
    return std::any_of(sources.cbegin(), sources.cend(), [&](Orvel::BasePersonsDataSource *source) {
        return m_settings.sourceIds.contains(source->sourceId()) && failedSources.contains(source->sourceId())
            && source->allContactsMonitor()->contacts().isEmpty();
    });
}

void AddressBook::reportReadErrors(const QList<ReadError> &errors, bool nothingRead)
{
    for (const ReadError &error : errors) {
        m_console->error(nothingRead ? QStringLiteral("%1: %2").arg(error.path, error.message)
                                     : Orvel::i18nc("@info a file that could not be read, and why", "warning: %1: %2", error.path, error.message));
    }
}

QString AddressBook::contactPlaces() const
{
    QStringList places;
    const QList<Orvel::BasePersonsDataSource *> sources = Orvel::PersonPluginManager::dataSourcePlugins();
    for (Orvel::BasePersonsDataSource *source : sources) {
        if (source->sourceId() != QLatin1String("vcard")) {
            // Named within "Contacts come from %1", whose case some languages need here.
            places.append(Orvel::i18nc("@info contacts come from", "the data source %1", source->sourceId()));
            continue;
        }
        QStringList folders = vcardFolders();
        if (folders.isEmpty()) {
            folders.append(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1String("/orvel/addressbooks"));
        }
        const QString list = folders.join(QLatin1String(", "));
        places.prepend(folders.size() == 1 ? Orvel::i18nc("@info contacts come from", "the vCard folder %1", list)
                                           : Orvel::i18nc("@info contacts come from", "the vCard folders %1", list));
    }
    const QString last = places.isEmpty() ? QString() : places.takeLast();
    return places.isEmpty() ? last : Orvel::i18nc("@info the places contacts come from: all but the last, the last", "%1 and %2",
                                                  places.join(QLatin1String(", ")), last);
}

PersonManager *AddressBook::store() const
{
    return m_store;
}

PersonsModel *AddressBook::model() const
{
    return m_model.get();
}

QMap<QString, AbstractContact::Ptr> AddressBook::contacts() const
{
    QMap<QString, AbstractContact::Ptr> all;
    const QList<Orvel::BasePersonsDataSource *> sources = Orvel::PersonPluginManager::dataSourcePlugins();
    for (Orvel::BasePersonsDataSource *source : sources) {
        // The monitor the model holds: the same contact objects.
        const QMap<QString, AbstractContact::Ptr> contacts = source->allContactsMonitor()->contacts();
        for (auto it = contacts.cbegin(); it != contacts.cend(); ++it) {
            all.insert(it.key(), it.value());
        }
    }
    return all;
}

QModelIndex AddressBook::personIndex(const QString &uri) const
{
    const QModelIndex index = m_model->indexForPersonUri(uri);
    if (index.isValid() || uri.startsWith(QLatin1String(Orvel::PersonUriPrefix))) {
        return index;
    }
    const QString personUri = m_store->personUriForContact(uri);
    return personUri.isEmpty() ? QModelIndex() : m_model->indexForPersonUri(personUri);
}

QString AddressBook::contactUri(const QModelIndex &contactRow) const
{
    const auto contact = contactRow.data(PersonsModel::PersonVCardRole).value<AbstractContact::Ptr>();
    if (!contact) {
        return QString();
    }
    auto it = m_uriOfContact.constFind(contact.data());
    if (it == m_uriOfContact.cend()) {
        // Sources add contacts while we run (orvel add): look again. Each source's map is
        // read as it is; merging them into one map first would cost a sorted insertion each.
        m_uriOfContact.clear();
        const QList<Orvel::BasePersonsDataSource *> sources = Orvel::PersonPluginManager::dataSourcePlugins();
        for (Orvel::BasePersonsDataSource *source : sources) {
            const QMap<QString, AbstractContact::Ptr> contacts = source->allContactsMonitor()->contacts();
            m_uriOfContact.reserve(m_uriOfContact.size() + contacts.size());
            for (auto c = contacts.cbegin(); c != contacts.cend(); ++c) {
                m_uriOfContact.insert(c.value().data(), c.key());
            }
        }
        it = m_uriOfContact.constFind(contact.data());
    }
    return it == m_uriOfContact.cend() ? QString() : it.value();
}

PersonSummary AddressBook::summary(const QModelIndex &personRow) const
{
    PersonSummary person;
    person.uri = personRow.data(PersonsModel::PersonUriRole).toString();
    person.name = personRow.data(PersonsModel::FormattedNameRole).toString();
    const int count = m_model->rowCount(personRow);
    for (int i = 0; i < count; ++i) {
        person.contactUris.append(contactUri(m_model->index(i, 0, personRow)));
    }
    person.emails = texts(m_model->contactCustomProperty(personRow, AbstractContact::AllEmailsProperty));
    if (person.emails.isEmpty()) {
        const QString email = m_model->contactCustomProperty(personRow, AbstractContact::EmailProperty).toString();
        if (!email.isEmpty()) {
            person.emails.append(email);
        }
    }
    return person;
}

namespace
{
const QCollator &nameCollator()
{
    static const QCollator collator = []() {
        QCollator c;
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator;
}
}

bool AddressBook::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    const int byName = nameCollator().compare(left.data(PersonsModel::FormattedNameRole).toString(),
                                              right.data(PersonsModel::FormattedNameRole).toString());
    if (byName != 0) {
        return byName < 0;
    }
    return left.data(PersonsModel::PersonUriRole).toString() < right.data(PersonsModel::PersonUriRole).toString();
}

// The order of lessThan(), with each person's name and URI read once rather than at every
// comparison. (Collation keys would be quicker still, but in the C locale Qt makes them
// case-sensitive while its comparison is not.)
QList<QModelIndex> AddressBook::sortedPersons() const
{
    struct Person {
        QString name;
        QString uri;
        QModelIndex index;
    };
    const int count = m_model->rowCount();
    std::vector<Person> persons;
    persons.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        const QModelIndex index = m_model->index(i, 0);
        persons.push_back(Person{index.data(PersonsModel::FormattedNameRole).toString(), index.data(PersonsModel::PersonUriRole).toString(), index});
    }
    const QCollator &collator = nameCollator();
    std::sort(persons.begin(), persons.end(), [&collator](const Person &left, const Person &right) {
        const int byName = collator.compare(left.name, right.name);
        return byName != 0 ? byName < 0 : left.uri < right.uri;
    });
    QList<QModelIndex> rows;
    rows.reserve(count);
    for (const Person &person : persons) {
        rows.append(person.index);
    }
    return rows;
}

void AddressBook::run(Orvel::Job *job)
{
    QEventLoop loop;
    connect(job, &Orvel::Job::finished, &loop, &QEventLoop::quit);
    job->start();
    if (!job->isFinished()) {
        loop.exec();
    }
}
