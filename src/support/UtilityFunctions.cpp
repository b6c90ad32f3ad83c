/*
 * Shared helpers for the rest of the program: finding the PHP interpreter, temporary and home
 * folders, checking for a running program by name, path arithmetic, indentation settings and,
 * above all, reading text files. A file read flows from readTextFile through
 * readingChoicesForPath, which gathers the chosen, per-file stored and open-default encodings,
 * into readText, which runs the decoding chain, retries as unmarked UTF-16 when the result looks
 * binary, and then fills in the notice shown to the reader. The per-file stored encoding comes
 * from a process-wide lookup that setFileEncodingLookup installs; until one is installed, no
 * stored encoding is ever offered. New documents take their text either from a chosen file or from
 * an HTML skeleton indented by the same settings indentSpacerSpring reads.
 */
#include "support/UtilityFunctions.h"

#include "support/DefaultsKeys.h"
#include "kit/Alert.h"
#include "kit/FileErrors.h"
#include "kit/Log.h"
#include "kit/StringEncodings.h"
#include "kit/TemporaryFolder.h"
#include "kit/UserDefaults.h"
#include "kit/text/TextView.h"
#include "support/KELEncodingManager.h"
#include "support/StringAdditions.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFontDatabase>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>
#include <vector>

namespace {

// A function-local static, so setFileEncodingLookup and storedFileEncoding share one object, and
// it exists whenever either is first called. It is empty until a lookup is installed.
UtilityFunctions::FileEncodingLookup& fileEncodingLookup()
{
    static UtilityFunctions::FileEncodingLookup lookup;
    return lookup;
}

// Needs a regular file as well as the execute bit. A folder carries execute bits for traversal, so
// without the isFile test a folder would pass as an interpreter.
bool isExecutableFile(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

// Prefers the program's own name for the encoding and falls back to the kit's localized name when
// the manager has none.
QString encodingName(kit::StringEncoding encoding)
{
    if (std::optional<QString> name = KELEncodingManager::nameForEncoding(encoding))
        return *name;
    return kit::localizedNameOfStringEncoding(encoding);
}

} // namespace

// The fixed candidates are tried in this order by availablePHPLocations and canFindPHP, so the
// first one here wins when several exist.
UtilityFunctions::UtilityFunctions()
    : m_phpLocations{QStringLiteral("/usr/bin/php"), QStringLiteral("/usr/local/bin/php"),
                     QStringLiteral("/usr/local/php/bin/php")}
{
}

// A function-local static: built on first use, with initialization that is thread-safe under
// C++11.
UtilityFunctions& UtilityFunctions::sharedInstance()
{
    static UtilityFunctions instance;
    return instance;
}

// The version argument is ignored, and the result is true for any value.
bool UtilityFunctions::checkMinOSVersion(qint32) const
{
    return true;
}

bool UtilityFunctions::checkMinOSYosemite() const
{
    return true;
}

// The kernel reports the frequency in kilohertz, so "3400000" gives 3400. An unreadable or
// unparsable file, or a value under 1000 kHz, gives 2000.
quint64 UtilityFunctions::processorClockSpeedInMHz()
{
    QFile file(QStringLiteral("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq"));
    if (file.open(QIODevice::ReadOnly)) {
        bool ok = false;
        const quint64 kiloHertz = file.readAll().trimmed().toULongLong(&ok);
        if (ok && kiloHertz >= 1000)
            return kiloHertz / 1000;
    }
    return 2000;
}

// Strips the folder and a ".desktop" suffix (8 characters), then compares the result against every
// process's /proc/<pid>/comm. An empty name after stripping matches nothing.
bool UtilityFunctions::isAppLaunched(const QString& nameOrPath)
{
    QString name = QFileInfo(nameOrPath).fileName();
    if (name.endsWith(QLatin1String(".desktop")))
        name.chop(8);
    if (name.isEmpty())
        return false;
    // The kernel keeps at most 15 characters of a program's name.
    const QString shortName = name.left(15);
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // Only numeric entries under /proc are processes. A process that exits before its comm
        // file is opened is skipped.
        if (entry.isEmpty() || !entry[0].isDigit())
            continue;
        QFile comm(proc.filePath(entry) + QStringLiteral("/comm"));
        if (!comm.open(QIODevice::ReadOnly))
            continue;
        const QString running = QString::fromLocal8Bit(comm.readAll().trimmed());
        if (!running.isEmpty() && (running == name || running == shortName))
            return true;
    }
    return false;
}

