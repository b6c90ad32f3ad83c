/*
 * Previews a server-side-include page: its text is split at each include comment, each included
 * file gets its own generator, and the pieces are joined in order once all of them have finished.
 * m_parts holds the text before each include, and that include's output or error is appended to it
 * later. m_subGenerators has one slot per include, null for a refused one, so a generator's index
 * is also the index of its part. m_shtmlParts counts the page plus each started generator, and
 * m_shtmlPartsComplete counts finishes. A counter reached through m_totalIncludes caps the
 * includes of the outermost page and the pages nested in it.
 */
#include "preview/KELSHTMLPreviewGenerator.h"

#include "html/TagInstance.h"
#include "kit/Log.h"
#include "kit/StringEncodings.h"
#include "preview/KELDocumentURLProtocol.h"
#include "preview/KELPreviewDocument.h"
#include "preview/KELPreviewSite.h"

#include <QFileInfo>

#include <QRegularExpression>

namespace {
// Texts that stand in the output where an include was refused or failed; %1 is the path as written
// or as resolved.
const QString kLimitError = QStringLiteral("[Error: Total number of includes exceeds maximum (100)]");
const QString kNoAttributeError = QStringLiteral("[Error: No file or virtual attribute found in include]");
const QString kFailedError = QStringLiteral("[Error: Preview generation failed for %1]");
const QString kMissingError = QStringLiteral("[Error: Preview generation failed for %1 (not found)]");
const QString kOutsideSiteError = QStringLiteral("[Error: %1 lies outside the site's folders]");
const QString kHiddenError = QStringLiteral("[Error: %1 is a hidden file or lies in a hidden folder]");

const QRegularExpression& includePattern()
{
    // The shortest run from "<!--#include" to the next "-->", in any case, across lines.
    static const QRegularExpression pattern(QStringLiteral("<!--#include.*?-->"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    return pattern;
}

// One hex digit of either case; -1 for any other character, which makes the decoding fail.
int hexValue(QChar c)
{
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        return c.unicode() - '0';
    if (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
        return c.unicode() - 'a' + 10;
    if (c >= QLatin1Char('A') && c <= QLatin1Char('F'))
        return c.unicode() - 'A' + 10;
    return -1;
}
} // namespace

KELSHTMLPreviewGenerator::KELSHTMLPreviewGenerator(KELPreviewDocument* document, const QString& fileName)
    : KELPreviewGenerator(document, fileName)
{
}

KELSHTMLPreviewGenerator::~KELSHTMLPreviewGenerator()
{
    // The includes' failures must not complete this page while it goes.
    abandonGeneration();
    // Stops every include still running; null slots are includes that were refused.
    for (auto& generator : m_subGenerators) {
        if (generator)
            generator->terminatePreview();
    }
}

// Characters other than '%' keep their UTF-8 bytes, and each %XY becomes one byte; the bytes are
// then read as UTF-8. "a%20b" gives "a b" and "%C3%A9" gives "é". A '%' that is not followed by
// two hex digits, as in "50%" or "%zz", gives no value, and the caller then tries the file
// attribute.
std::optional<QString> KELSHTMLPreviewGenerator::decodePercentEscapes(const QString& text)
{
    QByteArray bytes;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('%')) {
            bytes += QString(c).toUtf8();
            continue;
        }
        if (i + 2 >= text.size())
            return std::nullopt;
        const int high = hexValue(text.at(i + 1));
        const int low = hexValue(text.at(i + 2));
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes += char(high * 16 + low);
        i += 2;
    }
    return kit::decodeString(bytes, kit::UTF8StringEncoding);
}

// Rewrites the comment as a tag, so that <!--#include virtual="x" --> becomes <#include
// virtual="x" >, then parses it by hand. The name runs to the first space ("#include"). Attributes
// are split by spaces or '/'. A value is quoted with either kind of quote, or bare up to the next
// space. A name with no '=' gets an empty value, and an unclosed quote takes the rest of the text.
std::optional<TagInstance> KELSHTMLPreviewGenerator::tagForIncludeComment(const QString& comment)
{
    QString text = comment;
    text.replace(QLatin1String("<!--"), QLatin1String("<"));
    text.replace(QLatin1String("-->"), QLatin1String(">"));
    // Guards input that did not start with "<!--" or "<" or did not end with "-->" or ">".
    if (!text.startsWith(QLatin1Char('<')) || !text.endsWith(QLatin1Char('>')))
        return std::nullopt;
    const QString inner = text.mid(1, text.size() - 2);
    TagInstance tag;
    tag.setLocation({ 0, text.size() });
    qsizetype i = 0;
    const qsizetype n = inner.size();
    while (i < n && !inner.at(i).isSpace())
        ++i;
    tag.setName(inner.left(i));
    tag.setNameRange({ 1, i });
    while (i < n) {
        while (i < n && (inner.at(i).isSpace() || inner.at(i) == QLatin1Char('/')))
            ++i;
        if (i >= n)
            break;
        const qsizetype nameStart = i;
        while (i < n && !inner.at(i).isSpace() && inner.at(i) != QLatin1Char('='))
            ++i;
        const QString name = inner.mid(nameStart, i - nameStart);
        while (i < n && inner.at(i).isSpace())
            ++i;
        if (i >= n || inner.at(i) != QLatin1Char('=')) {
            tag.addAttribute(name, QString());
            continue;
        }
        ++i;
        while (i < n && inner.at(i).isSpace())
            ++i;
        QString value;
        if (i < n && (inner.at(i) == QLatin1Char('"') || inner.at(i) == QLatin1Char('\''))) {
            const QChar quote = inner.at(i++);
            const qsizetype valueStart = i;
            while (i < n && inner.at(i) != quote)
                ++i;
            value = inner.mid(valueStart, i - valueStart);
            if (i < n)
                ++i;
        } else {
            const qsizetype valueStart = i;
            while (i < n && !inner.at(i).isSpace())
                ++i;
            value = inner.mid(valueStart, i - valueStart);
        }
        tag.addAttribute(name, value);
    }
    return tag;
}

void KELSHTMLPreviewGenerator::performGeneration()
{
    // The outermost page keeps the include counter on its own stack. A nested page finds its
    // parent's pointer already set by setTotalIncludes, so the counts add up. The pointer is
    // cleared before each return because ownCounter ends with this call.
    int ownCounter = 0;
    const bool outermost = m_totalIncludes == nullptr;
    if (outermost)
        m_totalIncludes = &ownCounter;

    // Clears state left by an earlier run of this generator.
    m_parts.clear();
    // Finished generators may still be on the stack of a callback.
    for (auto& generator : m_subGenerators) {
        if (generator)
            generator.release()->deleteLater();
    }
    m_subGenerators.clear();
    m_shtmlPartsComplete = 0;
    // One part for the page itself, counted as done only after the scan, so includes that finish
    // at once cannot complete the page early.
    m_shtmlParts = 1;

    const Contents contents = docContents();
    if (!contents.text) {
        // A page that is neither open nor readable has no preview.
        m_totalIncludes = nullptr;
        finishGeneration(false, std::nullopt);
        return;
    }
    const QString text = *contents.text;
    m_shtmlEncoding = contents.encoding;
    // The page's own text and that of what it includes (for PHP, its source).
    m_addressSources = {};
    m_addressSources.texts << text;
    qsizetype position = 0;
    // With "A<!--#include file="b.html"-->C", the parts are "A" and "C", and b.html's output is
    // appended to part 0; the join reads A, then b's text, then C.
    while (position < text.size()) {
        const QRegularExpressionMatch match = includePattern().match(text, position);
        if (!match.hasMatch()) {
            m_parts.append(text.mid(position));
            break;
        }
        // The count rises before the limit check, so the include past MaximumIncludes and every
        // one after it gets the limit error.
        ++*m_totalIncludes;
        m_parts.append(text.mid(position, match.capturedStart() - position));
        const qsizetype partIndex = m_parts.size() - 1;

        std::optional<QString> path;
        if (const auto tag = tagForIncludeComment(match.captured())) {
            // Only the virtual path is percent-decoded. An empty or undecodable value falls back
            // to the file attribute, which is taken as written.
            if (const auto virtualPath = tag->valueForAttribute(QStringLiteral("virtual")))
                path = decodePercentEscapes(*virtualPath);
            if (!path || path->isEmpty())
                path = tag->valueForAttribute(QStringLiteral("file"));
        }
        position = match.capturedEnd();

        if (*m_totalIncludes > MaximumIncludes) {
            m_parts[partIndex] += kLimitError;
            // A null slot keeps each generator's index equal to its part's index.
            m_subGenerators.push_back(nullptr);
            continue;
        }
        if (!path || path->isEmpty()) {
            m_parts[partIndex] += kNoAttributeError;
            m_subGenerators.push_back(nullptr);
            continue;
        }
        const QString resolved = pathWithRelativePath(*path);
        if (resolved.isEmpty()) {
            m_parts[partIndex] += kFailedError.arg(*path);
            m_subGenerators.push_back(nullptr);
            continue;
        }
        // The path as written is checked, and so is the resolved path below the site folder that
        // holds it, so a granted site folder may itself lie inside a hidden one.
        if (KELPreviewSite::hasHiddenComponent(*path) || KELPreviewSite::hasHiddenComponentBelow(resolved, siteFolders())) {
            kit::log(QStringLiteral("Include of %1 refused: it is a hidden file or lies in a hidden folder").arg(resolved));
            m_parts[partIndex] += kHiddenError.arg(*path);
            m_subGenerators.push_back(nullptr);
            continue;
        }
        // As a web server of the site would: nothing outside its folders is read
        // or run (a PHP file there included here would run with the user's rights).
        if (!KELDocumentURLProtocol::isPathInsideFolders(resolved, siteFolders())) {
            kit::log(QStringLiteral("Include of %1 refused: it lies outside the site's folders (%2)")
                         .arg(resolved, siteFolders().join(QStringLiteral(", "))));
            m_parts[partIndex] += kOutsideSiteError.arg(*path);
            m_subGenerators.push_back(nullptr);
            continue;
        }
        // Only inside the site is a file told missing: outside it, the answer is the
        // same whether a file is there or not, so a page learns nothing of what exists.
        if (!QFileInfo::exists(resolved) && !KELPreviewDocument::documentForPath(resolved)) {
            kit::log(QStringLiteral("Include of %1: not found").arg(resolved));
            m_parts[partIndex] += kMissingError.arg(resolved);
            m_subGenerators.push_back(nullptr);
            continue;
        }
        std::unique_ptr<KELPreviewGenerator> generator = generatorWithFileName(resolved);
        // Passes on the site folders, so nested includes are held to the same folders.
        generator->setSiteFolders(siteFolders());
        if (auto* nested = qobject_cast<KELSHTMLPreviewGenerator*>(generator.get()))
            nested->setTotalIncludes(m_totalIncludes);
        // The generator is counted before it starts, so one that finishes inside generatePreview
        // cannot bring the total to its end early.
        ++m_shtmlParts;
        KELPreviewGenerator* started = generator.get();
        m_subGenerators.push_back(std::move(generator));
        started->generatePreview(
            [this](KELPreviewGenerator* sub, bool success, const std::optional<KELPreviewGeneratorResult>& result,
                void*) { didCompleteSHTMLIncludeGeneration(sub, success, result); },
            nullptr, StringResult, 0);
        // Cleared once the generator has started, so a later run of that page counts on its own.
        if (auto* nested = qobject_cast<KELSHTMLPreviewGenerator*>(started))
            nested->setTotalIncludes(nullptr);
    }
    m_totalIncludes = nullptr;
    completedSHTMLPart();
}

// Ignored once previewing has stopped. A generator that is no longer in m_subGenerators, such as
// one from an earlier run, is also ignored.
void KELSHTMLPreviewGenerator::didCompleteSHTMLIncludeGeneration(
    KELPreviewGenerator* generator, bool success, const std::optional<KELPreviewGeneratorResult>& result)
{
    if (!isPreviewing())
        return;
    qsizetype index = -1;
    for (size_t i = 0; i < m_subGenerators.size(); ++i) {
        if (m_subGenerators[i].get() == generator) {
            index = qsizetype(i);
            break;
        }
    }
    if (index < 0)
        return;
    if (index < m_parts.size()) {
        if (success && result) {
            m_parts[index] += result->previewFileContents();
            // The include's texts join the page's, so the page's address sources include what it
            // pulled in.
            m_addressSources.add(generator->addressSources());
        }
        else if (const QString why = generator->failureReason(); !why.isEmpty()) {
            // Why the part is not there, when the generator knows it (a PHP page not
            // run, stopped, or that filled its temporary folder).
            m_parts[index] += QStringLiteral("[%1: %2]").arg(generator->fileName(), why);
        } else {
            m_parts[index] += kFailedError.arg(generator->fileName());
        }
    }
    completedSHTMLPart();
}

void KELSHTMLPreviewGenerator::completedSHTMLPart()
{
    ++m_shtmlPartsComplete;
    // The last of the page and its includes to finish builds the result.
    if (m_shtmlPartsComplete >= m_shtmlParts)
        processSHTMLPreviewComplete();
}

void KELSHTMLPreviewGenerator::processSHTMLPreviewComplete()
{
    // The generation fails when no result can be made from the joined text.
    const auto result = resultForContent(m_parts.join(QString()), m_shtmlEncoding);
    finishGeneration(result.has_value(), result);
}

void KELSHTMLPreviewGenerator::terminatePreview() { KELPreviewGenerator::terminatePreview(); }

void KELSHTMLPreviewGenerator::terminateDependents()
{
    // Stops the includes that are still running; the page itself is left to the caller.
    for (auto& generator : m_subGenerators) {
        if (generator)
            generator->terminatePreview();
    }
}
