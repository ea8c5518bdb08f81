// Feeds arbitrary bytes to the vCard reader. Beyond not crashing, the reader keeps every byte it
// reads, so writing the file back must give the input again; a name or a list of addresses or
// numbers written into a card must read back as written (or be refused, leaving the card as it
// was), leaving the card's other lines untouched; and removing a card leaves the others as they
// were.

#include "vcardcontact.h"
#include "vcardformat.h"

#include <QCoreApplication>
#include <QString>

#include <algorithm>

#include <cstdio>
#include <cstdlib>

namespace
{
[[noreturn]] void mismatch(const char *what, const QByteArray &detail)
{
    fprintf(stderr, "vCard mismatch: %s\n%s\n", what, detail.constData());
    abort();
}

void check(bool ok, const char *what, const QByteArray &detail = QByteArray())
{
    if (!ok) {
        mismatch(what, detail);
    }
}

void quiet(QtMsgType, const QMessageLogContext &, const QString &)
{
}

void readContact(const VCardCard &card, int number)
{
    using Orvel::AbstractContact;
    // Pictures are left out: decoding them would fuzz Qt's image readers, not ours.
    const VCardContact contact(nullptr, QStringLiteral("vcard://fuzz/%1").arg(number), card);
    for (const QString &key : {AbstractContact::NameProperty, AbstractContact::EmailProperty, AbstractContact::AllEmailsProperty,
                               AbstractContact::PhoneNumberProperty, AbstractContact::AllPhoneNumbersProperty,
                               AbstractContact::GroupsProperty, AbstractContact::VCardProperty}) {
        contact.customProperty(key);
    }
}

int firstIndexOf(const VCardCard &card, const QByteArray &name)
{
    for (int i = 0; i < card.properties.size(); ++i) {
        if (card.properties.at(i).name == name) {
            return i;
        }
    }
    return -1;
}

// Writes a name taken from the card's last line (text the input chose) and reads the card again.
void rewriteName(const VCardCard &card)
{
    QString name = card.properties.isEmpty() ? QStringLiteral("x") : VCardFormat::unescape(card.properties.constLast().value);
    name.truncate(200);
    VCardCard edited = card;
    const bool accepted = VCardFormat::setText(edited, "FN", name);
    const QByteArray written = edited.toByteArray();
    // Texts a card cannot carry are refused, and then nothing changes.
    check(accepted || !VCardFormat::canWrite(name), "a text that a card can carry was refused", written);
    if (!accepted) {
        check(written == card.toByteArray(), "a refused name changed the card", written);
        return;
    }
    const VCardFile reread = VCardFormat::parse(written);
    check(reread.cards.size() == 1, "an edited card no longer reads as one card", written);
    const VCardCard &again = reread.cards.constFirst();
    check(again.properties.size() == edited.properties.size(), "an edited card changed its number of lines", written);
    const int fn = firstIndexOf(edited, "FN");
    check(fn >= 0 && firstIndexOf(again, "FN") == fn, "the edited name moved", written);
    const QString expected = QString(name).remove(QLatin1Char('\r'));
    check(VCardFormat::unescape(again.properties.at(fn).value) == expected, "the edited name reads back differently",
          written + "\nexpected: " + expected.toUtf8() + "\nread: " + VCardFormat::unescape(again.properties.at(fn).value).toUtf8());
    for (int i = 0; i < edited.properties.size(); ++i) {
        check(i == fn || again.properties.at(i).raw == edited.properties.at(i).raw, "editing the name changed another line", written);
    }
}

QByteArrayList linesOtherThan(const VCardCard &card, const QByteArray &name)
{
    QByteArrayList lines;
    for (const VCardLine &property : card.properties) {
        if (property.name != name) {
            lines.append(property.raw);
        }
    }
    return lines;
}

// Writes a list taken from the card's first line (a plain string being a list of one) into the
// EMAIL or TEL lines, and reads the card again.
void rewriteList(const VCardCard &card, const QByteArray &name)
{
    QString text = card.properties.isEmpty() ? QStringLiteral("x") : VCardFormat::unescape(card.properties.constFirst().value);
    text.truncate(200);
    const QStringList values = text.split(QLatin1Char(','));
    VCardCard edited = card;
    const bool accepted = VCardFormat::setTexts(edited, name, values);
    const QByteArray written = edited.toByteArray();
    if (!accepted) {
        check(written == card.toByteArray(), "a refused list changed the card", written);
        return;
    }
    const VCardFile reread = VCardFormat::parse(written);
    check(reread.cards.size() == 1, "a card with a list written no longer reads as one card", written);
    QStringList expected;
    for (const QString &value : values) {
        const QString trimmed = value.trimmed();
        if (!trimmed.isEmpty()) {
            expected.append(QString(trimmed).remove(QLatin1Char('\r')).trimmed());
        }
    }
    expected.removeAll(QString());
    QStringList read = reread.cards.constFirst().texts(name);
    if (name == "TEL") {
        // A number already there as a tel: URI keeps its line, and reads as the number.
        for (QStringList *list : {&expected, &read}) {
            for (QString &number : *list) {
                if (number.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive)) {
                    number = number.mid(4);
                }
            }
        }
    }
    std::sort(expected.begin(), expected.end());
    std::sort(read.begin(), read.end());
    check(read == expected, "a written list reads back differently",
          written + "\nexpected: " + expected.join(QLatin1Char('|')).toUtf8() + "\nread: " + read.join(QLatin1Char('|')).toUtf8());
    check(linesOtherThan(reread.cards.constFirst(), name) == linesOtherThan(card, name), "writing a list changed another line", written);
}

// Removes each of the first cards in turn: the others keep their bytes, or the removal is
// refused and nothing changes.
void removeCards(const VCardFile &file)
{
    for (int index = 0; index < std::min(int(file.cards.size()), 4); ++index) {
        VCardFile removed = file;
        if (!VCardFormat::removeCard(removed, index)) {
            check(removed.toByteArray() == file.toByteArray(), "a refused removal changed the file", removed.toByteArray());
            continue;
        }
        const QByteArray written = removed.toByteArray();
        const VCardFile reread = VCardFormat::parse(written);
        check(reread.cards.size() == file.cards.size() - 1, "removing a card changed the number of the others", written);
        for (int i = 0; i < reread.cards.size(); ++i) {
            const int original = i < index ? i : i + 1;
            check(reread.cards.at(i).toByteArray() == file.cards.at(original).toByteArray(), "removing a card changed another", written);
        }
    }
}
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication *app = new QCoreApplication(*argc, *argv);
    Q_UNUSED(app)
    qInstallMessageHandler(quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const VCardFile file = VCardFormat::parse(bytes);
    check(file.gaps.size() == file.cards.size() + 1, "gaps and cards out of step");
    // UTF-16 files too: they are written back in the encoding they were read in.
    check(file.toByteArray() == bytes, "writing the file back changed it", file.toByteArray());
    for (int i = 0; i < file.cards.size(); ++i) {
        const VCardCard &card = file.cards.at(i);
        card.uid();
        readContact(card, i);
        if (i < 4) {
            rewriteName(card);
            rewriteList(card, i % 2 == 0 ? QByteArray("EMAIL") : QByteArray("TEL"));
        }
    }
    removeCards(file);
    return 0;
}