QString UtilityFunctions::currentApplicationName()
{
    return QStringLiteral("Kelp Studio");
}

QString UtilityFunctions::appSupportDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString UtilityFunctions::tempDirectory()
{
    return kit::temporaryFolder();
}

// The template is handed to mkdtemp, which replaces its trailing XXXXXX and creates the folder.
// The parent folder is created first. On any failure the reason is logged and an empty string is
// returned.
QString UtilityFunctions::makeTempDirectory(const QString& nameTemplate)
{
    const QString parent = tempDirectory();
    if (parent.isEmpty() || !QDir().mkpath(parent)) {
        kit::log(QStringLiteral("Could not make the temporary folder %1").arg(parent));
        return QString();
    }
    QByteArray path = QFile::encodeName(parent + QLatin1Char('/') + nameTemplate);
    // mkdtemp rewrites its argument in place, so it gets a writable copy. The extra byte takes the
    // NUL that QByteArray keeps after its data.
    std::vector<char> buffer(path.constData(), path.constData() + path.size() + 1);
    if (!mkdtemp(buffer.data())) {
        kit::log(QStringLiteral("Could not make a temporary folder from %1: %2")
                     .arg(nameTemplate, QString::fromLocal8Bit(strerror(errno))));
        return QString();
    }
    return QFile::decodeName(QByteArray(buffer.data()));
}

// Asks the password database rather than the environment. When sysconf cannot say (it returns -1),
// the buffer is 16384 bytes.
QString UtilityFunctions::homeDirectory()
{
    passwd entry;
    passwd* result = nullptr;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    const int status = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result);
    if (status != 0 || !result || !result->pw_dir) {
        // Logs the returned error number, or errno when the call returned 0 but found no entry.
        // The caller then gets "/".
        kit::log(QStringLiteral("Could not get home directory %1").arg(status ? status : errno));
        return QStringLiteral("/");
    }
    return QFile::decodeName(QByteArray(result->pw_dir));
}

QIcon UtilityFunctions::iconForPath(const QString& path)
{
    const QFileInfo info(path);
    // An empty or missing path gives a null icon. The provider is static, so it is built once and
    // reused by every call.
    if (path.isEmpty() || !info.exists())
        return QIcon();
    static QFileIconProvider provider;
    return provider.icon(info);
}

QStringList UtilityFunctions::availablePHPLocations() const
{
    QStringList found;
    // Reports every candidate that is executable right now, in the fixed order, without looking at
    // the stored setting.
    for (const QString& candidate : m_phpLocations) {
        if (isExecutableFile(candidate))
            found.append(candidate);
    }
    return found;
}

// The stored location wins when it is an executable file. Otherwise the first executable candidate
// is written to the settings, so later calls and the Preview pane see it. Returns false only when
// nothing usable exists.
bool UtilityFunctions::canFindPHP(bool showAlerts)
{
    auto& defaults = kit::UserDefaults::standard();
    const QString location = defaults.stringValue(KELPHPLocationKey);
    // A folder is never an interpreter, however its permission bits read.
    if (isExecutableFile(location))
        return true;
    for (const QString& candidate : m_phpLocations) {
        if (isExecutableFile(candidate)) {
            defaults.setValue(KELPHPLocationKey, candidate);
            return true;
        }
    }
    if (showAlerts) {
        kit::Alert alert;
        // A stored path that is a file but not executable is a permission problem. An empty,
        // missing or folder path gets the "Cannot Find PHP" message.
        if (!location.isEmpty() && QFileInfo(location).isFile()) {
            alert.setMessageText(QStringLiteral("Cannot Execute PHP"));
            alert.setInformativeText(QStringLiteral(
                "You do not have execute permissions for the PHP Command Line Interface. Please, correct the "
                "permissions for the PHP executable, or update the PHP location in the \"Preview\" section of the "
                "Preferences."));
        } else {
            alert.setMessageText(QStringLiteral("Cannot Find PHP"));
            alert.setInformativeText(QStringLiteral(
                "The file specified for the PHP Command Line Interface does not exist. Please, specify the correct "
                "location in the \"Preview\" section of the Preferences. The PHP location must be set correctly in "
                "order to preview and check syntax for PHP files."));
        }
        alert.addButton(QStringLiteral("OK"));
        alert.runModal();
    }
    return false;
}

