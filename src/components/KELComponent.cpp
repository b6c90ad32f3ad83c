/*
 * Builds a library component from its folder's Component.xml. componentWithDirectoryPath parses
 * the file and hands the root element to readComponent. readComponent fills the optional name,
 * description and group, the image path, and the supported browsers, sorted by browser. The
 * display and search strings join those fields, with a missing field read as empty text.
 */
#include "components/KELComponent.h"

#include "kit/Log.h"
#include "support/KELXMLDocument.h"

#include <QStringList>

KELComponentSupportedBrowser::KELComponentSupportedBrowser(const KELXMLNode& node)
{
    // A missing version attribute leaves an empty minimum version.
    m_minVersion = node.valueForAttribute(QStringLiteral("version")).value_or(QString());
    const std::optional<QString> id = node.valueForAttribute(QStringLiteral("id"));
    // A missing id compares unequal to both names and therefore counts as Safari.
    if (id == QStringLiteral("ie"))
        m_browser = InternetExplorer;
    else if (id == QStringLiteral("firefox"))
        m_browser = Firefox;
    else
        m_browser = Safari;
}

QString KELComponentSupportedBrowser::displayDescription() const
{
    // The names follow the enum's values 0 to 2, which index this table.
    static const char* const names[] = { "IE", "Firefox", "Safari" };
    // For example, Firefox with version "3.5" gives "Firefox 3.5+"; with no version it gives
    // "Firefox +".
    return QStringLiteral("%1 %2+").arg(QLatin1String(names[m_browser]), m_minVersion);
}

std::shared_ptr<KELComponent> KELComponent::componentWithDirectoryPath(const QString& path, QString* problem)
{
    std::shared_ptr<KELComponent> component(new KELComponent(path));
    QString parseProblem;
    const std::optional<KELXMLDocument> document = KELXMLDocument::fromPath(path + QStringLiteral("/Component.xml"), &parseProblem);
    const std::optional<KELXMLNode> root = document ? document->rootNode() : std::nullopt;
    // readComponent returns true in every case, so a failure here comes only from an unreadable
    // file or one with no root.
    if (!root || !component->readComponent(*root)) {
        QString cause = parseProblem.isEmpty() ? QStringLiteral("it has no root element") : parseProblem;
        // For example, "Unexpected end." becomes "…could not be read: Unexpected end." with one
        // full stop.
        if (cause.endsWith(QLatin1Char('.')))
            cause.chop(1); // one full stop, after the sentence
        const QString why = QStringLiteral("Its description (Component.xml) could not be read: %1.").arg(cause);
        kit::log(QStringLiteral("Component could not be created: %1").arg(path));
        kit::log(QStringLiteral("%1: %2").arg(path, why));
        if (problem)
            *problem = why;
        return nullptr;
    }
    return component;
}

bool KELComponent::readComponent(const KELXMLNode& root)
{
    // An absent element gives no value; a present but empty one gives an empty string, so the two
    // stay distinct.
    const auto text = [&root](const char* name) -> std::optional<QString> {
        const std::optional<KELXMLNode> node = root.childNodeWithName(QString::fromLatin1(name));
        if (!node)
            return std::nullopt;
        return node->contents().value_or(QString());
    };
    m_name = text("name");
    m_desc = text("description");
    m_group = text("group");
    // A component without a preview image has no image path (not a path to nothing).
    if (const std::optional<QString> image = root.valueForAttribute(QStringLiteral("image")); image && !image->isEmpty())
        m_imagePath = m_path + QLatin1Char('/') + *image;
    if (const std::optional<KELXMLNode> list = root.childNodeWithName(QStringLiteral("compatibility"))) {
        // Every element child counts, whatever its name; text nodes such as the whitespace between
        // elements are skipped.
        for (const KELXMLNode& entry : list->childNodes()) {
            if (!entry.isTextNode())
                m_browsers.append(KELComponentSupportedBrowser(entry));
        }
    }
    // The sort orders IE, then Firefox, then Safari. Being stable, it keeps entries for the same
    // browser in file order.
    std::stable_sort(m_browsers.begin(), m_browsers.end());
    return true;
}

int KELComponent::compare(const KELComponent& other) const
{
    // A missing name compares as empty text, so it sorts before any named component.
    return m_name.value_or(QString()).compare(other.m_name.value_or(QString()), Qt::CaseInsensitive);
}

QString KELComponent::displayDescription() const
{
    QStringList browsers;
    for (const KELComponentSupportedBrowser& browser : m_browsers)
        browsers.append(browser.displayDescription());
    // For example, "Menu" with IE 9 and Safari 5 gives "Menu IE 9+, Safari 5+"; with no browsers,
    // a trailing blank remains.
    return QStringLiteral("%1 %2").arg(m_desc.value_or(QString()), browsers.join(QStringLiteral(", ")));
}

QString KELComponent::searchIndexString() const
{
    // Missing fields leave empty gaps between the blanks.
    return QStringLiteral("%1 %2 %3").arg(m_name.value_or(QString()), m_group.value_or(QString()), m_desc.value_or(QString()));
}
