// Not public API: how matches are grouped into the persons a merge makes, and how a reason is
// told to the user, shared by the merge job, the command, the merge dialog and the QML model so
// that what they list is what a merge does. Inline, so that it adds no exported symbol.
#ifndef ORVEL_DUPLICATEGROUPS_P_H
#define ORVEL_DUPLICATEGROUPS_P_H

#include <Orvel/match.h>

#include "orveli18n.h"

#include <QHash>
#include <QList>
#include <QPersistentModelIndex>
#include <QVector>

namespace Orvel
{

// Persons joined by a chain of matches, which one merge makes into one person.
struct DuplicateGroup {
    // Each person once, in the order in which the matches first name them.
    QList<QPersistentModelIndex> persons;
    // The matches that join them, in list order.
    QList<Match> matches;
};

// The connected components of @p matches: groups in the order in which the list first names
// them, each group's persons in that order too (so a group's first person is the first person
// of its first match). A match naming a person that has left its model joins nothing.
inline QList<DuplicateGroup> groupDuplicates(const QList<Match> &matches)
{
    QHash<QPersistentModelIndex, int> idOf;
    QList<QPersistentModelIndex> persons;
    QVector<int> parent;
    auto find = [&parent](int id) {
        while (parent.at(id) != id) {
            parent[id] = parent.at(parent.at(id));
            id = parent.at(id);
        }
        return id;
    };
    auto idFor = [&](const QPersistentModelIndex &person) {
        auto it = idOf.constFind(person);
        if (it == idOf.cend()) {
            it = idOf.insert(person, persons.size());
            persons.append(person);
            parent.append(*it);
        }
        return *it;
    };

    for (const Match &match : matches) {
        if (!match.firstIndex.isValid() || !match.secondIndex.isValid()) {
            continue;
        }
        const int rootA = find(idFor(match.firstIndex));
        const int rootB = find(idFor(match.secondIndex));
        // The earlier root stays, so a root is always its component's first person.
        parent[qMax(rootA, rootB)] = qMin(rootA, rootB);
    }

    QList<DuplicateGroup> groups;
    QHash<int, int> groupOfRoot;
    for (int id = 0; id < persons.size(); ++id) {
        const int root = find(id);
        auto it = groupOfRoot.constFind(root);
        if (it == groupOfRoot.cend()) {
            it = groupOfRoot.insert(root, groups.size());
            groups.append(DuplicateGroup());
        }
        groups[*it].persons.append(persons.at(id));
    }
    for (const Match &match : matches) {
        if (match.firstIndex.isValid() && match.secondIndex.isValid()) {
            groups[groupOfRoot.value(find(idOf.value(match.firstIndex)))].matches.append(match);
        }
    }
    return groups;
}

// Each reason of @p matches once, in the order the matches give them.
inline QList<Match::MatchReason> distinctReasons(const QList<Match> &matches)
{
    QList<Match::MatchReason> reasons;
    for (const Match &match : matches) {
        for (Match::MatchReason reason : match.reasons) {
            if (!reasons.contains(reason)) {
                reasons.append(reason);
            }
        }
    }
    return reasons;
}

// Why two persons look alike, as a phrase for a list of groups; empty outside MatchReason.
inline QString reasonText(Match::MatchReason reason)
{
    switch (reason) {
    case Match::NameMatch:
        return i18nc("@item why two persons look the same", "same name");
    case Match::EmailMatch:
        return i18nc("@item why two persons look the same", "same e-mail address");
    case Match::SimilarNameMatch:
        return i18nc("@item why two persons look the same", "similar name");
    case Match::PhoneMatch:
        return i18nc("@item why two persons look the same", "same phone number");
    }
    return QString();
}

}

#endif