void UtilityFunctions::setFileEncodingLookup(FileEncodingLookup lookup)
{
    // Replaces the shared lookup. An empty function makes storedFileEncoding return NoEncoding
    // again.
    fileEncodingLookup() = std::move(lookup);
}

namespace {

// Text has no NUL and few control characters: an 8-bit reading of UTF-16 has them.
bool looksBinary(QStringView text)
{
    // Only the first 64K code units are checked, and any NUL means binary at once. Otherwise the
    // text needs more than 8 control characters making up over 2% of the sample: in 1000 units, 25
    // controls give 1250 > 1000 and count as binary, while 20 give 1000 and do not. Tab, line
    // breaks, form feed, vertical tab and escape are not counted.
    const qsizetype sample = qMin<qsizetype>(text.size(), 64 * 1024);
    qsizetype controls = 0;
    for (qsizetype i = 0; i < sample; ++i) {
        const unsigned c = text[i].unicode();
        if (c == 0)
            return true;
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v' && c != 0x1B)
            ++controls;
    }
    return controls > 8 && controls * 50 > sample;
}

// The read chain over bytes already read, its outcome written into reading.
void decodeWithChain(const QByteArray& data, const QString& path, const UtilityFunctions::ReadingChoices& choices,
                     UtilityFunctions::TextReading& reading)
{
    // The caller learns of the first failure only.
    bool errorTaken = false;
    // Only the first failure is kept, so the error the caller sees comes from the highest-ranked
    // attempt.
    auto fail = [&](const kit::Error& failure) {
        if (!errorTaken) {
            reading.error = failure;
            errorTaken = true;
        }
    };
    auto succeed = [&](QString&& text, kit::StringEncoding encoding) {
        reading.text = std::move(text);
        reading.encoding = encoding;
    };
    const QString urlText = QUrl::fromLocalFile(path).toString();

    // Every failure carries an error with the file path. When decoding gives no error, an
    // inapplicable-encoding error stands in for it. An empty log format keeps the quiet fallbacks
    // out of the log.
    auto attempt = [&](kit::StringEncoding encoding, const QString& logFormat) -> std::optional<QString> {
        kit::Error failure;
        std::optional<QString> text = kit::decodeString(data, encoding, &failure);
        if (text)
            return text;
        if (failure.isNull())
            failure = kit::Error(kit::ErrorDomainCocoa, kit::FileReadInapplicableStringEncodingError);
        failure.userInfo()[kit::FilePathErrorKey] = path;
        if (!logFormat.isEmpty())
            kit::log(logFormat.arg(urlText, encodingName(encoding), failure.localizedDescription()));
        fail(failure);
        return std::nullopt;
    };

    // The first attempt that decodes wins, in this rank: the encoding chosen for this read, then
    // the one stored for the file, then the default for opening.
    if (choices.chosen != kit::NoEncoding) {
        if (auto text = attempt(choices.chosen, QStringLiteral("Could not open URL %1 with document encoding %2: %3")))
            return succeed(std::move(*text), choices.chosen);
    }
    if (choices.stored != kit::NoEncoding) {
        if (auto text = attempt(choices.stored, QStringLiteral("Could not open URL %1 with file prefs encoding %2: %3")))
            return succeed(std::move(*text), choices.stored);
    }
    // Both NoEncoding and 0 mean no default was set.
    if (choices.openDefault != kit::NoEncoding && choices.openDefault != 0) {
        if (auto text = attempt(choices.openDefault, QStringLiteral("Could not open URL %1 with encoding %2: %3")))
            return succeed(std::move(*text), choices.openDefault);
    }
    QString passedOver;
    bool withInvalidBytes = false;
    // Detection reports, through passedOver, a declared encoding name it could not use, and
    // whether the bytes hold invalid sequences for the encoding it picked.
    kit::StringEncoding detected = kit::detectStringEncoding(data, nullptr, &passedOver, &withInvalidBytes);
    // Lenient decoding records the invalid runs in reading.invalidBytes. If even that fails, they
    // are cleared so hasInvalidBytes does not describe a read that never happened.
    if (withInvalidBytes) {
        // A page in its encoding with a few faulty bytes: read in it all the same.
        if (std::optional<QString> text = kit::decodeStringLeniently(data, detected, &reading.invalidBytes)) {
            kit::log(QStringLiteral("Opened URL %1 as %2: some of its bytes are not valid in it")
                         .arg(urlText, encodingName(detected)));
            return succeed(std::move(*text), detected);
        }
        reading.invalidBytes.clear();
    }
    if (!passedOver.isEmpty())
        kit::log(QStringLiteral("Could not open URL %1 with its declared encoding %2: the file does not read in it")
                     .arg(urlText, passedOver));
    // Plain ASCII is UTF-8 byte for byte: taken as UTF-8, the first "é" typed
    // needs no other encoding, and the bytes written stay the same.
    if (detected == kit::ASCIIStringEncoding)
        detected = kit::UTF8StringEncoding;
    // The passed-over declaration is recorded only when the detected encoding is what the text is
    // finally read in, so describeReading only mentions it then.
    if (detected != kit::NoEncoding) {
        if (auto text = attempt(detected, QString())) {
            reading.passedOverDeclaration = passedOver;
            return succeed(std::move(*text), detected);
        }
    }
    // This becomes reading.error only when no earlier attempt failed, because fail keeps the first
    // failure.
    kit::Error detectionError(kit::ErrorDomainCocoa, kit::FileReadInapplicableStringEncodingError,
                              {{kit::FilePathErrorKey, path},
                               {kit::LocalizedDescriptionKey,
                                QStringLiteral("The text encoding of \u201c%1\u201d could not be determined.")
                                    .arg(QFileInfo(path).fileName())}});
    fail(detectionError);
    kit::log(QStringLiteral("Could not open URL %1 with automatic encoding: %2")
                 .arg(urlText, detectionError.localizedDescription()));
    // Last fallbacks, in order: UTF-8, then ASCII, then ISO Latin 1. If all three fail,
    // reading.text stays empty and reading.error holds the first failure.
    if (auto text = attempt(kit::UTF8StringEncoding, QString()))
        return succeed(std::move(*text), kit::UTF8StringEncoding);
    if (auto text = attempt(kit::ASCIIStringEncoding, QString()))
        return succeed(std::move(*text), kit::ASCIIStringEncoding);
    // Bytes that are no UTF-8 and fit no guess (a stray byte in a page of another
    // 8-bit encoding) still read in ISO Latin 1, one character each, and are
    // written back as they were.
    if (auto text = attempt(kit::ISOLatin1StringEncoding, QString())) {
        kit::log(QStringLiteral("Opened URL %1 as %2: it is not UTF-8 and its encoding was not recognized")
                     .arg(urlText, encodingName(kit::ISOLatin1StringEncoding)));
        reading.lastResort = true;
        return succeed(std::move(*text), kit::ISOLatin1StringEncoding);
    }
}

// What the reader is told of a read, once the text shows.
void describeReading(const QString& path, UtilityFunctions::TextReading& reading)
{
    // With no text there is nothing to explain, and notice stays empty.
    if (!reading.text)
        return;
    const QString name = QFileInfo(path).fileName();
    const QString encoding = encodingName(reading.encoding);
    // The cases are checked in order. A last-resort read takes precedence; a declaration is only
    // reported when no invalid bytes were recorded; otherwise invalid bytes get their own notice.
    // A clean read gets no notice.
    if (reading.lastResort) {
        reading.notice = QStringLiteral("The file \"%1\" is not UTF-8 text, and its encoding could not be recognized.").arg(name);
        reading.noticeDetails = QStringLiteral("It was opened as %1, which reads every byte: some characters may look "
                                               "wrong, but saving keeps every byte as it was. If you know its encoding, "
                                               "choose it in %2's Get Info panel.")
                                    .arg(encoding, UtilityFunctions::currentApplicationName());
    } else if (!reading.passedOverDeclaration.isEmpty() && !reading.hasInvalidBytes()
               && kit::encodingForWebLabel(reading.passedOverDeclaration) == kit::NoEncoding) {
        // A name no encoding goes by says nothing of the bytes: the reader is told what was used.
        reading.notice = QStringLiteral("The file \"%1\" declares the encoding \"%2\", which is not a known encoding.")
                             .arg(name, reading.passedOverDeclaration);
        reading.noticeDetails = QStringLiteral("It was opened as %1, which reads all of it. Saving keeps it in %1.").arg(encoding);
    } else if (!reading.passedOverDeclaration.isEmpty() && !reading.hasInvalidBytes()) {
        reading.notice = QStringLiteral("The file \"%1\" declares the encoding \"%2\", but its bytes are not in it.")
                             .arg(name, reading.passedOverDeclaration);
        reading.noticeDetails = QStringLiteral("It was opened as %1, which reads all of it. Saving keeps it in %1.").arg(encoding);
    } else if (reading.hasInvalidBytes()) {
        // Only non-empty entries count: 1 gives "the faulty character", 3 gives "3 faulty
        // characters".
        const qsizetype faulty = std::count_if(reading.invalidBytes.begin(), reading.invalidBytes.end(),
                                               [](const QByteArray& b) { return !b.isEmpty(); });
        reading.notice = QStringLiteral("The file \"%1\" has bytes that are not valid %2.").arg(name, encoding);
        reading.noticeDetails = QStringLiteral("It was opened as %1, its encoding, with %2 shown as the replacement "
                                               "character \u201c\uFFFD\u201d. Saving keeps those bytes as they were.")
                                    .arg(encoding, faulty == 1 ? QStringLiteral("the faulty character")
                                                               : QStringLiteral("%1 faulty characters").arg(faulty));
    }
}

} // namespace

