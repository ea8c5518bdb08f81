#include <Orvel/matchessolver.h>

#include "orvelcore_debug.h"
#include <Orvel/personmanager.h>
#include <Orvel/personsmodel.h>

#include <QHash>
#include <QSet>
#include <QVector>

namespace Orvel
{

class MatchesSolverPrivate
{
public:
    QList<Match> matches;
    PersonsModel *model = nullptr;
};

namespace
{
// Person URIs numbered in order of first appearance, joined into connected components.
class Components
{
public:
    void join(const QString &a, const QString &b)
    {
        const int rootA = find(idOf(a));
        const int rootB = find(idOf(b));
        // The earlier root stays, so a root is always its component's first URI.
        if (rootA < rootB) {
            m_parent[rootB] = rootA;
        } else if (rootB < rootA) {
            m_parent[rootA] = rootB;
        }
    }

    // Components in order of their first URI, each in order of appearance.
    QVector<QStringList> groups()
    {
        QVector<QStringList> result;
        QHash<int, int> groupOfRoot;
        for (int id = 0; id < m_uris.size(); ++id) {
            const int root = find(id);
            auto it = groupOfRoot.constFind(root);
            if (it == groupOfRoot.cend()) {
                it = groupOfRoot.insert(root, result.size());
                result.append(QStringList());
            }
            result[*it].append(m_uris.at(id));
        }
        return result;
    }

private:
    int idOf(const QString &uri)
    {
        auto it = m_ids.constFind(uri);
        if (it == m_ids.cend()) {
            it = m_ids.insert(uri, m_uris.size());
            m_uris.append(uri);
            m_parent.append(*it);
        }
        return *it;
    }

    int find(int id)
    {
        while (m_parent.at(id) != id) {
            m_parent[id] = m_parent.at(m_parent.at(id));
            id = m_parent.at(id);
        }
        return id;
    }

    QHash<QString, int> m_ids;
    QStringList m_uris;
    QVector<int> m_parent;
};
}

MatchesSolver::MatchesSolver(const QList<Match> &matches, PersonsModel *model, QObject *parent)
    : Job(parent)
    , d(new MatchesSolverPrivate)
{
    d->matches = matches;
    d->model = model;
}

MatchesSolver::~MatchesSolver() = default;

void MatchesSolver::start()
{
    QMetaObject::invokeMethod(this, "startMatching", Qt::QueuedConnection);
}

void MatchesSolver::startMatching()
{
    // All URIs are read before the first merge, which moves rows in the models.
    Components components;
    for (const Match &match : qAsConst(d->matches)) {
        const QString a = match.firstIndex.data(PersonsModel::PersonUriRole).toString();
        const QString b = match.secondIndex.data(PersonsModel::PersonUriRole).toString();
        // A person that has left the model since the match was found has nothing to merge.
        if (a.isEmpty() || b.isEmpty()) {
            continue;
        }
        components.join(a, b);
    }

    PersonManager *store = PersonManager::instance();
    const QVector<QStringList> groups = components.groups();
    for (const QStringList &group : groups) {
        if (store->mergeContacts(group).isEmpty()) {
            qCWarning(ORVEL_CORE_LOG) << "error: failing to merge contacts: " << QSet<QString>(group.cbegin(), group.cend());
        }
    }
    emitResult();
}

}
