/*
 * Turns names, email addresses and phone numbers into text keys, so that values written
 * differently compare equal, and finds the model rows that share a key. RuleSearch either compares
 * two contacts directly or walks a whole model: matchRow() asks one KeyIndex per rule for the
 * earlier rows with the same key, then files the row at hand. Reasons gather as bits per earlier
 * row and are turned into lists last. Since matchRow() keeps state between calls, each row must be
 * given once, in ascending order. KeptApartRows holds the row pairs that callers leave out.
 */
#include "duplicaterules_p.h"
#include "match_p.h"
#include <Orvel/personmanager.h>
#include <Orvel/personsmodel.h>

#include <phonenumbers/phonenumberutil.h>

#include <QVarLengthArray>

#include <algorithm>
#include <string>

namespace Orvel
{
namespace DuplicateRules
{

namespace
{
// Applies only to numbers the phone library does not accept: five digits such as "12345" then give
// no key, so contacts do not match on them.
const int s_fewestDigits = 7;
// Parsing a number costs microseconds; searches are repeated over mostly the same numbers.
const int s_mostCachedNumbers = 1 << 16;

bool isAscii(const QString &text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        return c.unicode() < 0x80;
    });
}

// Expects decomposed text: a precomposed "é" is one letter and would keep its accent.
QString withoutMarks(const QString &decomposed)
{
    QString result;
    result.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        const QChar::Category category = c.category();
        if (category != QChar::Mark_NonSpacing && category != QChar::Mark_SpacingCombining && category != QChar::Mark_Enclosing) {
            result.append(c);
        }
    }
    return result;
}

bool isWordCharacter(QChar c)
{
    const ushort u = c.unicode();
    if (u < 0x80) {
        return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
    }
    return c.isLetterOrNumber();
}

// The words are views into the text, which must outlive them unchanged.
QVarLengthArray<QStringView, 8> words(const QString &text)
{
    QVarLengthArray<QStringView, 8> result;
    int start = -1;
    // Runs one step past the end so that a word reaching the end is closed too: in "anna smith"
    // the step i = 10 appends the word that began at 5.
    for (int i = 0; i <= text.size(); ++i) {
        const bool inWord = i < text.size() && isWordCharacter(text.at(i));
        if (inWord && start < 0) {
            start = i;
        } else if (!inWord && start >= 0) {
            result.append(QStringView(text).mid(start, i - start));
            start = -1;
        }
    }
    return result;
}

// Most addresses are written plainly already; they are their own key, and cost no copy.
bool isPlainAddress(const QString &address)
{
    // The empty test comes first because front() and back() need at least one character.
    if (address.isEmpty() || address.front().isSpace() || address.back().isSpace()) {
        return false;
    }
    return std::all_of(address.cbegin(), address.cend(), [](QChar c) {
        return c.unicode() < 0x80 && !(c.unicode() >= 'A' && c.unicode() <= 'Z');
    });
}

QString digitsOf(const QString &number)
{
    QString digits;
    for (const QChar c : number) {
        if (c.isDigit()) {
            digits.append(QChar(QLatin1Char('0' + c.digitValue())));
        }
    }
    return digits;
}

QString parsedPhoneKey(const QString &number, const QString &region)
{
    using i18n::phonenumbers::PhoneNumber;
    using i18n::phonenumbers::PhoneNumberUtil;
    const PhoneNumberUtil *util = PhoneNumberUtil::GetInstance();
    PhoneNumber parsed;
    // "ZZ" is the library's unknown region: without a country, only numbers in international form
    // can be parsed.
    const std::string regionCode = region.isEmpty() ? std::string("ZZ") : region.toStdString();
    if (util->Parse(number.toStdString(), regionCode, &parsed) == PhoneNumberUtil::NO_PARSING_ERROR && util->IsPossibleNumber(parsed)) {
        std::string formatted;
        util->Format(parsed, PhoneNumberUtil::E164, &formatted);
        return QString::fromStdString(formatted);
    }
    // The "#" keeps these keys apart from E.164 keys, which begin with "+", so a bare run of
    // digits never equals a parsed number.
    const QString digits = digitsOf(number);
    return digits.size() >= s_fewestDigits ? QLatin1Char('#') + digits : QString();
}

