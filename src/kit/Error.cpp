/*
 * Builds the text of an Error from its userInfo. localizedDescription uses a stored description
 * first, then a message chosen by code for the ErrorDomainCocoa domain that names the file from
 * FilePathErrorKey, and last a generic line with the domain and code. The other accessors read
 * single userInfo keys and return empty values when a key is absent.
 */
#include "kit/Error.h"

#include <QCoreApplication>

namespace kit {

Error::Error(QString domain, int code, QVariantMap userInfo)
    : m_domain(std::move(domain)), m_code(code), m_userInfo(std::move(userInfo))
{
}

QString Error::localizedDescription() const
{
    const QString d = m_userInfo.value(LocalizedDescriptionKey).toString();
    // A description stored in userInfo takes precedence over every message below.
    if (!d.isEmpty())
        return d;
    const QString path = m_userInfo.value(FilePathErrorKey).toString();
    // The name is the last path segment, quoted and followed by a space, so "/home/u/a.txt" gives
    // "The file “a.txt” couldn’t…", and with no path the text reads "The file couldn’t…".
    const QString name = path.isEmpty() ? QString() : QStringLiteral("“%1” ").arg(path.section(QLatin1Char('/'), -1));
    if (m_domain == ErrorDomainCocoa) {
        switch (m_code) {
        case FileReadNoSuchFileError:
        case FileNoSuchFileError:
            return QStringLiteral("The file %1couldn’t be opened because there is no such file.").arg(name);
        case FileReadInapplicableStringEncodingError:
            return QStringLiteral("The file %1couldn’t be opened using text encoding.").arg(name);
        case FileWriteInapplicableStringEncodingError:
            return QStringLiteral("The file %1couldn’t be saved using text encoding.").arg(name);
        case FileReadNoPermissionError:
            return QStringLiteral("The file %1couldn’t be opened because you don’t have permission to view it.").arg(name);
        case FileWriteNoPermissionError:
            return QStringLiteral("The file %1couldn’t be saved because you don’t have permission.").arg(name);
        case FileWriteOutOfSpaceError:
            return QStringLiteral("The file %1couldn’t be saved because there isn’t enough space.").arg(name);
        case FileWriteVolumeReadOnlyError:
            return QStringLiteral("The file %1couldn’t be saved because the volume is read only.").arg(name);
        case FileWriteFileExistsError:
            return QStringLiteral("The file %1couldn’t be saved because a file with the same name already exists.").arg(name);
        case UserCancelledError:
            return QStringLiteral("The operation was cancelled.");
        default:
            break;
        }
        // Codes with no case of their own fall into ranges: FileReadCorruptFileError (259) gives
        // the generic "couldn’t be opened", and FileWriteUnknownError (512) gives "couldn’t be
        // saved".
        if (m_code >= 256 && m_code < 512)
            return QStringLiteral("The file %1couldn’t be opened.").arg(name);
        if (m_code >= 512 && m_code < 768)
            return QStringLiteral("The file %1couldn’t be saved.").arg(name);
    }
    // Any other domain or code, for example domain "X" with code 5, gives "The operation couldn’t
    // be completed. (X error 5.)".
    return QStringLiteral("The operation couldn’t be completed. (%1 error %2.)").arg(m_domain).arg(m_code);
}

QString Error::localizedFailureReason() const { return m_userInfo.value(LocalizedFailureReasonKey).toString(); }
QString Error::localizedRecoverySuggestion() const { return m_userInfo.value(LocalizedRecoverySuggestionKey).toString(); }
// A missing key yields an empty string or an empty list.
QStringList Error::localizedRecoveryOptions() const { return m_userInfo.value(LocalizedRecoveryOptionsKey).toStringList(); }

Error Error::withDescription(const QString& domain, int code, const QString& description, const QString& suggestion)
{
    QVariantMap info;
    info[LocalizedDescriptionKey] = description;
    // The suggestion key is added only when there is text, so an empty suggestion leaves userInfo
    // without that key.
    if (!suggestion.isEmpty())
        info[LocalizedRecoverySuggestionKey] = suggestion;
    return Error(domain, code, info);
}

} // namespace kit
