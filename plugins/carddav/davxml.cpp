/*
 * Builds the XML bodies of the CardDAV requests and turns a multistatus answer into a
 * DavMultistatus. The builders are fixed texts in which only a sync token or hrefs vary, and those
 * pass through escaped(). For answers, parse() makes one reader per body, which pulls tokens while
 * a stack of open elements tells where each value belongs. Values gather in a scratch set for each
 * propstat, move into the current response if that propstat succeeded, and reach the result when
 * the response closes. The first error ends the reading.
 */
#include "davxml.h"

#include <QXmlStreamReader>

namespace
{
// Compared with the namespace the reader has resolved, not with a prefix, so a server may write
// its elements with whatever prefix it binds to these.
const QString dav = QStringLiteral("DAV:");
const QString carddav = QStringLiteral("urn:ietf:params:xml:ns:carddav");
const QString calendarServer = QStringLiteral("http://calendarserver.org/ns/");
// multistatus > response > propstat > prop > property > href, and a little room.
const int maxDepth = 16;

// Tokens and hrefs come from outside and may hold characters with a meaning in XML: an ampersand
// in an href, put in raw, would make the whole request malformed.
QByteArray escaped(const QString &text)
{
    return text.toHtmlEscaped().toUtf8();
}

// The second word of a status line: "HTTP/1.1 404 Not Found" gives 404. A line without a number
// there gives 0, which endPropstat() treats as not found.
int statusCode(const QString &line)
{
    return line.simplified().section(QLatin1Char(' '), 1, 1).toInt();
}

// One multistatus, one token at a time.
class MultistatusReader
{
public:
    MultistatusReader(const QByteArray &body, qint64 maxValueBytes)
        : m_reader(body)
        , m_maxValueBytes(maxValueBytes)
    {
    }

    DavMultistatus read()
    {
        // The reader also reports its end after a syntax error, so malformed input leaves the loop
        // as well; the next check tells the two apart.
        while (!m_reader.atEnd() && m_result.error.isEmpty()) {
            readToken();
        }
        if (m_result.error.isEmpty() && m_reader.hasError()) {
            m_result.error = QStringLiteral("malformed multistatus: ") + m_reader.errorString();
        }
        if (m_result.error.isEmpty() && !m_sawMultistatus) {
            m_result.error = QStringLiteral("the answer is no multistatus");
        }
        // An answer that breaks off halfway must not pass for a short but complete list, so the
        // responses read before the error are dropped.
        if (!m_result.error.isEmpty()) {
            m_result.responses.clear();
        }
        return m_result;
    }

private:
    // An open element by namespace and local name. Both are copied out of the reader, whose string
    // references do not outlast the next token.
    struct Element {
        QString ns;
        QString name;
        bool is(const QString &n, const QString &local) const
        {
            return ns == n && name == local;
        }
    };

    void readToken()
    {
        switch (m_reader.readNext()) {
        case QXmlStreamReader::DTD:
            // Where entities are declared (billion laughs, external entities): nothing read.
            m_result.error = QStringLiteral("the server's answer declares entities, which are refused");
            break;
        case QXmlStreamReader::EntityReference:
            m_result.error = QStringLiteral("the multistatus refers to an entity");
            break;
        case QXmlStreamReader::StartElement:
            startElement();
            break;
        case QXmlStreamReader::Characters:
            appendText();
            break;
        case QXmlStreamReader::EndElement:
            endElement();
            break;
        default:
            break;
        }
    }

    // The element under the top of the stack, which is the parent while the current element is
    // still pushed. For the root it is an empty element that matches no name. The reference points
    // into the stack, so it must not be used after a push or a pop.
    const Element &parent(int up = 1) const
    {
        static const Element none;
        return m_stack.size() > up ? m_stack.at(m_stack.size() - 1 - up) : none;
    }

