#include "components/KELComponentInclude.h"

#include "components/KELComponentProblems.h"
#include "components/KELComponent.h"
#include "components/KELComponentManager.h"
#include "document/MyDocument.h"
#include "document/MyDocumentController.h"
#include "kit/FileErrors.h"
#include "kit/Log.h"
#include "kit/Resources.h"
#include "support/ColorAdditions.h"
#include "support/KELComponentChecksum.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>

namespace {

bool isTrue(const std::optional<QString>& text)
{
    // Case-insensitive, so "TRUE" counts; an absent attribute is false.
    return text && text->compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

// Letters, digits, "-" and "_" only: a typed id becomes part of a file name and
// must not name another folder.
QString fileNameSafeId(const QString& id)
{
    // Each character maps to exactly one: "nav 1/x" becomes "nav_1_x", so the length never
    // changes.
    QString safe;
    for (QChar c : id) {
        if (c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_'))
            safe += c;
        else
            safe += QLatin1Char('_');
    }
    return safe;
}

// "folder/name.ext" → {"folder/name", "ext"}; a name without extension has an empty one.
std::pair<QString, QString> splitExtension(const QString& path)
{
    // "img/logo.png" gives {"img/logo", "png"}; "a.tar.gz" gives {"a.tar", "gz"}; ".htaccess" has
    // no extension, since its whole name is a dot and its suffix.
    const QFileInfo info(path);
    const QString suffix = info.suffix();
    if (suffix.isEmpty() || info.fileName() == QLatin1Char('.') + suffix)
        return { path, QString() };
    return { path.left(path.size() - suffix.size() - 1), suffix };
}

QString joinExtension(const QString& base, const QString& extension)
{
    return extension.isEmpty() ? base : base + QLatin1Char('.') + extension;
}

bool isInside(const QString& path, const QString& directory)
{
    // Both paths are made absolute and cleaned of "." and ".." segments before the prefix test:
    // under "/s", "a/../b.js" is inside but "../x" is not.
    const QString folder = QDir::cleanPath(QDir(directory).absolutePath());
    const QString clean = QDir::cleanPath(QDir(directory).absoluteFilePath(path));
    // The trailing slash keeps "/site2" from passing for "/site" and keeps the folder itself from
    // counting as inside it.
    return clean.startsWith(folder + QLatin1Char('/'));
}

} // namespace

KELComponentInclude::~KELComponentInclude() = default;

std::unique_ptr<KELComponentInclude> KELComponentInclude::includeWithNode(const KELXMLNode& node)
{
    // The index in this list is cast straight to Type, so its order must match the order of the
    // Type values.
    static const QStringList types = { QStringLiteral("script"), QStringLiteral("style"), QStringLiteral("image"),
        QStringLiteral("text"), QStringLiteral("binary") };
    const QString typeName = node.valueForAttribute(QStringLiteral("type")).value_or(QString());
    const qsizetype type = types.indexOf(typeName);
    // A tag with no type attribute reads as the empty name and is rejected here too.
    if (type < 0) {
        KELNoteComponentProblem(QStringLiteral("Unrecognized include type: %1").arg(typeName));
        return nullptr;
    }
    std::unique_ptr<KELComponentInclude> include;
    // Only images get their own class; script, style, text and binary all become text includes,
    // which copy like a plain include unless they hold an insert template.
    if (type == Image)
        include.reset(new KELComponentImageInclude);
    else
        include.reset(new KELComponentTextInclude);
    include->m_type = Type(type);
    // Read after construction and after the type is set, so the virtual readChildNode reaches the
    // subclass's version.
    include->initInternalWithNode(node);
    return include;
}

void KELComponentInclude::initInternalWithNode(const KELXMLNode& node)
{
    // A missing resource attribute leaves an empty name, which will not be found when copying.
    m_resourceName = node.valueForAttribute(QStringLiteral("resource")).value_or(QString());
    m_varName = node.valueForAttribute(QStringLiteral("var"));
    m_uniqueFileVarName = node.valueForAttribute(QStringLiteral("uniqueFileVar"));
    m_includeCopyrightNotice = isTrue(node.valueForAttribute(QStringLiteral("copyright")));
    // No condition attribute leaves the condition null, which conditionSatisfied treats as met.
    m_condition = KELComponentExpression::fromAttribute(node, QStringLiteral("condition"));
    for (const KELXMLNode& child : node.childNodes()) {
        if (!child.isTextNode())
            readChildNode(child);
    }
}

// The base knows no child tags: each one is noted as a problem; subclasses handle theirs and pass
// the rest here.
void KELComponentInclude::readChildNode(const KELXMLNode& node)
{
    KELNoteComponentProblem(QStringLiteral("Failed to read node in include %1 with name %2").arg(m_resourceName, node.nodeName()));
}

QString KELComponentInclude::copyrightString()
{
    // Read once, on first use; a missing or unreadable notice file caches an empty string that is
    // never read again.
    static const QString text = [] {
        QFile file(kit::resourcePath(QStringLiteral("KELComponentIncludeCopyright.txt")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }();
    return text;
}

bool KELComponentInclude::conditionSatisfied(KELComponentResolver& resolver) const
{
    return !m_condition || KELComponentInsertLogicTag::booleanValue(m_condition->evaluateWithResolver(resolver));
}

std::optional<QString> KELComponentInclude::pathForResourceName(const QString& name, const KELComponent& component)
{
    // The component's own folder is tried before the shared one, so a name found in both resolves
    // to the component's copy.
    for (const QString& folder : { component.path(), KELComponentManager::componentsSharedResourcesDirectory() }) {
        const QString path = folder + QLatin1Char('/') + name;
        // The name is checked against each folder, so a name climbing out with ".." is never
        // found.
        if (isInside(name, folder) && QFileInfo(path).isFile())
            return path;
    }
    return std::nullopt;
}

std::optional<QString> KELComponentInclude::destinationPathForDestinationDirectory(const QString& directory,
    KELComponentResolver& resolver, KELInsertType insertType) const
{
    // The resource name may hold subfolders; writeFile makes them.
    QString path = directory + QLatin1Char('/') + m_resourceName;
    // Example: resource "menu.js" with id "nav 1" becomes "menu_nav_1.js"; if that exists in the
    // folder of existing files, "menu_nav_1_2.js", then "_3", and so on to "_999".
    if (m_uniqueFileVarName) {
        const auto [base, extension] = splitExtension(path);
        if (const std::optional<QString> id = resolver.uniqueIdForVariable(*m_uniqueFileVarName)) {
            path = joinExtension(base + QLatin1Char('_') + fileNameSafeId(*id), extension);
            // Numbered past the files of the insert's folder (a trial looks there too).
            const QString existing = resolver.folderOfExistingFiles(directory, insertType == KELInsertType::Insert);
            const auto existsThere = [&](const QString& candidate) {
                // The part after the destination directory, slash included, is looked up under the
                // folder of existing files; an empty folder means nothing counts as existing and
                // no number is added.
                return !existing.isEmpty() && QFileInfo::exists(existing + candidate.mid(directory.size()));
            };
            if (existsThere(path)) {
                const auto [uniqueBase, uniqueExtension] = splitExtension(path);
                // If every number up to 999 is taken, the loop ends without a change and the
                // unnumbered unique name stays.
                for (int number = 2; number <= 999; ++number) {
                    const QString candidate = joinExtension(QStringLiteral("%1_%2").arg(uniqueBase).arg(number), uniqueExtension);
                    if (!existsThere(candidate)) {
                        path = candidate;
                        break;
                    }
                }
            }
        } else {
            // Without an id the unique suffix is skipped and the plain resource name is used.
            kit::log(QStringLiteral("nil expression value: %1").arg(*m_uniqueFileVarName));
        }
    }
    // Only the part after the directory is tested, so a resource name that climbs out with ".."
    // gives null and nothing is written.
    if (!isInside(path.mid(directory.size() + 1), directory)) {
        kit::log(QStringLiteral("Include %1 would be written outside %2").arg(m_resourceName, directory));
        return std::nullopt;
    }
    return path;
}

// Makes the folder, then writes: an insert replaces the file through the kit's replacing write;
// any other run leaves an identical file as it is and rewrites a differing one in place. True when
// the bytes are on disk, whether written now or already there.
bool KELComponentInclude::writeFile(const QString& path, const QByteArray& bytes, KELInsertType insertType, QStringList* problems)
{
    bool written = false;
    QString reason;
    if (!QDir().mkpath(QFileInfo(path).path())) {
        reason = QStringLiteral("the folder could not be made");
    } else if (insertType == KELInsertType::Insert) {
        kit::Error error;
        written = kit::writeFileReplacing(path, bytes, &error);
        reason = error.localizedFailureReason();
    } else {
        QFile file(path);
        // The size test comes first so a file of a different size is never read; a missing file
        // fails to open and falls through to the write.
        if (file.size() == bytes.size() && file.open(QIODevice::ReadOnly) && file.readAll() == bytes)
            return true;
        file.close();
        // Counts as written only when every byte went out and the flush succeeded.
        written = file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size() && file.flush();
        if (!written)
            reason = kit::fileWriteError(path, 0, bytes.size(), file.errorString()).localizedFailureReason();
        file.close();
    }
    if (!written) {
        kit::log(QStringLiteral("Component file could not be written: %1 (%2)").arg(path, reason));
        // The user-facing problem names only the file, while the log line keeps the full path.
        if (problems)
            problems->append(QStringLiteral("The file “%1” could not be written: %2").arg(QFileInfo(path).fileName(), reason));
    }
    return written;
}

// Brings an open document in line with a file just written, through the shared document
// controller.
void KELComponentInclude::reloadOpenDocument(const QString& path, QStringList* problems)
{
    MyDocumentController* controller = MyDocumentController::sharedDocumentController();
    if (!controller)
        return;
    // Nothing happens when no controller exists or no open document shows that path.
    auto* document = qobject_cast<MyDocument*>(controller->documentForURL(QUrl::fromLocalFile(path)));
    if (!document)
        return;
    // Reverting would throw away what the user typed: keep it and say so.
    if (document->isDocumentEdited()) {
        kit::log(QStringLiteral("Open document with unsaved changes was not reloaded: %1").arg(path));
        if (problems)
            problems->append(QStringLiteral("The open document “%1” has unsaved changes, so it still shows them; the file on disk "
                                            "now holds the component's version.")
                                 .arg(QFileInfo(path).fileName()));
        return;
    }
    // With no unsaved edits, the document is reloaded from the file just written.
    document->revertToSaved();
}

// A bare include: no condition, no unique id, no notice; its file is looked up by resource name in
// the component's and shared folders.
std::unique_ptr<KELComponentInclude> KELComponentInclude::includeWithResourceName(const QString& resourceName, Type type)
{
    std::unique_ptr<KELComponentInclude> include(new KELComponentInclude);
    include->m_resourceName = resourceName;
    include->m_type = type;
    return include;
}

// Copied from the given path as is, past the folder lookup, and written under its file name alone,
// so the source's folders are not repeated in the destination.
std::unique_ptr<KELComponentInclude> KELComponentInclude::includeWithSourcePath(const QString& path, Type type)
{
    std::unique_ptr<KELComponentInclude> include(new KELComponentInclude);
    include->m_resourceName = QFileInfo(path).fileName();
    include->m_sourcePath = path;
    include->m_type = type;
    return include;
}

// Returns the written path, or null when the condition fails, the source or a safe destination
// cannot be found, the source cannot be read, or the write fails.
std::optional<QString> KELComponentInclude::performCopy(const KELComponent& component, const QString& destinationDirectory,
    KELComponentResolver& resolver, KELInsertType insertType, QStringList* problems) const
{
    if (!conditionSatisfied(resolver))
        return std::nullopt;
    const std::optional<QString> source = !m_sourcePath.isEmpty() ? std::optional<QString>(m_sourcePath)
                                                                   : pathForResourceName(m_resourceName, component);
    if (!source) {
        kit::log(QStringLiteral("Resource %1 not found for component at path %2").arg(m_resourceName, component.path()));
        return std::nullopt;
    }
    // The destination is settled before the source is read, so a path outside the folder costs no
    // read.
    const std::optional<QString> destination = destinationPathForDestinationDirectory(destinationDirectory, resolver, insertType);
    if (!destination)
        return std::nullopt;
    QFile file(*source);
    if (!file.open(QIODevice::ReadOnly)) {
        kit::log(QStringLiteral("Resource %1 could not be read: %2").arg(m_resourceName, file.errorString()));
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    // Text kinds are decoded as UTF-8 so the notice can go in front and the checksum after it,
    // then re-encoded; image and binary bytes are copied unchanged.
    if (m_type == Script || m_type == Style || m_type == Text) {
        QString text = QString::fromUtf8(bytes);
        if (m_includeCopyrightNotice)
            text.prepend(copyrightString());
        appendChecksum(text);
        if (!writeFile(*destination, text.toUtf8(), insertType, problems))
            return std::nullopt;
        // Only after a successful write, so an open document is never reloaded from a file that
        // was not written.
        reloadOpenDocument(*destination, problems);
    } else if (!writeFile(*destination, bytes, insertType, problems)) {
        return std::nullopt;
    }
    return destination;
}

// --- Checksums: one definition, shared with the documents

quint32 KELComponentInclude::computeChecksum(const QString& text)
{
    // All four checksum methods pass straight to KELComponentChecksum, so included files and
    // documents check them one way.
    return KELComponentChecksum::computeChecksum(text);
}

void KELComponentInclude::appendChecksum(QString& text)
{
    KELComponentChecksum::appendChecksum(text);
}

bool KELComponentInclude::verifyChecksumForFileContents(const std::optional<QString>& text)
{
    return KELComponentChecksum::verifyChecksumForFileContents(text);
}

bool KELComponentInclude::verifyChecksumForFile(const QString& path)
{
    return KELComponentChecksum::verifyChecksumForFile(path);
}

// --- Text from a template

void KELComponentTextInclude::readChildNode(const KELXMLNode& node)
{
    // Only an insert tag is read here; other tags go to the base, which notes them as problems.
    if (node.nodeName() != QLatin1String("insert")) {
        KELComponentInclude::readChildNode(node);
        return;
    }
    // The first insert tag wins; later ones are noted and ignored.
    if (m_insertPrimary) {
        KELNoteComponentProblem(QStringLiteral("Include %1 has multiple insert tags").arg(m_resourceName));
        return;
    }
    m_insertPrimary = KELComponentInsertPrimary::logicTagWithNode(node);
}

std::optional<QString> KELComponentTextInclude::performCopy(const KELComponent& component, const QString& destinationDirectory,
    KELComponentResolver& resolver, KELInsertType insertType, QStringList* problems) const
{
    // Without a template this include copies its resource file like a plain include.
    if (!m_insertPrimary)
        return KELComponentInclude::performCopy(component, destinationDirectory, resolver, insertType, problems);
    if (!conditionSatisfied(resolver))
        return std::nullopt;
    const std::optional<QString> destination = destinationPathForDestinationDirectory(destinationDirectory, resolver, insertType);
    if (!destination)
        return std::nullopt;
    // Links the template makes are relative to the file it writes.
    resolver.setValueForVariable(*destination, QStringLiteral("DOCPATH"));
    // Unlike a copied text, a rendered one gets no checksum; the notice, when asked for, comes
    // before the rendered content.
    QString text = m_includeCopyrightNotice ? copyrightString() : QString();
    m_insertPrimary->appendContentToString(text, resolver);
    if (!writeFile(*destination, text.toUtf8(), insertType, problems))
        return std::nullopt;
    reloadOpenDocument(*destination, problems);
    return destination;
}

// --- Images

KELComponentImageIncludeFilter::KELComponentImageIncludeFilter(const KELXMLNode& node)
{
    // A missing mask attribute leaves an empty name, which is logged as not found when the filter
    // is applied.
    maskResourceName = node.valueForAttribute(QStringLiteral("mask")).value_or(QString());
    colorExpression = KELComponentExpression::fromAttribute(node, QStringLiteral("color"));
    condition = KELComponentExpression::fromAttribute(node, QStringLiteral("condition"));
}

KELComponentImageIncludeOverlay::KELComponentImageIncludeOverlay(const KELXMLNode& node)
{
    resourceName = node.valueForAttribute(QStringLiteral("image")).value_or(QString());
}

void KELComponentImageInclude::readChildNode(const KELXMLNode& node)
{
    // Filters and overlays share one list, so they are applied in the order the tags appear.
    if (node.nodeName() == QLatin1String("filter"))
        m_filters.emplace_back(std::in_place_type<KELComponentImageIncludeFilter>, node);
    else if (node.nodeName() == QLatin1String("overlay"))
        m_filters.emplace_back(std::in_place_type<KELComponentImageIncludeOverlay>, node);
    else
        KELComponentInclude::readChildNode(node);
}

QImage KELComponentImageInclude::createImageFromPath(const QString& path)
{
    // The format is chosen by extension alone: only jpg, jpeg and png are read; anything else
    // gives a null image.
    const QString extension = QFileInfo(path).suffix().toLower();
    QByteArray format;
    if (extension == QLatin1String("jpg") || extension == QLatin1String("jpeg"))
        format = "jpeg";
    else if (extension == QLatin1String("png"))
        format = "png";
    else
        return QImage();
    QImageReader reader(path, format);
    const QImage image = reader.read();
    if (image.isNull())
        return QImage();
    // Premultiplied ARGB32 lets each scan line be read as QRgb values, which the blending below
    // treats as premultiplied.
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

std::optional<QColor> KELComponentImageInclude::applyFilter(QImage& image, const KELComponentImageIncludeFilter& filter,
    const KELComponent& component, KELComponentResolver& resolver)
{
    // A false condition gives null, which the caller names "_n", and leaves the image untouched.
    if (filter.condition && !KELComponentInsertLogicTag::booleanValue(filter.condition->evaluateWithResolver(resolver)))
        return std::nullopt;
    const std::optional<QString> maskPath = pathForResourceName(filter.maskResourceName, component);
    if (!maskPath) {
        kit::log(QStringLiteral("Mask not found: %1").arg(filter.maskResourceName));
        return std::nullopt;
    }
    const QVariant value = filter.colorExpression ? filter.colorExpression->evaluateWithResolver(resolver) : QVariant();
    QColor color;
    // The colour may come as a QColor or as an HTML hex string; any other value, or an unreadable
    // string, gives an invalid colour.
    if (value.metaType().id() == QMetaType::QColor)
        color = value.value<QColor>();
    else if (value.metaType().id() == QMetaType::QString)
        color = colorWithHtmlHexValue(value.toString());
    if (!color.isValid()) {
        kit::log(QStringLiteral("Color could not be determined (%1) for mask %2").arg(KELExpression::stringValue(value), filter.maskResourceName));
        return std::nullopt;
    }
    const QImage mask = createImageFromPath(*maskPath);
    // The colour is still returned so the file name carries it, though the image is left
    // unchanged.
    if (mask.size() != image.size()) {
        kit::log(QStringLiteral("Mask dimensions (%1) do not match source context dimensions").arg(*maskPath));
        return color;
    }
    const QColor rgb = color.toRgb();
    const int cr = rgb.red();
    const int cg = rgb.green();
    const int cb = rgb.blue();
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        const auto* maskRow = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Mask alpha m blends each channel toward the colour: (p*(255-m) + m*c)/255. With
            // p=200, c=0 and m=128 the channel becomes 25400/255, truncated to 99; m=0 keeps the
            // pixel.
            const int m = qAlpha(maskRow[x]);
            const QRgb p = row[x];
            // 65025 is 255*255, so the alpha is 255 - (255-a)(255-m)/255: m=255 makes the pixel
            // opaque, m=0 keeps its alpha a.
            row[x] = qRgba((qRed(p) * (255 - m) + m * cr) / 255, (qGreen(p) * (255 - m) + m * cg) / 255,
                (qBlue(p) * (255 - m) + m * cb) / 255, (65025 - (255 - qAlpha(p)) * (255 - m)) / 255);
        }
    }
    return color;
}

void KELComponentImageInclude::applyOverlay(QImage& image, const KELComponentImageIncludeOverlay& overlay, const KELComponent& component)
{
    const std::optional<QString> path = pathForResourceName(overlay.resourceName, component);
    if (!path) {
        kit::log(QStringLiteral("Mask not found: %1").arg(overlay.resourceName));
        return;
    }
    const QImage top = createImageFromPath(*path);
    // An overlay of another size is skipped with a log line; the image goes on unchanged.
    if (top.size() != image.size()) {
        kit::log(QStringLiteral("Resource dimensions (%1) do not match source context dimensions").arg(*path));
        return;
    }
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        const auto* topRow = reinterpret_cast<const QRgb*>(top.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb o = topRow[x];
            const QRgb p = row[x];
            const int oa = qAlpha(o);
            // Premultiplied source-over: each channel is o + p*(255-oa)/255, so an opaque overlay
            // pixel (oa=255) replaces the pixel below and a transparent one (oa=0, channels 0)
            // keeps it.
            row[x] = qRgba((qRed(o) * 255 + qRed(p) * (255 - oa)) / 255, (qGreen(o) * 255 + qGreen(p) * (255 - oa)) / 255,
                (qBlue(o) * 255 + qBlue(p) * (255 - oa)) / 255, (65025 - (255 - qAlpha(p)) * (255 - oa)) / 255);
        }
    }
}

std::optional<QString> KELComponentImageInclude::performCopy(const KELComponent& component, const QString& destinationDirectory,
    KELComponentResolver& resolver, KELInsertType insertType, QStringList* problems) const
{
    // With no filters or overlays the image is copied byte for byte like any plain include.
    if (m_filters.empty())
        return KELComponentInclude::performCopy(component, destinationDirectory, resolver, insertType, problems);
    if (!conditionSatisfied(resolver))
        return std::nullopt;
    // Looked up only by resource name in the component's and shared folders; a source path is not
    // used here.
    const std::optional<QString> source = pathForResourceName(m_resourceName, component);
    if (!source) {
        kit::log(QStringLiteral("Resource %1 not found for component at path %2").arg(m_resourceName, component.path()));
        return std::nullopt;
    }
    QImage image = createImageFromPath(*source);
    // A format other than jpg, jpeg or png, or an unreadable file, gives a null image, and nothing
    // is written.
    if (image.isNull())
        return std::nullopt;
    QString suffix;
    for (const Filter& entry : m_filters) {
        if (const auto* filter = std::get_if<KELComponentImageIncludeFilter>(&entry)) {
            const std::optional<QColor> used = applyFilter(image, *filter, component, resolver);
            // Each filter adds "_" and the hex value of its colour, or "_n" when it used none;
            // overlays add nothing.
            suffix += used ? QLatin1Char('_') + htmlHexValue(*used) : QStringLiteral("_n");
        } else {
            applyOverlay(image, std::get<KELComponentImageIncludeOverlay>(entry), component);
        }
    }
    const std::optional<QString> base = destinationPathForDestinationDirectory(destinationDirectory, resolver, insertType);
    if (!base)
        return std::nullopt;
    const auto [stem, extension] = splitExtension(*base);
    // Example: a base of "dir/button.png" with suffix "_n" becomes "dir/button_N.png", the suffix
    // uppercased.
    const QString destination = joinExtension(stem + suffix.toUpper(), extension);
    const QString lower = extension.toLower();
    // The encoder follows the destination's extension: jpg or jpeg give JPEG, any other extension
    // gives PNG data.
    const QByteArray format = lower == QLatin1String("jpg") || lower == QLatin1String("jpeg") ? "jpeg" : "png";
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, format);
        // JPEG has no alpha channel, so the image is converted to RGB32 before encoding.
        if (!writer.write(format == "jpeg" ? image.convertToFormat(QImage::Format_RGB32) : image)) {
            kit::log(QStringLiteral("Component image could not be encoded: %1").arg(destination));
            return std::nullopt;
        }
    }
    // Unlike text includes, an image written here is not reloaded in open documents.
    if (!writeFile(destination, bytes, insertType, problems))
        return std::nullopt;
    return destination;
}
