/*
 * Filters persons by a typed search and by required contact properties, and sorts them by name in
 * the user's language. setSearchText() turns the text into a folded query and a digit query, and
 * filterAcceptsRow() tests both against keys that keysAt() makes per person on first use.
 * lessThan() keeps its collation keys in the same cache. The cache is indexed by source row, so
 * the handlers connected in setSourceModel() must shift, drop or invalidate entries whenever the
 * source changes. Contact rows skip the text search, but the base filter and the required
 * properties apply to them too.
 */
#include <Orvel/personssortfilterproxymodel.h>

#include <Orvel/personsmodel.h>

#include <Orvel/abstractcontact.h>

#include "duplicaterules_p.h"
#include "orvelqtcompat_p.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QPointer>

#include <algorithm>
#include <optional>
#include <vector>

namespace Orvel
{

namespace
{
// Letters with a stroke or a ligature have no decomposition, yet people type them without.
QString withoutStrokes(QString text)
{
    // Lower-case letters only: an upper-case one passes through unchanged, so the text has to be
    // folded before it gets here.
    static const struct {
        ushort letter;
        const char *plain;
    } replacements[] = {
        {0x0142, "l"}, {0x00F8, "o"}, {0x0111, "d"}, {0x0127, "h"}, {0x0131, "i"}, {0x00E6, "ae"}, {0x0153, "oe"}, {0x00FE, "th"}, {0x00F0, "d"},
    };
    // Runs backwards because a replacement can lengthen the text: when "æ" becomes "ae", only
    // positions already visited move.
    for (int i = text.size() - 1; i >= 0; --i) {
        const ushort c = text.at(i).unicode();
        if (c < 0x80) {
            continue;
        }
        for (const auto &replacement : replacements) {
            if (replacement.letter == c) {
                text.replace(i, 1, QLatin1String(replacement.plain));
                break;
            }
        }
    }
    return text;
}

// Queries, names and addresses all go through this one function. A change to the folding must
// reach both sides, or "łukasz" and "lukasz" stop finding each other.
QString searchFolded(const QString &text)
{
    return withoutStrokes(DuplicateRules::foldedText(text));
}

// What a search compares with, per person: made once, since every keystroke reads them all.
struct SearchKeys {
    // False for a slot that was never filled or whose person has changed; keysAt() then rebuilds
    // the whole entry.
    bool valid = false;
    QString name;
    QStringList addresses;
    QStringList digits;
    // Made only when lessThan() first needs it, and dropped with the rest of the entry on a
    // rebuild, so it follows a changed name.
    std::optional<QCollatorSortKey> sortKey;
};

// Takes a property holding one string or a list of them. An unset property adds nothing, while an
// empty string is added and left to the caller to drop.
void appendValues(QStringList *values, const QVariant &value)
{
    if (value.userType() == QMetaType::QString) {
        values->append(value.toString());
    } else if (value.canConvert<QStringList>()) {
        values->append(value.toStringList());
    }
}
}

class PersonsSortFilterProxyModelPrivate
{
public:
    SearchKeys &keysAt(const QAbstractItemModel *model, int row);
    bool matches(const SearchKeys &keys) const;