// Keeping each key once is more than tidiness: matchRow() files its row under every key, and a
// repeated key would find the row just filed and match it with itself.
void appendKey(Keys *keys, const QString &key)
{
    if (!key.isEmpty() && !keys->contains(key)) {
        keys->append(key);
    }
}

// The preferred value, then those of the list, which usually repeats it.
template<typename Visit>
void visitValues(const AbstractContact::Ptr &contact, const QString &preferredKey, const QString &listKey, Visit visit)
{
    const QString preferred = contact->customProperty(preferredKey).toString();
    if (!preferred.isEmpty()) {
        visit(preferred);
    }
    const QVariant list = contact->customProperty(listKey);
    if (list.userType() == QMetaType::QStringList) {
        for (const QString &value : *static_cast<const QStringList *>(list.constData())) {
            if (value != preferred) {
                visit(value);
            }
        }
    } else if (list.isValid()) {
        // A value of another type is converted; a single string becomes a list of one.
        const QStringList values = list.toStringList();
        for (const QString &value : values) {
            if (value != preferred) {
                visit(value);
            }
        }
    }
}
}

QString foldedText(const QString &text)
{
    if (isAscii(text)) {
        return text.toCaseFolded();
    }
    // Decomposing must come before dropping marks, since it is what splits an accent from its
    // letter.
    return withoutMarks(text.normalized(QString::NormalizationForm_KD)).toCaseFolded();
}

QString digitsOfNumber(const QString &number)
{
    return digitsOf(number);
}

QString similarNameKey(const QVariant &name)
{
    if (!name.isValid()) {
        return QString();
    }
    const QString text = name.toString();
    // Plain ASCII needs no decomposition, and its words can be ordered ignoring case and
    // lower-cased on the way into the key: one string made instead of two.
    const bool ascii = isAscii(text);
    // For ASCII text this is still the unfolded original, capitals included; the sort and the copy
    // below make up for that.
    const QString folded = ascii ? text : withoutMarks(text.normalized(QString::NormalizationForm_KD)).toCaseFolded();
    QVarLengthArray<QStringView, 8> parts = words(folded);
    if (parts.isEmpty()) {
        return QString();
    }
    // Ignoring case matters for the ASCII path: otherwise "Smith anna" would keep its order, as
    // capitals sort before small letters, and miss the key of "anna smith".
    std::sort(parts.begin(), parts.end(), [](QStringView left, QStringView right) {
        return left.compare(right, Qt::CaseInsensitive) < 0;
    });
    // The folded length is always enough, because words are separated by at least one character
    // and the key puts one space there. "Smith, Anna" reserves 11 characters, fills 10 with "anna
    // smith" and is cut to that.
    QString key(folded.size(), Qt::Uninitialized);
    QChar *out = key.data();
    for (const QStringView part : parts) {
        if (out != key.constData()) {
            *out++ = QLatin1Char(' ');
        }
        for (const QChar c : part) {
            const ushort u = c.unicode();
            *out++ = ascii && u >= 'A' && u <= 'Z' ? QChar(ushort(u + 32)) : c;
        }
    }
    key.resize(int(out - key.constData()));
    return key;
}

QString emailKey(const QString &address)
{
    // Both branches must agree: a plain address is one that trimming and folding would leave
    // unchanged.
    return isPlainAddress(address) ? address : address.trimmed().toCaseFolded();
}

QString phoneKey(const QString &number, const QString &region)
{
    // One cache per thread, so no lock is needed.
    thread_local QString cachedRegion;
    thread_local QHash<QString, QString> cache;
    // The cache is keyed by number alone, while the result depends on the region too, so a new
    // region must empty it. Reaching the size limit also drops everything rather than single
    // entries.
    if (region != cachedRegion || cache.size() >= s_mostCachedNumbers) {
        cache.clear();
        cachedRegion = region;
    }
    const auto cached = cache.constFind(number);
    // Presence is judged by the iterator, not by the key: numbers that give an empty key are
    // cached as well and are not parsed again.
    if (cached != cache.cend()) {
        return *cached;
    }
    const QString key = parsedPhoneKey(number, region);
    cache.insert(number, key);
    return key;
}