bool UtilityFunctions::TextReading::hasInvalidBytes() const
{
    // A list made only of empty entries counts as having no invalid bytes.
    return std::any_of(invalidBytes.begin(), invalidBytes.end(), [](const QByteArray& b) { return !b.isEmpty(); });
}

kit::StringEncoding UtilityFunctions::storedFileEncoding(const QString& path)
{
    const auto& lookup = fileEncodingLookup();
    // Gives NoEncoding when no lookup has been installed.
    return lookup ? lookup(path) : kit::NoEncoding;
}

kit::StringEncoding UtilityFunctions::openDefaultEncoding()
{
    // The stored integer is taken as an encoding value as it stands. Callers treat 0 as no
    // default.
    return kit::StringEncoding(kit::UserDefaults::standard().integerValue(KELDefaultEncodingForOpen));
}

UtilityFunctions::ReadingChoices UtilityFunctions::readingChoicesForPath(const QString& path, kit::StringEncoding chosen)
{
    // An empty path (a document never saved) skips the per-file lookup.
    return ReadingChoices{chosen, path.isEmpty() ? kit::NoEncoding : storedFileEncoding(path), openDefaultEncoding()};
}

UtilityFunctions::TextReading UtilityFunctions::readText(const QByteArray& data, const QString& path,
                                                         const ReadingChoices& choices)
{
    TextReading reading;
    decodeWithChain(data, path, choices, reading);
    // A result already in UTF-16 is left alone. Any other result that looks binary may be UTF-16
    // without a byte-order mark, which every 8-bit encoding also reads, zeros and all.
    if (reading.text && reading.encoding != kit::UTF16StringEncoding && looksBinary(QStringView(*reading.text))) {
        // UTF-16 without a byte-order mark reads in any 8-bit encoding too, zeros and all.
        const kit::StringEncoding wide = kit::unmarkedUtf16Encoding(data);
        // If no unmarked UTF-16 is recognized, or it does not decode, the first reading stands.
        if (std::optional<QString> text = wide == kit::NoEncoding ? std::nullopt : kit::decodeString(data, wide)) {
            reading.text = std::move(text);
            reading.encoding = wide;
            // The fields describing the discarded reading are reset so the notice matches the
            // UTF-16 text. The error field is left as it was.
            reading.invalidBytes.clear();
            reading.lastResort = false;
            reading.passedOverDeclaration.clear();
        }
    }
    // Runs after the possible switch to UTF-16, so the notice names the final encoding.
    describeReading(path, reading);
    return reading;
}

