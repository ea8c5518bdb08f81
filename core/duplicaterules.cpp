#include "duplicaterules_p.h"
#include "match_p.h"
#include "personmanager.h"
#include "personsmodel.h"

#include <phonenumbers/phonenumberutil.h>

#include <algorithm>
#include <string>

namespace Orvel
{
namespace DuplicateRules
{

namespace
{
const int s_fewestDigits = 7;
// Parsing a number costs microseconds; searches are repeated over mostly the same numbers.
const int s_mostCachedNumbers = 1 << 16;

bool isAscii(const QString &text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        return c.unicode() < 0x80;
    });
}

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

QStringList words(const QString &text)
{
    QStringList result;
    int start = -1;
    for (int i = 0; i <= text.size(); ++i) {
        const bool inWord = i < text.size() && text.at(i).isLetterOrNumber();
        if (inWord && start < 0) {
            start = i;
        } else if (!inWord && start >= 0) {
            result.append(text.mid(start, i - start));
            start = -1;
        }
    }
    return result;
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
    const std::string regionCode = region.isEmpty() ? std::string("ZZ") : region.toStdString();
    if (util->Parse(number.toStdString(), regionCode, &parsed) == PhoneNumberUtil::NO_PARSING_ERROR && util->IsPossibleNumber(parsed)) {
        std::string formatted;
        util->Format(parsed, PhoneNumberUtil::E164, &formatted);
        return QString::fromStdString(formatted);
    }
    const QString digits = digitsOf(number);
    return digits.size() >= s_fewestDigits ? QLatin1Char('#') + digits : QString();
}

void appendKey(QStringList *keys, const QString &key)
{
    if (!key.isEmpty() && !keys->contains(key)) {
        keys->append(key);
    }
}

// The preferred value and the list, which usually repeats it.
QStringList valuesOf(const AbstractContact::Ptr &contact, const QString &preferredKey, const QString &listKey)
{
    QStringList values = contact->customProperty(listKey).toStringList();
    const QString preferred = contact->customProperty(preferredKey).toString();
    if (!preferred.isEmpty()) {
        values.prepend(preferred);
    }
    return values;
}
}

QString similarNameKey(const QVariant &name)
{
    if (!name.isValid()) {
        return QString();
    }
    QString text = name.toString();
    if (!isAscii(text)) {
        text = withoutMarks(text.normalized(QString::NormalizationForm_KD));
    }
    QStringList parts = words(text.toCaseFolded());
    std::sort(parts.begin(), parts.end());
    return parts.join(QLatin1Char(' '));
}

QString emailKey(const QString &address)
{
    return address.trimmed().toCaseFolded();
}

QString phoneKey(const QString &number, const QString &region)
{
    thread_local QHash<QString, QString> cache;
    const QString cacheKey = region + QLatin1Char('\n') + number;
    const auto cached = cache.constFind(cacheKey);
    if (cached != cache.cend()) {
        return *cached;
    }
    if (cache.size() >= s_mostCachedNumbers) {
        cache.clear();
    }
    const QString key = parsedPhoneKey(number, region);
    cache.insert(cacheKey, key);
    return key;
}

QString regionOfLocale(const QLocale &locale)
{
    const QStringList parts = locale.name().split(QLatin1Char('_'));
    return parts.size() == 2 && parts.at(1).size() == 2 ? parts.at(1) : QString();
}

QStringList emailKeys(const AbstractContact::Ptr &contact)
{
    QStringList keys;
    for (const QString &address : valuesOf(contact, AbstractContact::EmailProperty, AbstractContact::AllEmailsProperty)) {
        appendKey(&keys, emailKey(address));
    }
    return keys;
}

QStringList phoneKeys(const AbstractContact::Ptr &contact, const QString &region)
{
    QStringList keys;
    for (const QString &number : valuesOf(contact, AbstractContact::PhoneNumberProperty, AbstractContact::AllPhoneNumbersProperty)) {
        appendKey(&keys, phoneKey(number, region));
    }
    return keys;
}

