/*
 * Maps file paths and URLs to type names, using a user-editable extension-to-type mapping in
 * m_extensionTypes that is read from and written back to the user defaults. When the mapping has
 * no entry, the extension decides "PDF", "SVG" or "Image", and anything else is "Binary". The type
 * names come from syntaxTypes(), which asks an installed provider and otherwise uses a built-in
 * list. buildTypeNames must run before readDefaults, because the mapping keeps only names in
 * m_typeNames. typeNameForURL adds a folder check, a cached zero-byte sniff of the file's head and
 * the desktop's default application, which can turn "Binary" into "Plain Text". A global revision
 * counter is bumped on every change so that kept answers can be recognised as stale.
 */
#include "support/KELFileTypeManager.h"

#include "support/DefaultsKeys.h"
#include "support/Notifications.h"
#include "kit/NotificationCenter.h"
#include "kit/StringEncodings.h"
#include "kit/UserDefaults.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeDatabase>
#include <QSet>
#include <QStandardPaths>

#include <atomic>
#include <gio/gio.h>

namespace {

// The application's name as it appears in the paths of its installed programs.
const QString kApplicationName = QStringLiteral("Kelp Studio");
// Matched alongside kApplicationName in isOpenedByThisApplication, so either string appearing in
// an executable path or desktop-entry id counts as this application.
const QString kApplicationId = QStringLiteral("kelp-studio");

// Extensions of files that are not text but that users commonly meet in a site.
const QStringList kKnownNonTextExtensions = {
    QStringLiteral("doc"), QStringLiteral("docx"), QStringLiteral("pages"), QStringLiteral("rtf"),
    QStringLiteral("pps"), QStringLiteral("ppt"), QStringLiteral("pptx"), QStringLiteral("xls"),
    QStringLiteral("xlsx"), QStringLiteral("ai"), QStringLiteral("ps"), QStringLiteral("svg"),
    QStringLiteral("aac"), QStringLiteral("mid"), QStringLiteral("midi"), QStringLiteral("mp3"),
    QStringLiteral("wav"), QStringLiteral("mpa"), QStringLiteral("wma"), QStringLiteral("m4p"),
    QStringLiteral("avi"), QStringLiteral("mov"), QStringLiteral("mp4"), QStringLiteral("mpg"),
    QStringLiteral("swf"), QStringLiteral("wmv"), QStringLiteral("zip"), QStringLiteral("sit"),
    QStringLiteral("dmg"),
};

// Built once, on first call, from the formats the Qt image plugins report, lowercased so that
// lookups with a lowercased extension match.
const QSet<QString>& imageExtensions()
{
    static const QSet<QString> extensions = [] {
        QSet<QString> set;
        for (const QByteArray& format : QImageReader::supportedImageFormats())
            set.insert(QString::fromLatin1(format).toLower());
        return set;
    }();
    return extensions;
}

// Pseudo-types are never sniffed for zero bytes, so a PDF full of binary data stays "PDF" instead
// of becoming "Binary".
bool isPseudoType(const QString& typeName)
{
    return typeName == KELFolderTypeName || typeName == KELBinaryTypeName || typeName == KELPDFTypeName
        || typeName == KELSVGTypeName || typeName == KELImageTypeName || typeName == KELHiddenTypeName;
}

// The desktop's default application for a file's content type: its executable's
// path, else its desktop-entry id. Looked up once per content type.
QString desktopDefaultApplication(const QString& path)
{
    // Keyed by MIME type name rather than path, so all files of one content type cost a single GIO
    // query; an empty answer is cached too and is not asked for again.
    static QHash<QString, QString> byContentType;
    const QString contentType = QMimeDatabase().mimeTypeForFile(path).name();
    const auto found = byContentType.constFind(contentType);
    if (found != byContentType.constEnd())
        return *found;
    QString application;
    // FALSE means the application need not support URIs; the returned GAppInfo is a new reference,
    // released below.
    if (GAppInfo* info = g_app_info_get_default_for_type(contentType.toUtf8().constData(), FALSE)) {
        if (const char* executable = g_app_info_get_executable(info)) {
            const QString name = QString::fromUtf8(executable);
            // A bare command name is resolved on PATH so it can equal applicationFilePath(); when
            // it is not found, the name is kept as given.
            const QString resolved = QStandardPaths::findExecutable(name);
            application = resolved.isEmpty() ? name : resolved;
        }
        // Without an executable, the desktop-entry id is the application's identity.
        if (application.isEmpty())
            if (const char* id = g_app_info_get_id(info))
                application = QString::fromUtf8(id);
        g_object_unref(info);
    }
    byContentType.insert(contentType, application);
    return application;
}

} // namespace