    QStringList keys;
    QString searchText;
    // An empty query switches its part of the search off; with this and queryDigits both empty, no
    // person is filtered by text.
    QString foldedQuery;
    QString queryDigits;
    QCollator collator;
    // By source row; kept in step with the source's top-level rows.
    mutable std::vector<SearchKeys> cache;
    QPointer<QAbstractItemModel> followed;
    QList<QMetaObject::Connection> connections;
};

// Returns the keys of a top-level source row, reading the model only if the entry is not valid.
// The row must be a source row, not a proxy row.
SearchKeys &PersonsSortFilterProxyModelPrivate::keysAt(const QAbstractItemModel *model, int row)
{
    if (row >= int(cache.size())) {
        // Slots are made on demand: asking for row 4 of an empty cache makes five, and rows 0 to 3
        // stay invalid until they are asked for.
        cache.resize(row + 1);
    }
    SearchKeys &entry = cache[row];
    if (entry.valid) {
        return entry;
    }
    // Starting from a blank entry keeps the appends below from adding to the old addresses and
    // digits.
    entry = SearchKeys();
    entry.valid = true;
    const QModelIndex index = model->index(row, 0);
    entry.name = searchFolded(index.data(Qt::DisplayRole).toString());
    const AbstractContact::List contacts = index.data(PersonsModel::ContactsVCardRole).value<AbstractContact::List>();
    QStringList addresses;
    QStringList numbers;
    for (const AbstractContact::Ptr &contact : contacts) {
        if (!contact) {
            continue;
        }
        appendValues(&addresses, contact->customProperty(AbstractContact::EmailProperty));
        appendValues(&addresses, contact->customProperty(AbstractContact::AllEmailsProperty));
        appendValues(&numbers, contact->customProperty(AbstractContact::PhoneNumberProperty));
        appendValues(&numbers, contact->customProperty(AbstractContact::AllPhoneNumbersProperty));
    }
    // The single and the "all" properties can name the same value, which would otherwise be
    // searched twice.
    addresses.removeDuplicates();
    numbers.removeDuplicates();
    for (const QString &address : qAsConst(addresses)) {
        if (!address.isEmpty()) {
            entry.addresses.append(searchFolded(address));
        }
    }
    for (const QString &number : qAsConst(numbers)) {
        const QString digits = DuplicateRules::digitsOfNumber(number);
        if (!digits.isEmpty()) {
            entry.digits.append(digits);
        }
    }
    return entry;
}

// True if the name, an address or a number contains its query. With both queries empty it returns
// false, so the caller must ask only while a search is set.
bool PersonsSortFilterProxyModelPrivate::matches(const SearchKeys &entry) const
{
    // Needed because every string contains the empty one: without the check, a missing query would
    // match every person.
    if (!foldedQuery.isEmpty()) {
        if (entry.name.contains(foldedQuery)) {
            return true;
        }
        for (const QString &address : entry.addresses) {
            if (address.contains(foldedQuery)) {
                return true;
            }
        }
    }
    if (!queryDigits.isEmpty()) {
        for (const QString &digits : entry.digits) {
            if (digits.contains(queryDigits)) {
                return true;
            }
        }
    }
    return false;
}

PersonsSortFilterProxyModel::PersonsSortFilterProxyModel(QObject *parent)
    : QSortFilterProxyModel(parent)
    , d(new PersonsSortFilterProxyModelPrivate)
{
    // The C locale orders by code point, which puts every accented name after "Z": no one
    // reading names wants that, so it collates as Unicode's default order does.
    const QLocale locale;
    d->collator = QCollator(locale.language() == QLocale::C ? QLocale(QLocale::English) : locale);
    d->collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Digits compare by value, so "Anna 2" sorts before "Anna 10".
    d->collator.setNumericMode(true);
}

PersonsSortFilterProxyModel::~PersonsSortFilterProxyModel() = default;

void PersonsSortFilterProxyModel::setSourceModel(QAbstractItemModel *model)
{
    for (const QMetaObject::Connection &connection : qAsConst(d->connections)) {
        disconnect(connection);
    }
    d->connections.clear();
    d->cache.clear();
    d->followed = model;
    // Connected before the base class connects its own handlers, so that the keys are in
    // step when it filters the changed rows.
    if (model) {
        auto clear = [this]() {
            d->cache.clear();
        };
        // After a reset, a new layout or a move, row numbers may stand for other persons, so the
        // whole cache goes.
        d->connections << connect(model, &QAbstractItemModel::modelReset, this, clear)
                       << connect(model, &QAbstractItemModel::layoutChanged, this, clear)
                       << connect(model, &QAbstractItemModel::rowsInserted, this,
                                  [this](const QModelIndex &parent, int first, int last) {
                                      // Blank entries push the later ones along: with five cached,
                                      // inserting rows 2 and 3 makes seven, and the old entry 2
                                      // becomes 4. Rows beyond the cache need nothing, as their
                                      // slots are made on demand.
                                      if (!parent.isValid() && first < int(d->cache.size())) {
                                          d->cache.insert(d->cache.begin() + first, last - first + 1, SearchKeys());
                                      } else if (parent.isValid() && parent.row() < int(d->cache.size())) {
                                          // A new contact brings addresses and numbers that belong
                                          // to its person's keys.
                                          d->cache[parent.row()].valid = false;
                                      }
                                  })
                       << connect(model, &QAbstractItemModel::rowsRemoved, this,
                                  [this](const QModelIndex &parent, int first, int last) {
                                      if (!parent.isValid()) {
                                          // The cache may be shorter than the source: with four
                                          // entries, removing rows 2 to 6 erases only entries 2
                                          // and 3.
                                          const int end = std::min(last + 1, int(d->cache.size()));
                                          if (first < end) {
                                              d->cache.erase(d->cache.begin() + first, d->cache.begin() + end);
                                          }
                                      } else if (parent.row() < int(d->cache.size())) {
                                          d->cache[parent.row()].valid = false;
                                      }
                                  })
                       << connect(model, &QAbstractItemModel::rowsMoved, this, clear)
                       << connect(model, &QAbstractItemModel::dataChanged, this,
                                  [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                                      const QModelIndex parent = topLeft.parent();
                                      // A changed contact row counts as a change of its person,
                                      // whose keys are built from it.
                                      const int first = parent.isValid() ? parent.row() : topLeft.row();
                                      const int last = parent.isValid() ? parent.row() : bottomRight.row();
                                      for (int row = first; row <= last && row < int(d->cache.size()); ++row) {
                                          d->cache[row].valid = false;
                                      }
                                  });
    }
    QSortFilterProxyModel::setSourceModel(model);
}

void PersonsSortFilterProxyModel::sort(int column, Qt::SortOrder order)
{
    QSortFilterProxyModel::sort(column, order);
}

QStringList PersonsSortFilterProxyModel::requiredProperties() const
{
    return d->keys;
}

void PersonsSortFilterProxyModel::setRequiredProperties(const QStringList &requiredProperties)
{
    d->keys = requiredProperties;
    invalidate();
}

QString PersonsSortFilterProxyModel::searchText() const
{
    return d->searchText;
}

void PersonsSortFilterProxyModel::setSearchText(const QString &text)
{
    // Setting the same text again neither filters again nor emits the signal.
    if (text == d->searchText) {
        return;
    }
    d->searchText = text;
    d->foldedQuery = searchFolded(text.trimmed());
    const QString digits = DuplicateRules::digitsOfNumber(text);
    // A query of letters with a digit in it ("anna2") is no phone number.
    const bool looksLikeNumber = std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        return c.isDigit() || c.isSpace() || QStringLiteral("+-()./").contains(c);
    });
    // The digits after a trunk or international prefix, so that "030 1234567" finds
    // "+49 30 1234567" and "0049 30" finds it too.
    int start = 0;
    // Stops before the last digit, so "00" still searches for "0". "0301234567" becomes
    // "301234567", which "49301234567" contains.
    while (start < digits.size() - 1 && digits.at(start) == QLatin1Char('0')) {
        ++start;
    }
    // A number also stays in foldedQuery, so "12" finds an address containing it as well as a
    // phone number.
    d->queryDigits = looksLikeNumber ? digits.mid(start) : QString();
    // Filters at once with the queries set above, so they must be complete by now; receivers of
    // the signal below then see the new rows.
    invalidateFilter();
    Q_EMIT searchTextChanged(text);
}

