#pragma once
// Property lists: XML (read and written) and the old brace form (read).
// dict → QVariantMap, array → QVariantList, string → QString, integer → qlonglong,
// real → double, true/false → bool, date → QDateTime (UTC), data → QByteArray.

#include "kit/Error.h"

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

namespace kit {

/// Reads a property list file; invalid QVariant and an error naming the file and
/// the problem when it cannot be read or is malformed.
class PropertyListEntryForms;
/// `forms`, when given, is given the forms of the long entries as the file holds them
/// (when it is a dictionary in a form written here), for the next write of the file.
QVariant readPropertyList(const QString& path, kit::Error* error = nullptr, PropertyListEntryForms* forms = nullptr);
/// The XML form is read by a quick reader that knows the forms written here, which leaves
/// anything else to the full XML reader (Automatic); tests compare the two alone.
enum class XmlReader { Automatic, QuickOnly, FullOnly };
QVariant propertyListFromData(const QByteArray& data, kit::Error* error = nullptr,
                              XmlReader reader = XmlReader::Automatic);

/// The XML form of a value (with the XML declaration and the DOCTYPE line).
/// QColor and QFont are written as strings; unsupported values become empty strings.
QByteArray propertyListData(const QVariant& value);
/// The XML forms of the entries of a dictionary written again and again (the settings):
/// an entry whose value is the very value written last time (its storage shared, not
/// merely equal) is not converted again. Entries of at least `keepFrom` bytes are kept.
class PropertyListEntryForms {
public:
    explicit PropertyListEntryForms(qsizetype keepFrom = 64 * 1024) : m_keepFrom(keepFrom) {}
    /// The same bytes as propertyListData(values), in pieces to be written one after
    /// the other (a long entry's form is a piece of its own, never copied).
    QList<QByteArray> pieces(const QVariantMap& values);
    QByteArray data(const QVariantMap& values) { return pieces(values).join(); }
    /// Takes for the forms of the long entries of `values` their bytes in `data`, which
    /// they were read from: each lies at the given place, a key and its value whole.
    void seed(const QVariantMap& values, const QByteArray& data,
              const QHash<QString, std::pair<qsizetype, qsizetype>>& entries);

private:
    struct Form {
        QVariant value;
        QByteArray bytes;
        QByteArray holder; // what `bytes` lie in, when they are a part of it
    };
    QHash<QString, Form> m_forms;
    qsizetype m_keepFrom;
};

/// Whether two values are one and the same (copies of one value, sharing its storage),
/// told without comparing what they hold; false when that cannot be told cheaply.
bool sharesValue(const QVariant& a, const QVariant& b);

/// The whole of an open file, read into memory made for it at once; false when it could
/// not be read.
bool readWholeFile(QFile& file, QByteArray* data);

/// Writes the XML form safely (a failed write leaves the old file as it was).
bool writePropertyList(const QVariant& value, const QString& path, kit::Error* error = nullptr);

} // namespace kit
