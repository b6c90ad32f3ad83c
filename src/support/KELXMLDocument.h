#pragma once
// A parsed XML data file, read-only. Nodes handed out share ownership of the
// parsed tree, so they stay valid after the document object is gone.

#include "support/KELXMLNode.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

class KELXMLDocument {
public:
    /// Parses a file; nullopt (and a log line) when it cannot be read or parsed, with
    /// the cause in problem when given ("line 3: Opening and ending tag mismatch ...").
    static std::optional<KELXMLDocument> fromPath(const QString& path, QString* problem = nullptr);
    /// Parses text; nullopt (and a log line) when it is not well-formed XML.
    static std::optional<KELXMLDocument> fromContents(const QString& contents, QString* problem = nullptr);

    /// The root element; nullopt for a document without one.
    std::optional<KELXMLNode> rootNode() const;

    /// What the XML parser's error (its code and message) means, in plain words.
    static QString plainProblem(int code, const QString& message);

private:
    explicit KELXMLDocument(std::shared_ptr<_xmlDoc> doc) : m_doc(std::move(doc)) {}
    static std::shared_ptr<_xmlDoc> parse(const QByteArray& data, const QString& baseUrl, const char* encoding,
                                          QString* problem);

    std::shared_ptr<_xmlDoc> m_doc;
};