bool shareKey(const QStringList &keys, const QStringList &otherKeys)
{
    return std::any_of(keys.cbegin(), keys.cend(), [&otherKeys](const QString &key) {
        return otherKeys.contains(key);
    });
}

void KeyIndex::collect(const QStringList &keys, QVector<int> *rows) const
{
    for (const QString &key : keys) {
        const auto it = m_rows.constFind(key);
        if (it != m_rows.cend()) {
            *rows += *it;
        }
    }
}

void KeyIndex::add(const QStringList &keys, int row)
{
    for (const QString &key : keys) {
        m_rows[key].append(row);
    }
}

RuleSearch::RuleSearch(DuplicatesFinder::Rules rules, const QString &region)
    : m_rules(rules)
    , m_region(region)
{
}

bool RuleSearch::hasKeyRules() const
{
    return m_rules & (DuplicatesFinder::SimilarName | DuplicatesFinder::SharedEmail | DuplicatesFinder::SharedPhone);
}

ContactKeys RuleSearch::keysOf(const AbstractContact::Ptr &contact) const
{
    ContactKeys keys;
    if (m_rules & DuplicatesFinder::SimilarName) {
        keys.name = similarNameKey(contact->customProperty(AbstractContact::NameProperty));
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
    QList<Match::MatchReason> reasons;
    if (sameName) {
        reasons.append(Match::NameMatch);
    } else if (!keys.name.isEmpty() && keys.name == otherKeys.name) {
        reasons.append(Match::SimilarNameMatch);
    }
    if (shareKey(keys.emails, otherKeys.emails)) {
        reasons.append(Match::EmailMatch);
    }
    if (shareKey(keys.phones, otherKeys.phones)) {
        reasons.append(Match::PhoneMatch);
    }
    return reasons;
}

QList<Match::MatchReason> RuleSearch::reasonsFor(const AbstractContact::Ptr &contact, const AbstractContact::Ptr &other) const
{
    if (!contact || !other) {
        return {};
    }
    const bool sameName = (m_rules & DuplicatesFinder::ExactName)
        && MatchRule::namesMatch(contact->customProperty(AbstractContact::NameProperty), other->customProperty(AbstractContact::NameProperty));
    return reasonsOf(sameName, keysOf(contact), keysOf(other));
}

void RuleSearch::matchRow(int row, const AbstractContact::Ptr &contact, const QVector<int> &sameNameRows, QVector<RowReasons> *matches)
{
    const ContactKeys keys = keysOf(contact);
    const QStringList nameKeys = keys.name.isEmpty() ? QStringList() : QStringList{keys.name};
    m_candidates = sameNameRows;
    m_names.collect(nameKeys, &m_candidates);
    m_emails.collect(keys.emails, &m_candidates);
    m_phones.collect(keys.phones, &m_candidates);
    std::sort(m_candidates.begin(), m_candidates.end());
    m_candidates.erase(std::unique(m_candidates.begin(), m_candidates.end()), m_candidates.end());

    for (int other : qAsConst(m_candidates)) {
        const bool sameName = std::binary_search(sameNameRows.cbegin(), sameNameRows.cend(), other);
        QList<Match::MatchReason> reasons = reasonsOf(sameName, keys, m_keysOfRow.value(other));
        if (!reasons.isEmpty()) {
            matches->append(RowReasons{other, std::move(reasons)});
        }
    }

    m_names.add(nameKeys, row);
    m_emails.add(keys.emails, row);
    m_phones.add(keys.phones, row);
    m_keysOfRow.insert(row, keys);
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
        if (row >= 0 && otherRow >= 0 && row != otherRow) {
            m_rows.insert(qMakePair(qMin(row, otherRow), qMax(row, otherRow)));
        }
    }
}

bool KeptApartRows::contains(int row, int otherRow) const
{
    return !m_rows.isEmpty() && m_rows.contains(qMakePair(qMin(row, otherRow), qMax(row, otherRow)));
}

}
}
