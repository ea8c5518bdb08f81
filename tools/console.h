#ifndef ORVEL_TOOL_CONSOLE_H
#define ORVEL_TOOL_CONSOLE_H

#include <QJsonValue>
#include <QString>
#include <QTextStream>
#include <QVariant>

// Standard output and error, in UTF-8 whatever the locale says.
class Console
{
public:
    Console();

    QTextStream &out();
    /** One line on standard error: "orvel: " and @p message. */
    void error(const QString &message);
    /** A line on standard error as it is, below a message of error(): a candidate, a path. */
    void detail(const QString &line);
    /** Whether standard error is a terminal, so that progress may be shown there. */
    bool errorIsTerminal() const;
    /** Whether standard output is a terminal: someone reads it, no program. */
    bool outIsTerminal() const;
    /** Whether standard input and output are a terminal, so that questions can be asked. */
    bool isInteractive() const;
    /**
     * Writes @p question on standard output and reads one line of standard input, trimmed;
     * a null string at the end of the input.
     */
    QString ask(const QString &question);
    /**
     * Writes @p text over the current line of standard error, or clears it; nothing when
     * standard error is no terminal.
     */
    void progress(const QString &text);

private:
    QTextStream m_in;
    QTextStream m_out;
    QTextStream m_err;
    const bool m_errorIsTerminal;
    bool m_progressShown = false;
};

/**
 * @p text as one line of plain output: control characters (tabs and line breaks among them,
 * which would break the columns, and escape sequences a crafted card could send to the
 * terminal) and bidirectional overrides become blanks.
 */
QString plainText(const QString &text);

/** A property value for plain output; empty when there is nothing to show. */
QString plainValue(const QString &key, const QVariant &value);

/** A property value for JSON output; undefined when there is nothing to show. */
QJsonValue jsonValue(const QVariant &value);

#endif