QString regionOfLocale(const QLocale &locale)
{
    const QStringList parts = locale.name().split(QLatin1Char('_'));
    // "de_DE" gives "DE"; "C" has one part and a numeric area such as "419" is too long, so both
    // give an empty string.
    return parts.size() == 2 && parts.at(1).size() == 2 ? parts.at(1) : QString();
}

Keys emailKeys(const AbstractContact::Ptr &contact)
{
    Keys keys;
    visitValues(contact, AbstractContact::EmailProperty, AbstractContact::AllEmailsProperty, [&keys](const QString &address) {
        appendKey(&keys, emailKey(address));
    });
    return keys;
}

// Keys are comparable only when made with the same region, since a national number gets its
// country code from it.
Keys phoneKeys(const AbstractContact::Ptr &contact, const QString &region)
{
    Keys keys;
    visitValues(contact, AbstractContact::PhoneNumberProperty, AbstractContact::AllPhoneNumbersProperty, [&keys, &region](const QString &number) {
        appendKey(&keys, phoneKey(number, region));
    });
    return keys;
}

bool shareKey(const Keys &keys, const Keys &otherKeys)
{
    // An empty list shares nothing, so a rule that is off, whose keys stay empty, never yields a
    // reason.
    return std::any_of(keys.cbegin(), keys.cend(), [&otherKeys](const QString &key) {
        return otherKeys.contains(key);
    });
}

// An index made for the pairwise rule alone is never filled: it allocates nothing.
KeyIndex::KeyIndex(int expectedKeys)
{
    if (expectedKeys <= 0) {
        return;
    }
    size_t slots = 16;
    // Doubles until the expected keys fill at most three quarters: 12 keys fit 16 slots, while 100
    // keys need 256, because 128 * 3 = 384 is below 400. The size must stay a power of two for the
    // hash mask.
    while (slots * 3 < size_t(expectedKeys) * 4) {
        slots *= 2;
    }
    m_slots.resize(slots);
    m_keys.reserve(size_t(expectedKeys));
    m_chains.reserve(size_t(expectedKeys));
    m_entries.reserve(size_t(expectedKeys));
}

int KeyIndex::idOf(const QString &key)
{
    if (m_slots.empty()) {
        m_slots.resize(16);
    } else if ((m_keys.size() + 1) * 4 > m_slots.size() * 3) {
        // With 16 slots the 13th key triggers this, as 13 * 4 = 52 exceeds 48. Growing before the
        // probe leaves a free slot, without which the loop below might never end.
        grow();
    }
    const uint hash = qHash(key);
    const size_t mask = m_slots.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        Slot &slot = m_slots[i];
        // Keys are never removed, so the first free slot on the probe path proves that the key is
        // new.
        if (slot.id < 0) {
            slot.hash = hash;
            // The id is the key's position in m_keys, and m_chains grows in the same step, so one
            // id serves both.
            slot.id = int(m_keys.size());
            m_keys.push_back(key);
            m_chains.emplace_back();
            return slot.id;
        }
        if (slot.hash == hash && m_keys[size_t(slot.id)] == key) {
            return slot.id;
        }
    }
}

void KeyIndex::grow()
{
    std::vector<Slot> slots(m_slots.size() * 2);
    const size_t mask = slots.size() - 1;
    for (const Slot &slot : m_slots) {
        if (slot.id < 0) {
            continue;
        }
        // The stored hash places each slot again without reading its key. Ids do not change, so
        // keys and chains stay as they are.
        size_t i = slot.hash & mask;
        while (slots[i].id >= 0) {
            i = (i + 1) & mask;
        }
        slots[i] = slot;
    }
    m_slots.swap(slots);
}