UtilityFunctions::TextReading UtilityFunctions::readTextFile(const QString& path, kit::StringEncoding chosen)
{
    QFile file(path);
    // An empty path gives an unknown read error. An open failure gives a file read error carrying
    // the system's message. Either way the text is empty.
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        TextReading failed;
        failed.error = path.isEmpty() ? kit::Error(kit::ErrorDomainCocoa, kit::FileReadUnknownError)
                                      : kit::fileReadError(path, 0, file.errorString());
        return failed;
    }
    return readText(file.readAll(), path, readingChoicesForPath(path, chosen));
}

std::optional<QString> UtilityFunctions::stringForNewDocument(kit::StringEncoding* encoding)
{
    auto& defaults = kit::UserDefaults::standard();
    // When the setting says to use a file, an empty path or an unreadable file gives no text. The
    // encoding is written only when text was read.
    if (defaults.boolValue(KELShouldGetNewDocCodeFromAFileKey)) {
        const QString path = defaults.stringValue(KELCodeForNewDocumentsKey);
        if (path.isEmpty())
            return std::nullopt;
        TextReading reading = readTextFile(path);
        if (encoding && reading.text)
            *encoding = reading.encoding;
        return std::move(reading.text);
    }
    QString skeleton = QStringLiteral(
        "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" \"http://www.w3.org/TR/html4/loose.dtd\">"
        "\n<html>\n\n\t<head>\n\t\t<title></title>\n\t</head>\n\t<body>\n\n\n\t</body>\n</html>");
    // Each tab becomes one indent unit. With spaces chosen and a count of 4, "\t\t<title>" starts
    // with 8 spaces.
    skeleton.replace(QLatin1Char('\t'), indentSpacerSpring());
    return skeleton;
}

