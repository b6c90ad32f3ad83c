/*
 * Reads a component's Definition.tcml from its folder, decodes it as strict UTF-8, pre-processes
 * it and parses it as XML, then builds the definition from the root's child tags: the variable
 * group, the insert templates and the includes. A file that cannot be opened, decoded or parsed
 * gives null, a log line and, when asked for, a reason. Problems noted while the children are read
 * do not stop the read; they are gathered onto the definition. Whether the text reads the
 * selection is settled here once, and the body templates can later be scanned for the element
 * names they write.
 */
#include "components/KELComponentDefinition.h"

#include "components/KELComponentProblems.h"
#include "kit/FileErrors.h"
#include "kit/Log.h"
#include "support/KELXMLDocument.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>

#include <functional>

std::unique_ptr<KELComponentDefinition> KELComponentDefinition::definitionWithComponent(std::shared_ptr<KELComponent> component,
                                                                                     QString* problem)
{
    // A missing component gives null without a log line or a problem text.
    if (!component)
        return nullptr;
    const QString path = component->path() + QStringLiteral("/Definition.tcml");
    // Every failure goes through this one helper: it logs the full path, fills problem only when
    // the caller passed one, and returns nullptr, which converts to the empty unique_ptr the
    // function returns.
    const auto failed = [&path, problem](const QString& why) {
        kit::log(QStringLiteral("Component definition could not be read: %1 (%2)").arg(path, why));
        if (problem)
            *problem = QStringLiteral("Its definition (Definition.tcml) could not be read: %1.").arg(why);
        return nullptr;
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failed(kit::fileReadError(path, 0, file.errorString()).localizedFailureReason());
    // A decoder that reports errors, not QString::fromUtf8, so one bad byte sequence rejects the
    // whole file instead of being silently replaced.
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(file.readAll());
    if (decoder.hasError())
        return failed(QStringLiteral("it is not UTF-8 text"));
    // Runs before the selection scan, so the scan sees "<c--" comments already turned into XML
    // comments that the pattern below can strip, while "<c:selection" tags stay as markup.
    preProcessTcml(text);
    // A component that reads the selection (a field started from it, or the selection
    // put in as it is) takes it; comments say nothing.
    static const QRegularExpression comment(QStringLiteral("<!--.*?-->"), QRegularExpression::DotMatchesEverythingOption);
    // Word boundaries make "${SELECTION}" count but not a longer name such as "MYSELECTIONS",
    // where no boundary falls before the S.
    static const QRegularExpression readsSelection(QStringLiteral("\\bSELECTION\\b|<c:selection\\b"));
    // The comments are stripped from a copy, so the parser below still gets the text with its
    // comments.
    const bool usesSelection = QString(text).remove(comment).contains(readsSelection);
    QString parseProblem;
    const std::optional<KELXMLDocument> document = KELXMLDocument::fromContents(text, &parseProblem);
    const std::optional<KELXMLNode> root = document ? document->rootNode() : std::nullopt;
    // The parser's own message is preferred; the generic reason is used only when it left none.
    if (!root)
        return failed(parseProblem.isEmpty() ? QStringLiteral("it has no root element") : parseProblem);
    std::unique_ptr<KELComponentDefinition> definition(new KELComponentDefinition(std::move(component)));
    definition->m_usesSelection = usesSelection;
    // The scope gathers the problems noted while the children are read, and they are kept on the
    // definition for problems().
    KELComponentProblemScope scope;
    definition->readComponentDefinition(*root);
    definition->m_problems = scope.problems();
    return definition;
}

// Reads the root's attributes and child tags; text between the tags is skipped.
void KELComponentDefinition::readComponentDefinition(const KELXMLNode& root)
{
    // Only the exact value "true" turns delineation on; any other value turns it off, and with no
    // attribute the default (on) stays.
    if (const std::optional<QString> delineate = root.valueForAttribute(QStringLiteral("delineateWithComments")))
        m_delineateWithComments = *delineate == QLatin1String("true");
    for (const KELXMLNode& child : root.childNodes()) {
        if (child.isTextNode())
            continue;
        const QString name = child.nodeName();
        // A varGroup tag whose variable is not a group is dropped; a later varGroup tag replaces
        // an earlier one.
        if (name == QLatin1String("varGroup")) {
            std::unique_ptr<KELComponentVariable> variable = KELComponentVariable::variableWithNode(child);
            if (auto* group = dynamic_cast<KELComponentVariableGroup*>(variable.get())) {
                // Ownership moves from variable to the group pointer, which points at the same
                // object, so the object is neither freed nor owned twice.
                variable.release();
                m_variableGroup.reset(group);
            }
        } else if (name == QLatin1String("insert")) {
            // Pushed whatever logicTagWithNode returns; readers of insertedContent check each
            // entry for null.
            m_insertedContent.push_back(KELComponentInsertPrimary::logicTagWithNode(child));
        } else if (name == QLatin1String("include")) {
            // An include of an unrecognized type comes back null and is left out, its problem
            // already noted.
            if (std::unique_ptr<KELComponentInclude> include = KELComponentInclude::includeWithNode(child))
                m_includes.push_back(std::move(include));
        } else {
            // Unknown tags are noted but do not stop the read.
            KELNoteComponentProblem(QStringLiteral("Unrecognized component tag: %1").arg(name));
        }
    }
}

// Collects the names of start tags written by Body templates, walking each template's tree of
// logic tags.
QSet<QString> KELComponentDefinition::bodyElementNames() const
{
    // Only start tags match: in "<div><Span></div>" the names are "div" and "span"; "</div>" does
    // not match since "/" is not a letter.
    static const QRegularExpression startTag(QStringLiteral("<([A-Za-z][A-Za-z0-9-]*)"));
    QSet<QString> names;
    // Held in a std::function so the lambda can call itself for each child.
    std::function<void(const KELComponentInsertLogicTag&)> read = [&](const KELComponentInsertLogicTag& tag) {
        if (const auto* text = dynamic_cast<const KELComponentInsertText*>(&tag)) {
            for (const QRegularExpressionMatch& match : startTag.globalMatch(text->text()))
                names.insert(match.captured(1).toLower());
        }
        for (const auto& child : tag.children())
            read(*child);
    };
    for (const auto& insert : m_insertedContent) {
        if (insert && insert->insertType() == KELComponentInsertPrimary::Body)
            read(*insert);
    }
    return names;
}