namespace
{
// Combinations of these bits index m_reasonLists, whose 16 entries cover exactly 0x0 to 0xF;
// another bit needs a larger array.
enum ReasonBit : quint8 {
    SameNameBit = 0x1,
    SimilarNameBit = 0x2,
    EmailBit = 0x4,
    PhoneBit = 0x8,
};

QList<Match::MatchReason> reasonsOfBits(quint8 bits)
{
    QList<Match::MatchReason> reasons;
    // The exact name hides the similar one: bits 0x7 give NameMatch and EmailMatch only.
    if (bits & SameNameBit) {
        reasons.append(Match::NameMatch);
    } else if (bits & SimilarNameBit) {
        reasons.append(Match::SimilarNameMatch);
    }
    if (bits & EmailBit) {
        reasons.append(Match::EmailMatch);
    }
    if (bits & PhoneBit) {
        reasons.append(Match::PhoneMatch);
    }
    return reasons;
}
}

RuleSearch::RuleSearch(DuplicatesFinder::Rules rules, const QString &region, int expectedRows)
    : m_rules(rules)
    , m_region(region)
    , m_names(rules & DuplicatesFinder::SimilarName ? expectedRows : 0)
    , m_emails(rules & DuplicatesFinder::SharedEmail ? expectedRows : 0)
    , m_phones(rules & DuplicatesFinder::SharedPhone ? expectedRows : 0)
{
    m_reasonsOf.reserve(size_t(expectedRows));
}

bool RuleSearch::hasKeyRules() const
{
    return m_rules & (DuplicatesFinder::SimilarName | DuplicatesFinder::SharedEmail | DuplicatesFinder::SharedPhone);
}

bool RuleSearch::findsSameText() const
{
    return (m_rules & DuplicatesFinder::ExactName) && (m_rules & DuplicatesFinder::SimilarName);
}

ContactKeys RuleSearch::keysOf(const AbstractContact::Ptr &contact) const
{
    return keysOf(contact, m_rules & DuplicatesFinder::SimilarName ? contact->customProperty(AbstractContact::NameProperty) : QVariant());
}

ContactKeys RuleSearch::keysOf(const AbstractContact::Ptr &contact, const QVariant &name) const
{
    ContactKeys keys;
    if (m_rules & DuplicatesFinder::SimilarName) {
        keys.name = similarNameKey(name);
    }
    if (m_rules & DuplicatesFinder::SharedEmail) {
        keys.emails = emailKeys(contact);
    }
    if (m_rules & DuplicatesFinder::SharedPhone) {
        keys.phones = phoneKeys(contact, m_region);
    }
    return keys;
}

QList<Match::MatchReason> RuleSearch::reasonsOf(bool sameName, const ContactKeys &keys, const ContactKeys &otherKeys) const
{
    quint8 bits = sameName ? SameNameBit : 0;
    // Without the empty test, two contacts without a usable name would count as similar.
    if (!keys.name.isEmpty() && keys.name == otherKeys.name) {
        bits |= SimilarNameBit;
    }
    if (shareKey(keys.emails, otherKeys.emails)) {
        bits |= EmailBit;
    }
    if (shareKey(keys.phones, otherKeys.phones)) {
        bits |= PhoneBit;
    }
    return reasonsOfBits(bits);
}

QList<Match::MatchReason> RuleSearch::reasonsFor(const AbstractContact::Ptr &contact, const AbstractContact::Ptr &other) const
{
    // The null test must precede keysOf(), which reads the contact.
    return contact ? reasonsFor(contact, keysOf(contact), other) : QList<Match::MatchReason>();
}

QList<Match::MatchReason> RuleSearch::reasonsFor(const AbstractContact::Ptr &contact, const ContactKeys &keys, const AbstractContact::Ptr &other) const
{
    if (!contact || !other) {
        return {};
    }
    const bool sameName = (m_rules & DuplicatesFinder::ExactName)
        && MatchRule::namesMatch(contact->customProperty(AbstractContact::NameProperty), other->customProperty(AbstractContact::NameProperty));
    return reasonsOf(sameName, keys, keysOf(other));
}

void RuleSearch::mark(int row, quint8 reason)
{
    quint8 &bits = m_reasonsOf[size_t(row)];
    // Only the first reason adds the row to the candidates, so a row matching by name and email is
    // reported once with both.
    if (bits == 0) {
        m_candidates.append(row);
    }
    bits |= reason;
}

