#pragma once
// A small read-only view of an XML file for the syntax definition readers.
// Child lists leave out whitespace-only text and comments, so layout and
// comments between elements never count as children.

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>

struct _xmlDoc;
struct _xmlNode;

class SyntaxXMLNode
{
public:
    SyntaxXMLNode() = default;
    explicit SyntaxXMLNode(_xmlNode* node)
        : m_node(node)
    {
    }

    bool isNull() const { return m_node == nullptr; }
    bool isElement() const;
    bool isText() const;

    /// The element's name; empty for text nodes.
    QString nodeName() const;
    /// The attribute's value; a null string when the element has no such attribute.
    QString valueForAttribute(const char* name) const;
    bool hasAttribute(const char* name) const;
    /// Children in document order without whitespace-only text and comments.
    QList<SyntaxXMLNode> childNodes() const;
    /// The first child (in the sense of childNodes()) or a null node.
    SyntaxXMLNode firstChild() const;
    /// The text of the node with entities replaced; null when there is none.
    QString contents() const;

private:
    _xmlNode* m_node = nullptr;
};

class SyntaxXMLDocument
{
public:
    /// Parses the file without network access or external entities. Check
    /// isValid(); errorString() tells why it could not be read.
    explicit SyntaxXMLDocument(const QString& path);
    ~SyntaxXMLDocument();
    SyntaxXMLDocument(const SyntaxXMLDocument&) = delete;
    SyntaxXMLDocument& operator=(const SyntaxXMLDocument&) = delete;

    /// The file parsed once for every thread that reads it meanwhile: the colouring
    /// workers each load the languages at the same moment, and a parsed definition is
    /// many times the size of its file. Parsed again once no reader holds it, or when
    /// the file changed.
    static std::shared_ptr<const SyntaxXMLDocument> sharedWhileRead(const QString& path);

    /// While one lives (on any thread), what sharedWhileRead() parses stays parsed for
    /// the readers that come after, until the last one goes. The colouring threads each
    /// load the languages as a page is coloured, file after file, each letting go of a
    /// file as soon as it has read it: they would parse every file once each, one after
    /// another, each parse leaving its thread's heap a few megabytes larger for as long
    /// as the thread lives.
    class KeepParsed
    {
    public:
        KeepParsed();
        ~KeepParsed() { release(); }
        KeepParsed(const KeepParsed&) = delete;
        KeepParsed& operator=(const KeepParsed&) = delete;
        /// Keeps no more (once); answers whether it was the last keeper and kept parses
        /// went with it.
        bool release();

    private:
        bool m_released = false;
    };

    bool isValid() const { return m_doc != nullptr; }
    QString errorString() const { return m_error; }
    SyntaxXMLNode rootNode() const;

private:
    // Parsed from the bytes, or not read for the error given.
    SyntaxXMLDocument(const QByteArray& data, const QString& path, const QString& error);
    void parse(const QByteArray& data, const QString& path);

    _xmlDoc* m_doc = nullptr;
    QString m_error;
};