    void startElement()
    {
        const Element element{m_reader.namespaceUri().toString(), m_reader.name().toString()};
        m_stack.append(element);
        // Text counts from the last tag seen, so the white space between a parent's tag and its
        // child's does not end up in the child's value.
        m_text.clear();
        if (m_stack.size() > maxDepth) {
            m_result.error = QStringLiteral("the multistatus is nested too deeply");
            return;
        }
        if (m_stack.size() == 1) {
            m_sawMultistatus = element.is(dav, QStringLiteral("multistatus"));
            if (!m_sawMultistatus) {
                m_result.error = QStringLiteral("the answer is no multistatus");
            }
        } else if (element.is(dav, QStringLiteral("response"))) {
            m_response = DavResponse();
        } else if (element.is(dav, QStringLiteral("propstat"))) {
            // A fresh set for each propstat, so that values of a failed one cannot leak into the
            // next. With the status at 0, a propstat that states none counts as failed.
            m_props = DavResponse();
            m_propStatus = 0;
        } else if (element.is(dav, QStringLiteral("collection")) && parent().is(dav, QStringLiteral("resourcetype"))) {
            // The types and reports are empty elements whose presence is the value, so they are
            // noted at their start, and only under the right parent.
            m_props.isCollection = true;
        } else if (element.is(carddav, QStringLiteral("addressbook")) && parent().is(dav, QStringLiteral("resourcetype"))) {
            m_props.isAddressBook = true;
        } else if (element.is(dav, QStringLiteral("sync-collection")) && parent().is(dav, QStringLiteral("report"))) {
            m_props.supportsSyncCollection = true;
        }
    }

    void appendText()
    {
        // One value may arrive in several pieces, so the sum is checked, and before the piece is
        // added: with a bound of 10, a piece of 3 after 8 is refused.
        if (m_text.size() + m_reader.text().size() > m_maxValueBytes) {
            m_result.error = QStringLiteral("a value of the multistatus is too large");
            return;
        }
        m_text += m_reader.text();
    }

    void endElement()
    {
        const Element element = m_stack.value(m_stack.size() - 1);
        const Element &up = parent();
        // A status inside a propstat speaks for its properties; elsewhere it is taken as that of
        // the response itself, as when a sync report names a removed card.
        if (element.is(dav, QStringLiteral("href"))) {
            endHref(up);
        } else if (element.is(dav, QStringLiteral("status"))) {
            (up.is(dav, QStringLiteral("propstat")) ? m_propStatus : m_response.status) = statusCode(m_text);
        } else if (element.is(dav, QStringLiteral("propstat"))) {
            endPropstat();
        } else if (element.is(dav, QStringLiteral("response"))) {
            // Its propstats have closed by now, so the response already holds their merged
            // properties.
            m_result.responses.append(m_response);
        } else if (element.is(dav, QStringLiteral("sync-token")) && up.is(dav, QStringLiteral("multistatus"))) {
            // Directly under the root this is the token for the whole report; one inside a prop
            // belongs to a single resource and goes through endProperty().
            m_result.syncToken = m_text.trimmed();
        } else if (up.is(dav, QStringLiteral("prop"))) {
            endProperty(element);
        }
        // Popped only now, because the parent looked up above refers into the stack.
        m_stack.removeLast();
        m_text.clear();
    }

    void endHref(const Element &up)
    {
        const QString href = m_text.trimmed();
        if (up.is(dav, QStringLiteral("response"))) {
            m_response.href = href;
        } else if (up.is(dav, QStringLiteral("current-user-principal"))) {
            // Hrefs also occur inside properties, so the parent decides which one this is. Of
            // several home sets in a propstat the first is kept.
            m_props.principalHref = href;
        } else if (up.is(carddav, QStringLiteral("addressbook-home-set")) && m_props.homeSetHref.isEmpty()) {
            m_props.homeSetHref = href;
        }
    }

    void endProperty(const Element &element)
    {
        if (element.is(dav, QStringLiteral("getetag"))) {
            m_props.etag = m_text.trimmed();
        } else if (element.is(calendarServer, QStringLiteral("getctag"))) {
            m_props.ctag = m_text.trimmed();
        } else if (element.is(dav, QStringLiteral("sync-token"))) {
            m_props.syncToken = m_text.trimmed();
        } else if (element.is(dav, QStringLiteral("displayname"))) {
            m_props.displayName = m_text.trimmed();
        } else if (element.is(carddav, QStringLiteral("address-data"))) {
            // Unlike the other values the card is not trimmed: its text is handed on as it was
            // read.
            m_props.addressData = m_text.toUtf8();
        }
    }