void RuleSearch::matchRow(int row, const AbstractContact::Ptr &contact, const QVariant &name, const QVector<int> &sameNameRows,
                          QVector<RowReasons> *matches)
{
    // The entry for SameNameBit is never empty once the table is built, so it tells whether this
    // is the first call. Entry 0 could not, as it stays empty.
    if (m_reasonLists[SameNameBit].isEmpty()) {
        for (size_t bits = 0; bits < m_reasonLists.size(); ++bits) {
            m_reasonLists[bits] = reasonsOfBits(quint8(bits));
        }
    }
    // Gives every earlier row a place for mark() to write to.
    if (m_reasonsOf.size() <= size_t(row)) {
        m_reasonsOf.resize(size_t(row) + 1, 0);
    }
    m_candidates.clear();
    for (int other : sameNameRows) {
        mark(other, SameNameBit);
    }
    const ContactKeys keys = keysOf(contact, name);
    const bool sameText = findsSameText() && name.userType() == QMetaType::QString;
    const QString text = sameText ? name.toString() : QString();
    if (!keys.name.isEmpty()) {
        m_names.visitAndAdd(keys.name, row, [this, &text](int other) {
            // Rows of other types keep a null text, which no text of words equals.
            const bool same = !text.isEmpty() && size_t(other) < m_texts.size() && m_texts[size_t(other)] == text;
            // If earlier rows hold "Anna Smith" and "smith anna", a new "Anna Smith" marks the
            // first with both bits and the second as similar only.
            mark(other, same ? quint8(SimilarNameBit | SameNameBit) : quint8(SimilarNameBit));
        });
        if (sameText) {
            if (m_texts.size() <= size_t(row)) {
                m_texts.resize(size_t(row) + 1);
            }
            m_texts[size_t(row)] = text;
        }
    } else if (sameText) {
        m_textsWithoutKey.visitAndAdd(text, row, [this](int other) {
            mark(other, SameNameBit);
        });
    }
    for (const QString &key : keys.emails) {
        m_emails.visitAndAdd(key, row, [this](int other) {
            mark(other, EmailBit);
        });
    }
    for (const QString &key : keys.phones) {
        m_phones.visitAndAdd(key, row, [this](int other) {
            mark(other, PhoneBit);
        });
    }

    // Candidates arrive rule by rule, for example 5 from the name and 2 from an email, while
    // matches are promised in row order.
    std::sort(m_candidates.begin(), m_candidates.end());
    for (int other : qAsConst(m_candidates)) {
        matches->append(RowReasons{other, m_reasonLists[m_reasonsOf[size_t(other)]]});
        // Clearing just the touched rows keeps the cost to the matches found. A bit left behind
        // would stop mark() from listing that row for the next one.
        m_reasonsOf[size_t(other)] = 0;
    }
}

KeptApartRows::KeptApartRows(const PersonsModel *model)
{
    PersonManager *store = PersonManager::instance();
    const QList<QPair<QString, QString>> pairs = store->allKeptApart();
    // A contact's row is its person's, or its own when it belongs to none.
    auto rowOf = [model, store](const QString &contactUri) {
        const QString personUri = store->personUriForContact(contactUri);
        return model->indexForPersonUri(personUri.isEmpty() ? contactUri : personUri).row();
    };
    for (const auto &pair : pairs) {
        const int row = rowOf(pair.first);
        const int otherRow = rowOf(pair.second);
        // A contact outside the model has row -1, and two contacts under one person share a row;
        // neither makes a pair of rows.
        if (row >= 0 && otherRow >= 0 && row != otherRow) {
            m_rows.insert(qMakePair(qMin(row, otherRow), qMax(row, otherRow)));
        }
    }
}

bool KeptApartRows::contains(int row, int otherRow) const
{
    // The smaller row goes first, as when the pairs were stored, so the order of the arguments
    // does not matter.
    return !m_rows.isEmpty() && m_rows.contains(qMakePair(qMin(row, otherRow), qMax(row, otherRow)));
}

}
}
