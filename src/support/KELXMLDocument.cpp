/*
 * Parses XML data files with libxml2 into a tree held by a shared_ptr, so the KELXMLNode values
 * handed out by rootNode keep that tree alive. fromPath and fromContents both go through parse,
 * which rejects empty or oversized input and reads from memory with network access off. On
 * failure, parse turns the parser's last error into a short "line N: ..." text through
 * plainProblem. Both entry points log a line and return nullopt when they fail.
 */
#include "support/KELXMLDocument.h"

#include "kit/FileErrors.h"
#include "kit/Log.h"

#include <QFile>
#include <QRegularExpression>

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/tree.h>

#include <limits>

// Known codes map to fixed wording; any other message is kept, with its leading parser function
// name removed.
QString KELXMLDocument::plainProblem(int code, const QString& message)
{
    // The parser's own wording names its functions and options; the user needs what
    // is wrong in the file.
    switch (code) {
    // A missing name reads as a stray "&" only when the parser's message mentions EntityRef; other
    // missing names fall through to the general clean-up below.
    case XML_ERR_NAME_REQUIRED:
        if (message.contains(QLatin1String("EntityRef")))
            return QStringLiteral("an \"&\" begins no character reference (write \"&amp;\" for the character itself)");
        break;
    case XML_ERR_ENTITYREF_SEMICOL_MISSING:
        return QStringLiteral("a character reference does not end with \";\" (write \"&amp;\" for an \"&\" on its own)");
    case XML_ERR_LT_IN_ATTRIBUTE:
        return QStringLiteral("an attribute value holds a \"<\" (write \"&lt;\")");
    case XML_ERR_LT_REQUIRED:
    case XML_ERR_DOCUMENT_EMPTY:
        return QStringLiteral("it holds no element");
    case XML_ERR_DOCUMENT_END:
        return QStringLiteral("there is more after the last element closes");
    case XML_ERR_INVALID_CHAR:
    case XML_ERR_INVALID_ENCODING:
        return QStringLiteral("it holds a character that cannot stand in the file");
    default:
        break;
    }
    // These are limits the parser enforces without XML_PARSE_HUGE; the message's mention of depth
    // tells nesting apart from length.
    if (message.contains(QLatin1String("XML_PARSE_HUGE")) || message.contains(QLatin1String("Huge input lookup")))
        return message.contains(QLatin1String("depth"), Qt::CaseInsensitive) ? QStringLiteral("its elements are nested too deeply")
                                                                               : QStringLiteral("a text or name in it is too long");
    // "xmlParseStartTag: invalid element name" -> "invalid element name".
    static const QRegularExpression function(QStringLiteral("^(xml|html)[A-Za-z0-9]*: *"));
    // A message left empty makes the caller fall back to its generic wording.
    QString plain = message;
    plain.remove(function);
    return plain;
}

std::shared_ptr<_xmlDoc> KELXMLDocument::parse(const QByteArray& data, const QString& baseUrl, const char* encoding,
                                                QString* problem)
{
    // xmlInitParser runs once, on the first parse, made thread-safe by the initialisation of a
    // function-local static.
    static const bool initialised = [] {
        xmlInitParser();
        return true;
    }();
    Q_UNUSED(initialised);
    // xmlReadMemory takes an int length, so data longer than INT_MAX is refused rather than cut
    // short.
    if (data.isEmpty() || data.size() > std::numeric_limits<int>::max()) {
        if (problem)
            *problem = data.isEmpty() ? QStringLiteral("it is empty") : QStringLiteral("it is too large");
        return nullptr;
    }
    // Clears any earlier error, so that a failure below reports its own.
    xmlResetLastError();
    // Never reach the network, never load a DTD or an external entity: data files
    // may come from outside the application.
    const int options = XML_PARSE_NONET;
    // The UTF-8 bytes must live until xmlReadMemory returns; an empty base URL is passed as null.
    const QByteArray url = baseUrl.toUtf8();
    xmlDocPtr doc = xmlReadMemory(data.constData(), int(data.size()), url.isEmpty() ? nullptr : url.constData(),
                                  encoding, options);
    if (!doc) {
        if (problem) {
            const xmlError* error = xmlGetLastError();
            const QString message = error && error->message ? plainProblem(error->code, QString::fromUtf8(error->message).trimmed()) : QString();
            *problem = message.isEmpty() ? QStringLiteral("it is not well-formed XML")
                                         : QStringLiteral("line %1: %2").arg(error->line).arg(message);
        }
        return nullptr;
    }
    // xmlFreeDoc runs when the last holder, whether a document or a node, lets go.
    return std::shared_ptr<_xmlDoc>(doc, xmlFreeDoc);
}

std::optional<KELXMLDocument> KELXMLDocument::fromPath(const QString& path, QString* problem)
{
    QFile file(path);
    std::shared_ptr<_xmlDoc> doc;
    if (file.open(QIODevice::ReadOnly)) {
        // The path serves as the base URL, and with no encoding given, the file's own declaration
        // decides.
        doc = parse(file.readAll(), path, nullptr, problem);
    } else if (problem) {
        *problem = kit::fileReadError(path, 0, file.errorString()).localizedFailureReason();
    }
    // Both failures, an unreadable file and an unparseable one, end here with a single log line.
    if (!doc) {
        kit::log(QStringLiteral("File could not be parsed: %1").arg(path));
        return std::nullopt;
    }
    return KELXMLDocument(std::move(doc));
}

// The text goes to the parser as UTF-8 bytes with no base URL.
std::optional<KELXMLDocument> KELXMLDocument::fromContents(const QString& contents, QString* problem)
{
    // The bytes are UTF-8 whatever the text's own declaration says.
    std::shared_ptr<_xmlDoc> doc = parse(contents.toUtf8(), QString(), "UTF-8", problem);
    if (!doc) {
        kit::log(QStringLiteral("XML contents could not be parsed"));
        return std::nullopt;
    }
    return KELXMLDocument(std::move(doc));
}

std::optional<KELXMLNode> KELXMLDocument::rootNode() const
{
    xmlNodePtr root = xmlDocGetRootElement(m_doc.get());
    if (!root)
        return std::nullopt;
    // The node shares ownership of m_doc rather than borrowing it.
    return KELXMLNode(m_doc, root);
}