// A function-local static exists before first use whatever the static-initialisation order; it
// stays empty until setSyntaxTypesProvider installs a function.
static KELFileTypeManager::SyntaxTypesProvider& syntaxTypesProvider()
{
    static KELFileTypeManager::SyntaxTypesProvider provider;
    return provider;
}

QList<KELFileTypeSyntaxInfo> KELFileTypeManager::syntaxTypes()
{
    if (syntaxTypesProvider()) {
        QList<KELFileTypeSyntaxInfo> types = syntaxTypesProvider()();
        // A provider that returns an empty list also falls back to the built-in list, so there is
        // always at least one type.
        if (!types.isEmpty())
            return types;
    }
    // Until a provider is installed: the languages of the bundled syntax definitions
    // and their extensions, so that no text file of theirs counts as binary.
    // "" stands for files without extension (README, Makefile, .htaccess).
    return {
        {KELHTMLTypeName, {}, {}, {"html", "htm", "xhtml", "xht"}, true},
        {KELCSSTypeName, {}, {}, {"css"}, false},
        {QStringLiteral("CSS Block"), KELCSSTypeName, {}, {}, false},
        {KELJavaScriptTypeName, {}, {}, {"js", "mjs", "cjs"}, false},
        {KELPHPTypeName, {}, KELHTMLTypeName, {"php", "phtml", "php3", "php4", "php5", "php7", "php8", "phps", "inc"},
            false},
        {KELSHTMLTypeName, {}, KELHTMLTypeName, {"shtml", "shtm", "stm"}, false},
        {KELPlainTextTypeName, {}, {}, {"txt", "text", "", "md", "json", "xml", "csv", "log"}, false},
    };
}

namespace {
std::atomic<quint64>& typesRevision()
{
    // Starts at 1 and is only ever incremented, so a kept revision of 0 never equals a current
    // one.
    static std::atomic<quint64> revision { 1 };
    return revision;
}
} // namespace

quint64 KELFileTypeManager::revision() { return typesRevision().load(std::memory_order_acquire); }

void KELFileTypeManager::noteTypesChanged() { typesRevision().fetch_add(1, std::memory_order_acq_rel); }

KELFileTypeManager& KELFileTypeManager::sharedInstance()
{
    // Made once, also when first asked from several threads at once.
    static KELFileTypeManager instance;
    return instance;
}

void KELFileTypeManager::setSyntaxTypesProvider(SyntaxTypesProvider provider)
{
    syntaxTypesProvider() = std::move(provider);
    KELFileTypeManager& registry = sharedInstance();
    // Order matters: the provider is replaced first, then the names are rebuilt, and only then is
    // the mapping re-read, since readDefaults keeps entries only for names in m_typeNames.
    registry.buildTypeNames();
    registry.readDefaults();
}

KELFileTypeManager::KELFileTypeManager()
{
    buildTypeNames();
    readDefaults();
    // The mapping is written back when the application announces termination; capturing this holds
    // because the instance is a function-local static.
    kit::NotificationCenter::defaultCenter().addObserver(KELApplicationWillTerminateNotification,
        nullptr, [this](const kit::Notification&) { writeDefaults(); });
}

