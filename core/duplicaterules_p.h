// Not public API: the keys of DuplicatesFinder's rules, may change at any time.
#ifndef ORVEL_DUPLICATERULES_P_H
#define ORVEL_DUPLICATERULES_P_H

#include <Orvel/abstractcontact.h>
#include <Orvel/duplicatesfinder.h>

#include <QHash>
#include <QLocale>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVarLengthArray>
#include <QVariant>
#include <QVector>

#include <array>

#include <vector>

namespace Orvel
{
class PersonsModel;

namespace DuplicateRules
{
/** @p text compatibility-decomposed, its marks dropped and case-folded: "Zoë" gives "zoe". */
QString foldedText(const QString &text);

/** The decimal digits of @p number, of any script, as ASCII digits. */
QString digitsOfNumber(const QString &number);

/**
 * A name with its spelling taken out: compatibility-decomposed, marks dropped, case-folded,
 * split into words at everything that is neither letter nor digit, and the words sorted, so
 * that "Smith, Anna", "anna  smith" and "Ánna Smith" give one key. Empty when the name has no
 * word: such names are alike in nothing.
 */
QString similarNameKey(const QVariant &name);

/** An address trimmed and case-folded; empty for an empty address. */
QString emailKey(const QString &address);

/**
 * A number in E.164 ("+49301234567"), national numbers read as numbers of @p region (a
 * two-letter country code). A number that is no possible number of any country is kept as its
 * digits ("#0301234567") when it has at least seven; an empty key otherwise.
 */
QString phoneKey(const QString &number, const QString &region);

/** The country of @p locale as a two-letter code, or an empty string (the C locale). */
QString regionOfLocale(const QLocale &locale);

// A contact's keys under one rule; few enough to stay off the heap.
typedef QVarLengthArray<QString, 3> Keys;

/** The contact's keys per rule: every address and number it holds, each key once. */
Keys emailKeys(const AbstractContact::Ptr &contact);
Keys phoneKeys(const AbstractContact::Ptr &contact, const QString &region);

/** Whether two lists of keys share one. */
bool shareKey(const Keys &keys, const Keys &otherKeys);

/**
 * The rows seen so far by key, for one rule: a search asks for the earlier rows that share a
 * key with the row at hand, then adds that row, and so never compares two rows that have no
 * key in common. Keys live in one open-addressed table and the rows of a key in a chain through
 * one array, so that filing a row allocates nothing but the table's growth.
 */
class KeyIndex
{
public:
    explicit KeyIndex(int expectedKeys = 0);

    /** Calls @p found with every earlier row of @p key, then files @p row under it. */
    template<typename Found>
    void visitAndAdd(const QString &key, int row, Found found)
    {
        const int id = idOf(key);
        Chain &chain = m_chains[size_t(id)];
        for (int entry = chain.first; entry >= 0; entry = m_entries[size_t(entry)].next) {
            found(m_entries[size_t(entry)].row);
        }
        const int entry = int(m_entries.size());
        m_entries.push_back(Entry{row, -1});
        if (chain.last >= 0) {
            m_entries[size_t(chain.last)].next = entry;
        } else {
            chain.first = entry;
        }
        chain.last = entry;
    }

private:
    int idOf(const QString &key);
    void grow();

    struct Slot {
        uint hash = 0;
        int id = -1;
    };
    struct Chain {
        int first = -1;
        int last = -1;
    };
    struct Entry {
        int row;
        int next;
    };
    std::vector<Slot> m_slots; // a power of two, at most three quarters full
    std::vector<QString> m_keys; // by id
    std::vector<Chain> m_chains; // by id
    std::vector<Entry> m_entries;
};

/** The keys of one contact under each rule that has keys. */
struct ContactKeys {
    QString name;
    Keys emails;
    Keys phones;
};

struct RowReasons {
    int row;
    QList<Match::MatchReason> reasons;
};

/**
 * The rules of one search. Whole-model searches hand it the rows in order: matchRow() gives
 * the earlier rows that match, found through one KeyIndex per rule, and remembers the row.
 */
class RuleSearch
{
public:
    RuleSearch(DuplicatesFinder::Rules rules, const QString &region, int expectedRows = 0);

    /** Whether a rule beyond ExactName is on, so that rows need keys. */
    bool hasKeyRules() const;

    /**
     * Whether matchRow() finds the earlier rows of exactly the same text itself (ExactName
     * with SimilarName: equal texts have equal keys), so that the caller gives only the other
     * exact matches.
     */
    bool findsSameText() const;

    ContactKeys keysOf(const AbstractContact::Ptr &contact) const;
    ContactKeys keysOf(const AbstractContact::Ptr &contact, const QVariant &name) const;

    /**
     * The reasons of a pair whose keys are given; @p sameName is the exact comparison of the
     * names, made by the caller.
     */
    QList<Match::MatchReason> reasonsOf(bool sameName, const ContactKeys &keys, const ContactKeys &otherKeys) const;

    /** The pairwise rule: DuplicatesFinder::reasonsFor(). */
    QList<Match::MatchReason> reasonsFor(const AbstractContact::Ptr &contact, const AbstractContact::Ptr &other) const;
    /** The same with @p contact's keys read once, for comparing one contact with many. */
    QList<Match::MatchReason> reasonsFor(const AbstractContact::Ptr &contact, const ContactKeys &keys, const AbstractContact::Ptr &other) const;

    /**
     * The earlier rows that match @p row, in row order, with their reasons. @p name is the
     * contact's name; @p sameNameRows are the earlier rows of exactly the same name (only
     * those of other types than text when findsSameText()), empty without ExactName.
     */
    void matchRow(int row, const AbstractContact::Ptr &contact, const QVariant &name, const QVector<int> &sameNameRows,
                  QVector<RowReasons> *matches);

private:
    void mark(int row, quint8 reason);

    DuplicatesFinder::Rules m_rules;
    QString m_region;
    KeyIndex m_names;
    KeyIndex m_emails;
    KeyIndex m_phones;
    // With findsSameText(): the text names of the earlier rows that have a similar-name key,
    // and the rows of the text names that have none.
    std::vector<QString> m_texts;
    KeyIndex m_textsWithoutKey;
    // The reasons found so far for each earlier row, while one row is matched, and the rows
    // that have any.
    std::vector<quint8> m_reasonsOf;
    QVector<int> m_candidates;
    // One shared list per combination of reasons, so that a match costs no list of its own.
    std::array<QList<Match::MatchReason>, 16> m_reasonLists;
};

/**
 * The pairs of top-level rows of a model that hold two contacts kept apart, read from the
 * store of this process when a search begins.
 */
class KeptApartRows
{
public:
    explicit KeptApartRows(const PersonsModel *model);

    bool contains(int row, int otherRow) const;

private:
    QSet<QPair<int, int>> m_rows;
};
}
}

#endif