std::optional<QByteArray> UtilityFunctions::dataForNewDocument()
{
    kit::StringEncoding encoding = kit::NoEncoding;
    const std::optional<QString> text = stringForNewDocument(&encoding);
    if (!text)
        return std::nullopt;
    // The skeleton leaves the encoding unset, so the open default is used, or UTF-8 when the open
    // default is NoEncoding or 0.
    if (encoding == kit::NoEncoding) {
        const auto openDefault =
            kit::StringEncoding(kit::UserDefaults::standard().integerValue(KELDefaultEncodingForOpen));
        encoding = (openDefault != kit::NoEncoding && openDefault != 0) ? openDefault : kit::UTF8StringEncoding;
    }
    if (auto data = kit::encodeString(*text, encoding))
        return data;
    // The chosen encoding cannot hold the text: UTF-8 always can.
    return kit::encodeString(*text, kit::UTF8StringEncoding);
}

bool UtilityFunctions::isNewLineCharacter(QChar c)
{
    // Matches LF, VT, FF and CR (0x0A to 0x0D), plus NEL, line separator and paragraph separator.
    const char16_t u = c.unicode();
    return (u >= 0x0a && u <= 0x0d) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

QString UtilityFunctions::indentSpacerSpring()
{
    const auto& defaults = kit::UserDefaults::standard();
    // Any non-zero spacer setting means a tab. Otherwise the space count is clamped to 1 through
    // 64: 0 or a negative value gives 1 space, and 100 gives 64.
    if (defaults.integerValue(KELOrganizeTagsSpacer) != 0)
        return QStringLiteral("\t");
    const qint64 spaces = std::max<qint64>(1, defaults.integerValue(KELOrganizeTagsNumSpaces));
    return QString(qsizetype(std::min<qint64>(spaces, 64)), QLatin1Char(' '));
}

QChar UtilityFunctions::indentSpacerChar()
{
    // Makes the same tab-or-space choice as indentSpacerSpring, so the two stay consistent.
    return kit::UserDefaults::standard().integerValue(KELOrganizeTagsSpacer) != 0 ? QLatin1Char('\t')
                                                                                   : QLatin1Char(' ');
}

QString UtilityFunctions::relativePathFromDirectory(const QString& directory, const QString& path)
{
    // Both paths are standardized first, and the common leading components are skipped. Each
    // remaining component of the directory adds "../". For the directory /a/b/c and the path
    // /a/d/e.html this gives "../../d/e.html". Identical paths give an empty string.
    const QStringList from = pathComponents(stringByStandardizingPath(directory));
    const QStringList to = pathComponents(stringByStandardizingPath(path));
    qsizetype shared = 0;
    while (shared < from.size() && shared < to.size() && from[shared] == to[shared])
        ++shared;
    QString result;
    for (qsizetype i = shared; i < from.size(); ++i)
        result += QStringLiteral("../");
    if (shared < to.size()) {
        const QStringList rest = to.mid(shared);
        const QFileInfo target(path);
        // A path that exists is judged on disk. A missing one counts as a folder when its last
        // component has no extension, so "images" becomes "images/".
        const bool isFolder = target.exists() ? target.isDir() : QFileInfo(rest.last()).suffix().isEmpty();
        if (isFolder) {
            for (const QString& component : rest)
                result += component + QLatin1Char('/');
        } else {
            result += rest.join(QLatin1Char('/'));
        }
    }
    return result;
}

// Compares every pair, so the cost grows with the square of the list. A path is dropped when
// isSubpathOfString relates it to another path that isEqualToPath does not match, or when an equal
// path was already kept. Survivors keep their input order.
QStringList UtilityFunctions::arrayByRemovingSubPaths(const QStringList& paths)
{
    QStringList kept;
    for (const QString& path : paths) {
        bool drop = false;
        for (const QString& other : paths) {
            if (!isEqualToPath(other, path) && isSubpathOfString(other, path)) {
                drop = true;
                break;
            }
        }
        if (!drop) {
            for (const QString& already : kept) {
                if (isEqualToPath(already, path)) {
                    drop = true;
                    break;
                }
            }
        }
        if (!drop)
            kept.append(path);
    }
    return kept;
}

QList<QUrl> UtilityFunctions::arrayByRemovingSubPaths(const QList<QUrl>& urls)
{
    QStringList paths;
    for (const QUrl& url : urls)
        paths.append(url.toLocalFile());
    const QStringList kept = arrayByRemovingSubPaths(paths);
    QList<QUrl> result;
    qsizetype next = 0;
    // Works because the kept strings are copies from paths, in input order, so one forward pass
    // pairs each kept path with its URL.
    for (qsizetype i = 0; i < urls.size() && next < kept.size(); ++i) {
        if (paths[i] == kept[next]) {
            result.append(urls[i]);
            ++next;
        }
    }
    return result;
}

void UtilityFunctions::normalizeTextView(kit::TextView* textView)
{
    // A null view is ignored. Otherwise undo is turned on and the view gets the system's
    // fixed-pitch font at 12 points.
    if (!textView)
        return;
    textView->setAllowsUndo(true);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(12.0);
    textView->setFont(font);
}