void KELFileTypeManager::buildTypeNames()
{
    // Bumped before rebuilding, so answers kept from before are stale even if the new list turns
    // out identical.
    noteTypesChanged();
    m_typeNames.clear();
    // Only root types (empty parentTypeName) become choosable names; a duplicate name from the
    // provider is kept once.
    for (const KELFileTypeSyntaxInfo& type : syntaxTypes())
        if (type.parentTypeName.isEmpty() && !m_typeNames.contains(type.typeName))
            m_typeNames.append(type.typeName);
    // "Hidden" is always offered, even when no syntax type defines it.
    if (!m_typeNames.contains(KELHiddenTypeName))
        m_typeNames.append(KELHiddenTypeName);
    // Case-insensitive order; with the built-in list this gives CSS, Hidden, HTML, JavaScript,
    // PHP, Plain Text, SHTML.
    std::sort(m_typeNames.begin(), m_typeNames.end(),
        [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
}

void KELFileTypeManager::setExtensionTypes(ExtensionTypeList extensionTypes)
{
    m_extensionTypes = std::move(extensionTypes);
    noteTypesChanged();
}

QStringList KELFileTypeManager::newFileTypeNames() const
{
    QStringList names = m_typeNames;
    names.removeAll(KELHiddenTypeName);
    return names;
}

QString KELFileTypeManager::defaultTypeName() const
{
    // A stored choice wins; otherwise the first isDefault type is used, which is "HTML" in the
    // built-in list.
    const QString stored = kit::UserDefaults::standard().stringValue(KELDefaultFileTypeKey);
    if (!stored.isEmpty())
        return stored;
    // Nothing registered or stored: untitled documents still get a language.
    for (const KELFileTypeSyntaxInfo& type : syntaxTypes())
        if (type.isDefault)
            return type.typeName;
    return KELPlainTextTypeName;
}

QString KELFileTypeManager::typeNameForDocumentURL(const QUrl& fileURL) const
{
    // An empty URL is a document with no file yet.
    if (fileURL.isEmpty())
        return defaultTypeName();
    return typeNameForURL(fileURL);
}

QString KELFileTypeManager::typeNameForPath(const QString& path) const
{
    return typeNameForURL(QUrl::fromLocalFile(path));
}

QString KELFileTypeManager::typeNameForURL(const QUrl& url) const
{
    const bool isFile = url.isLocalFile();
    // For non-file URLs only the extension decides; neither folders nor contents are checked.
    const QString path = isFile ? url.toLocalFile() : url.path();
    const QFileInfo info(path);
    if (isFile && info.isDir())
        return KELFolderTypeName;
    // "/site/Index.HTML" gives extension "HTML", which matches the "html" entry ignoring case, so
    // the type is "HTML". "README" gives "", which the built-in "Plain Text" entry lists.
    const QString type = typeNameForExtension(pathExtension(path));
    if (!isFile)
        return type;
    if (type != KELBinaryTypeName) {
        // An extension says text, but the contents may not be: such a file must not
        // open as a text document and be saved back mangled.
        if (!isPseudoType(type) && info.isFile() && looksBinary(path))
            return KELBinaryTypeName;
        return type;
    }
    // An unmapped extension such as "conf" is "Plain Text" when the desktop opens such files with
    // this program, and "Binary" otherwise.
    return isOpenedByThisApplication(path) ? KELPlainTextTypeName : KELBinaryTypeName;
}

QString KELFileTypeManager::typeNameForExtension(const QString& extension) const
{
    // The QString converts to an engaged optional, so an extensionless path still looks up "".
    return nonDefaultTypeNameForExtension(extension).value_or(KELBinaryTypeName);
}

std::optional<QString> KELFileTypeManager::nonDefaultTypeNameForExtension(const std::optional<QString>& extension) const
{
    // nullopt means no extension at all; an empty string is a real extension and can match a ""
    // entry.
    if (!extension)
        return std::nullopt;
    // The first matching entry wins; entries without an extension are skipped.
    for (const auto& entry : m_extensionTypes)
        if (entry->extension() && entry->extension()->compare(*extension, Qt::CaseInsensitive) == 0)
            return entry->typeName();
    // Reached only when the user's mapping has no entry, so mapping "svg" to a text type overrides
    // the SVG pseudo-type.
    const QString lower = extension->toLower();
    if (lower == QLatin1String("pdf"))
        return KELPDFTypeName;
    if (lower == QLatin1String("svg"))
        return KELSVGTypeName;
    if (!lower.isEmpty() && imageExtensions().contains(lower))
        return KELImageTypeName;
    return std::nullopt;
}

bool KELFileTypeManager::typeNameIsKindOfType(const QString& typeName, const QString& kindTypeName) const
{
    const QList<KELFileTypeSyntaxInfo> types = syntaxTypes();
    QSet<QString> visited; // a cycle in the definitions ends the walk
    QString current = typeName;
    // With the built-in list, ("PHP", "HTML") finds PHP deferring to HTML on the second step and
    // returns true; ("CSS Block", "CSS") returns false, since a parent is not a deferral.
    while (!visited.contains(current)) {
        if (current == kindTypeName)
            return true;
        visited.insert(current);
        const auto type = std::find_if(types.begin(), types.end(),
            [&](const KELFileTypeSyntaxInfo& t) { return t.typeName == current; });
        if (type == types.end() || type->deferToTypeName.isEmpty())
            return false;
        current = type->deferToTypeName;
    }
    return false;
}

bool KELFileTypeManager::isRecognizedExtension(const std::optional<QString>& extension) const
{
    if (!extension)
        return false;
    if (nonDefaultTypeNameForExtension(extension))
        return true;
    // Compared in lowercase, so "DOCX" counts as recognised.
    return kKnownNonTextExtensions.contains(extension->toLower());
}

void KELFileTypeManager::readDefaults()
{
    const QVariantMap stored = kit::UserDefaults::standard().mapValue(KELFileExtensionTypesKey);
    const QList<KELFileTypeSyntaxInfo> types = syntaxTypes();
    ExtensionTypeList entries;
    for (const QString& name : m_typeNames) {
        QStringList extensions;
        // A name present in the stored map, even with an empty list, replaces the type's default
        // extensions, so a user's removal of every extension survives. Values that are not strings
        // are dropped, and stored names missing from m_typeNames are ignored.
        if (stored.contains(name)) {
            for (const QVariant& value : stored.value(name).toList())
                if (value.typeId() == QMetaType::QString)
                    extensions.append(value.toString());
        } else {
            for (const KELFileTypeSyntaxInfo& type : types)
                if (type.typeName == name)
                    extensions = type.defaultExtensions;
        }
        // Entries follow the sorted name order, so when two types claim one extension, the
        // alphabetically earlier type wins lookups.
        for (const QString& extension : extensions)
            entries.append(KELExtensionType::extensionTypeWithExtension(extension, name));
    }
    m_extensionTypes = entries;
    noteTypesChanged();
}

void KELFileTypeManager::writeDefaults() const
{
    QVariantMap stored;
    for (const auto& entry : m_extensionTypes) {
        // Entries without an extension cannot be stored and are skipped; extensions are stored
        // lowercased.
        if (!entry->extension())
            continue;
        QVariantList extensions = stored.value(entry->typeName()).toList();
        extensions.append(entry->extension()->toLower());
        stored.insert(entry->typeName(), extensions);
    }
    // Every offered name is written, even with an empty list, so that readDefaults keeps the
    // user's empty choice instead of restoring defaults.
    for (const QString& name : m_typeNames)
        if (!stored.contains(name))
            stored.insert(name, QVariantList());
    kit::UserDefaults::standard().setValue(KELFileExtensionTypesKey, stored);
}

void KELFileTypeManager::resetToDefaults()
{
    // With both keys gone, readDefaults falls back to each type's default extensions and
    // defaultTypeName to the isDefault type.
    kit::UserDefaults::standard().removeValue(KELFileExtensionTypesKey);
    kit::UserDefaults::standard().removeValue(KELDefaultFileTypeKey);
    readDefaults();
}

QString KELFileTypeManager::pathExtension(const QString& path)
{
    // Trailing slashes are trimmed but a lone "/" is kept; "/a/b.tar.gz" gives "gz", "dir.d/"
    // gives "d", and "/a/.htaccess" has its dot at 0, giving "".
    QString name = path;
    while (name.size() > 1 && name.endsWith(QLatin1Char('/')))
        name.chop(1);
    name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot <= 0 ? QString() : name.mid(dot + 1);
}

void KELFileTypeManager::setDefaultApplicationLookupForTesting(DefaultApplicationLookup lookup)
{
    // Types may depend on the lookup, so kept answers are marked stale.
    noteTypesChanged();
    m_defaultApplicationLookup = std::move(lookup);
}

bool KELFileTypeManager::isOpenedByThisApplication(const QString& path) const
{
    // A null test lookup falls back to the desktop's answer.
    const QString application =
        m_defaultApplicationLookup ? m_defaultApplicationLookup(path) : desktopDefaultApplication(path);
    if (application.isEmpty())
        return false;
    // Substring matching on the name or id, or exact equality with this program's own executable
    // path.
    return application.contains(kApplicationName) || application.contains(kApplicationId)
        || application == QCoreApplication::applicationFilePath();
}

bool KELFileTypeManager::hasBinaryContents(const QString& path) const
{
    const QFileInfo info(path);
    // Folders and missing paths have no contents to judge.
    if (!info.isFile())
        return false;
    const QString type = typeNameForExtension(pathExtension(path));
    // The same test typeNameForURL applies before calling a text-typed file "Binary".
    return type != KELBinaryTypeName && !isPseudoType(type) && looksBinary(path);
}

bool KELFileTypeManager::looksBinary(const QString& path) const
{
    const QFileInfo info(path);
    const qint64 size = info.size();
    const qint64 modified = info.lastModified().toMSecsSinceEpoch();
    const auto cached = m_sniffed.constFind(path);
    // A cached verdict holds only while size and modification time both still match.
    if (cached != m_sniffed.constEnd() && cached->size == size && cached->modified == modified)
        return cached->binary;

    QFile file(path);
    bool binary = false;
    if (file.open(QIODevice::ReadOnly)) {
        // Only the first 4096 bytes are judged; a zero byte further on is not seen.
        const QByteArray head = file.read(4096);
        // UTF-16 and UTF-32 text holds zero bytes; its byte-order mark says so, or
        // (UTF-16 without one) the zero in every other byte.
        const bool wideText = head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF")
            || head.startsWith(QByteArray("\x00\x00\xFE\xFF", 4))
            || kit::unmarkedUtf16Encoding(head.left(head.size() & ~qsizetype(1))) != kit::NoEncoding;
        // The head is cut to an even length so the UTF-16 check sees whole code units, for example
        // 4095 bytes become 4094; wide text may hold zero bytes and still count as text.
        binary = !wideText && head.contains('\0');
    }
    // The cache is emptied wholesale past 10000 paths to bound its size.
    if (m_sniffed.size() > 10000)
        m_sniffed.clear();
    // A file that could not be opened is recorded as not binary.
    m_sniffed.insert(path, {size, modified, binary});
    return binary;
}
