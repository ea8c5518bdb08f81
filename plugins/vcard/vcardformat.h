#ifndef ORVEL_VCARDFORMAT_H
#define ORVEL_VCARDFORMAT_H

// Internal to the vCard data source: reading and writing vCard 2.1, 3.0 and 4.0 text.
//
// Every byte that is read ends up in exactly one place (a gap between cards, the BEGIN or END
// line of a card, or the raw lines of a property), so that writing a file back reproduces it
// byte for byte except for the properties that were edited.

#include <QByteArray>
#include <QByteArrayList>
#include <QList>
#include <QString>
#include <QStringList>

struct VCardParam {
    QByteArray name; // upper case
    QByteArrayList values; // unquoted
    bool bare = false; // written as a 2.1 bare value ("WORK" rather than "TYPE=WORK")
};

struct VCardLine {
    QByteArray raw; // the lines as read, folding and line endings included
    QByteArray group;
    QByteArray name; // upper case; empty for lines that are only carried along
    QList<VCardParam> params;
    // Text with the transfer encoding and charset undone but vCard escapes kept; the base64
    // text itself for inline binary data.
    QString value;
    // The value's bytes were not valid in its charset (or the charset is unknown): valid UTF-8
    // sequences were read as UTF-8, every other byte as Windows-1252.
    bool lenient = false;

    QByteArrayList paramValues(const QByteArray &name) const;
    bool hasParamValue(const QByteArray &name, const QByteArray &value) const;
    bool isBase64() const;
};

struct VCardCard {
    QByteArray begin; // the BEGIN line with its ending
    QList<VCardLine> properties;
    QByteArray end; // the END line with its ending
    QByteArray eol = "\r\n"; // line ending used for lines written into this card
    QString version; // as given by VERSION, "3.0" when missing

    QByteArray toByteArray() const;
    QString uid() const;
    /** Indices of the properties named @p name, most preferred first, file order otherwise. */
    QList<int> preferredOrder(const QByteArray &name) const;
    /** The unescaped text values of @p name in preferred order, empty ones left out. */
    QStringList texts(const QByteArray &name) const;
};

struct VCardFile {
    enum Encoding {
        Utf8, // or any 8-bit charset: the bytes as they are
        Utf16LittleEndian,
        Utf16BigEndian,
    };

    // Cards and gaps hold the file's text as UTF-8 (or the 8-bit bytes as read); toByteArray()
    // turns it back into the encoding the file was read in.
    QList<VCardCard> cards;
    QList<QByteArray> gaps; // gaps[i] comes before cards[i]; the last one follows the last card
    QString problem; // the first thing that could not be read, empty when everything was
    // Cards and property lines that were read with lenient decoding (see VCardLine::lenient).
    int lenientCards = 0;
    int lenientLines = 0;
    Encoding encoding = Utf8;
    bool byteOrderMark = false; // of a UTF-16 file; a UTF-8 mark stays in the first gap

    QByteArray toByteArray() const;
};

namespace VCardFormat
{
constexpr int MaxLineLength = 8 * 1024 * 1024;

VCardFile parse(const QByteArray &data);

/**
 * Removes the card at @p index, joining the text around it, or with a line break kept in the
 * card's place where the joined text would read differently. Refuses (returning false, leaving
 * @p file as it was) when the other cards would still not read as before: a broken card in the
 * text before would take in what follows.
 */
bool removeCard(VCardFile &file, int index);

/** @p bytes as text: valid UTF-8 as UTF-8, every other byte as Windows-1252, so none is lost. */
QString text(const QByteArray &bytes);

QString unescape(const QString &text);
/** Splits at separators not escaped with a backslash; parts are unescaped. */
QStringList split(const QString &text, QChar separator);
/** Like split(), with the parts' escapes kept, for parts that hold lists of their own. */
QStringList splitEscaped(const QString &text, QChar separator);
QString escape(const QString &text);

/**
 * Whether @p text can be written into a card and read back as it is: no control characters
 * other than tab and line breaks, no unpaired surrogates. The setters below refuse other texts
 * and leave the card as it was.
 */
bool canWrite(const QString &text);
/** The first character that keeps @p text from being written, described ("the control character U+0007"); empty when none does. */
QString unwritableCharacter(const QString &text);

/**
 * Sets the text of the first @p name property, adding one when there is none.
 *
 * Like the setters below, it refuses (returning false, leaving the card as it was) an edit
 * after which the card would no longer read as the lines it was given.
 */
bool setText(VCardCard &card, const QByteArray &name, const QString &text);
/**
 * Makes the @p name properties hold @p values in preferred order: existing properties keep
 * their parameters and place, missing ones are added after the last of them, extra ones go.
 */
bool setTexts(VCardCard &card, const QByteArray &name, const QStringList &values);
/** Replaces the most preferred @p name value, or adds one; an empty @p value removes it. */
bool setPreferredText(VCardCard &card, const QByteArray &name, const QString &value);

/** Sets the first @p name property to @p parts joined by @p separator, each part escaped. */
bool setStructured(VCardCard &card, const QByteArray &name, const QStringList &parts, QChar separator);

/** The lines of @p property holding @p text, encoded and folded for @p card's version. */
QByteArray serialize(const VCardCard &card, const VCardLine &property, const QString &text, bool escaped = false);
}

#endif