    // Properties count only from a propstat that found them.
    void endPropstat()
    {
        // The status may follow the properties it applies to, which is why they wait in m_props
        // until the propstat ends.
        if (m_propStatus < 200 || m_propStatus >= 300) {
            return;
        }
        m_response.found = true;
        // Empty values are skipped, so a second successful propstat adds to the first without
        // wiping what it gave; the flags below are joined for the same reason.
        auto take = [](QString &to, const QString &from) {
            if (!from.isEmpty()) {
                to = from;
            }
        };
        take(m_response.etag, m_props.etag);
        take(m_response.ctag, m_props.ctag);
        take(m_response.syncToken, m_props.syncToken);
        take(m_response.displayName, m_props.displayName);
        take(m_response.principalHref, m_props.principalHref);
        take(m_response.homeSetHref, m_props.homeSetHref);
        if (!m_props.addressData.isEmpty()) {
            m_response.addressData = m_props.addressData;
        }
        m_response.isCollection = m_response.isCollection || m_props.isCollection;
        m_response.isAddressBook = m_response.isAddressBook || m_props.isAddressBook;
        m_response.supportsSyncCollection = m_response.supportsSyncCollection || m_props.supportsSyncCollection;
    }

    QXmlStreamReader m_reader;
    const qint64 m_maxValueBytes;
    QList<Element> m_stack;
    QString m_text;
    DavResponse m_response;
    DavResponse m_props;
    int m_propStatus = 0;
    bool m_sawMultistatus = false;
    DavMultistatus m_result;
};
}

QByteArray DavXml::propfindDiscovery()
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<d:propfind xmlns:d=\"DAV:\" xmlns:card=\"urn:ietf:params:xml:ns:carddav\">"
           "<d:prop><d:resourcetype/><d:current-user-principal/><card:addressbook-home-set/></d:prop>"
           "</d:propfind>";
}

QByteArray DavXml::propfindBooks()
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<d:propfind xmlns:d=\"DAV:\" xmlns:cs=\"http://calendarserver.org/ns/\">"
           "<d:prop><d:resourcetype/><d:displayname/><cs:getctag/><d:sync-token/><d:supported-report-set/></d:prop>"
           "</d:propfind>";
}

// The same as propfindBooks() but for the getctag property and its namespace, so ctag stays empty
// in the parsed responses.
QByteArray DavXml::propfindBooksWithoutTags()
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<d:propfind xmlns:d=\"DAV:\">"
           "<d:prop><d:resourcetype/><d:displayname/><d:sync-token/><d:supported-report-set/></d:prop>"
           "</d:propfind>";
}

// Does not ask for the supported reports, so supportsSyncCollection being false in these responses
// says nothing about the server.
QByteArray DavXml::propfindSyncTokens()
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<d:propfind xmlns:d=\"DAV:\"><d:prop><d:resourcetype/><d:displayname/><d:sync-token/></d:prop></d:propfind>";
}

// The resource type comes along so that a collection in the listing can be told from a card.
QByteArray DavXml::propfindEtags()
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<d:propfind xmlns:d=\"DAV:\"><d:prop><d:resourcetype/><d:getetag/></d:prop></d:propfind>";
}

// An empty token asks for the initial sync, which lists every member. Level 1 keeps the report to
// the direct members of the book. With etagsOnly the cards' data is left out and has to be fetched
// separately, as with multiget().
QByteArray DavXml::syncCollection(const QString &token, bool etagsOnly)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<d:sync-collection xmlns:d=\"DAV:\" xmlns:card=\"urn:ietf:params:xml:ns:carddav\"><d:sync-token>"
        + escaped(token)
        + "</d:sync-token><d:sync-level>1</d:sync-level><d:prop><d:getetag/>" + (etagsOnly ? "" : "<card:address-data/>")
        + "</d:prop></d:sync-collection>";
}

// The hrefs are escaped for XML only; any percent-encoding must already be in place. An empty list
// gives a request that names no card.
QByteArray DavXml::multiget(const QStringList &hrefs)
{
    QByteArray body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                      "<card:addressbook-multiget xmlns:d=\"DAV:\" xmlns:card=\"urn:ietf:params:xml:ns:carddav\">"
                      "<d:prop><d:getetag/><card:address-data/></d:prop>";
    for (const QString &href : hrefs) {
        body += "<d:href>" + escaped(href) + "</d:href>";
    }
    return body + "</card:addressbook-multiget>";
}

// The empty filter sets no condition, so the query matches all cards of the book and returns them
// with their data in one answer.
QByteArray DavXml::everyCard()
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<card:addressbook-query xmlns:d=\"DAV:\" xmlns:card=\"urn:ietf:params:xml:ns:carddav\">"
           "<d:prop><d:getetag/><card:address-data/></d:prop><card:filter/></card:addressbook-query>";
}

// The bound applies to each single value, not to the whole body. Callers must look at the result's
// error first, since a failed parse also has no responses.
DavMultistatus DavXml::parse(const QByteArray &body, qint64 maxValueBytes)
{
    return MultistatusReader(body, maxValueBytes).read();
}