bool PersonsSortFilterProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    Q_ASSERT(!sourceParent.isValid() || sourceParent.model() == sourceModel());
    if (!QSortFilterProxyModel::filterAcceptsRow(sourceRow, sourceParent)) {
        return false;
    }
    // A person found shows all of its contacts.
    if (!sourceParent.isValid() && (!d->foldedQuery.isEmpty() || !d->queryDigits.isEmpty())) {
        if (!d->matches(d->keysAt(sourceModel(), sourceRow))) {
            return false;
        }
    }
    if (d->keys.isEmpty()) {
        return true;
    }
    // Reached for person and contact rows alike: a person is judged by its merged contact, a
    // contact row by its own.
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    const AbstractContact::Ptr contact = index.data(PersonsModel::PersonVCardRole).value<AbstractContact::Ptr>();
    if (!contact) {
        return false;
    }
    for (const QString &key : qAsConst(d->keys)) {
        if (!OrvelQt::isNull(contact->customProperty(key))) {
            // One property that is set is enough; the row needs not have them all.
            return true;
        }
    }
    return false;
}

bool PersonsSortFilterProxyModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    // Names in the order of the user's language; other roles and contact rows as before.
    if (!isSortLocaleAware() || sortRole() != Qt::DisplayRole || left.parent().isValid() || right.parent().isValid()) {
        return QSortFilterProxyModel::lessThan(left, right);
    }
    SearchKeys &leftKeys = d->keysAt(sourceModel(), left.row());
    if (!leftKeys.sortKey) {
        leftKeys.sortKey = d->collator.sortKey(left.data(Qt::DisplayRole).toString());
    }
    SearchKeys &rightKeys = d->keysAt(sourceModel(), right.row());
    if (!rightKeys.sortKey) {
        rightKeys.sortKey = d->collator.sortKey(right.data(Qt::DisplayRole).toString());
    }
    return leftKeys.sortKey->compare(*rightKeys.sortKey) < 0;
}

}
