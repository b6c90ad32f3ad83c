#pragma once
// The application's preferences: a registered domain (the shipped defaults) under
// a persistent domain kept in one property-list file.

#include <QColor>
#include <QFont>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QHash>
#include <QSet>
#include <memory>
#include <optional>

class QTimer;
class QTemporaryDir;

namespace kit {

class UserDefaults : public QObject {
    Q_OBJECT
public:
    /// The process-wide defaults, stored in "defaults.plist" under the application
    /// configuration folder; read on first use, which must come after the
    /// application has its name. Under QStandardPaths' test mode they live in a
    /// temporary file instead and start empty.
    static UserDefaults& standard();

    /// Defaults kept in the given file (tests, tools). Read at once.
    explicit UserDefaults(const QString& filePath, QObject* parent = nullptr);
    ~UserDefaults() override;

    /// Adds values to the registered domain; they are never written to the file.
    void registerDefaults(const QVariantMap& values);
    QVariantMap registeredDefaults() const { return m_registered; }

    /// The persistent value when set, else the registered one, else invalid.
    QVariant value(const QString& key) const;
    /// Sets a persistent value; an invalid QVariant removes the key.
    void setValue(const QString& key, const QVariant& v);
    void removeValue(const QString& key);
    /// Whether the persistent domain holds the key.
    bool hasPersistentValue(const QString& key) const { return m_persistent.contains(key); }
    QVariantMap persistentDomain() const { return m_persistent; }

    bool boolValue(const QString& key) const;
    qint64 integerValue(const QString& key) const;
    double doubleValue(const QString& key) const;
    QString stringValue(const QString& key) const;
    QStringList stringListValue(const QString& key) const;
    QVariantMap mapValue(const QString& key) const;
    QVariantList listValue(const QString& key) const;

    /// Colours are stored as "#rrggbbaa"; an unreadable value gives an invalid QColor.
    QColor colorValue(const QString& key) const;
    void setColor(const QString& key, const QColor& color);
    /// Fonts are stored as QFont::toString(); an unreadable value gives the default font.
    QFont fontValue(const QString& key) const;
    void setFont(const QString& key, const QFont& font);

    static QString colorToString(const QColor& color);
    static QColor colorFromString(const QString& text);

    /// Writes pending changes to the file now. False when writing failed (logged).
    /// A write reads the file again and changes only the keys this instance set or
    /// removed, so another instance on the same file keeps its changes; the keys
    /// this one did not change take what the file holds (valueChanged tells).
    bool synchronize();
    /// Takes up, in the background, what another instance changed in the file for
    /// the keys this one did not change (also done when the application becomes active).
    void readChangesFromFile();

    QString filePath() const { return m_path; }
    /// What went wrong reading the file at start (damaged, a folder in its place)
    /// and what was done about it, for the user; empty when nothing did.
    QString loadProblem() const { return m_loadProblem; }

    /// Tests: forget both domains and keep the defaults in a fresh temporary file.
    void resetForTesting();
    /// Tests: how long after the last change of a burst it is written (500 ms).
    void setWriteDelayForTesting(int milliseconds);
    /// How long a write waits for another program to let go of the file's lock before
    /// it writes without it (2 s); answers the one before (tests).
    static int setLockWaitForTesting(int milliseconds);

    /// The keys set or removed, with their values, not yet known to be in the file.
    struct Changes;

Q_SIGNALS:
    void valueChanged(const QString& key);

private:
    void load();
    void scheduleWrite(const QString& key);
    void watchForQuit();
    Changes pendingChanges() const;
    /// Takes up what the file holds; `known` (the values when the work began) and the keys
    /// whose values `holds` has otherwise, when given, spare comparing the other values.
    void takeWriteResult(const Changes* written, const std::optional<QVariantMap>& holds, quint64 read,
                         const QVariantMap* known = nullptr, const QSet<QString>* differing = nullptr);

    QString m_path;
    QString m_loadProblem;
    QVariantMap m_registered;
    QVariantMap m_persistent;
    QHash<QString, quint64> m_changed; // key -> the number of its newest change
    quint64 m_lastRead = 0;            // the newest read of the file taken up
    bool m_writeBlocked = false;
    bool m_watchingQuit = false;
    QTimer* m_writeTimer = nullptr;
    std::unique_ptr<QTemporaryDir> m_testDir;
};

} // namespace kit
