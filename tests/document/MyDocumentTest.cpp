#include "UnchangedEnds.h"
#include "support/DefaultsKeys.h"
#include "TestRequirements.h"
#include "document/KELFilePrefsManager.h"
#include "document/MyDocument.h"
#include "document/DocumentWindowController.h"

#include "AccessibleEventLog.h"
#include "document/MyDocumentController.h"
#include "editor/KELHTMLView.h"
#include "editor/KELTokenParser.h"
#include "kit/document/FileRecovery.h"
#include "kit/text/TextStorage.h"
#include "kit/Alert.h"
#include "kit/Log.h"
#include "kit/NotificationCenter.h"
#include "kit/StringEncodings.h"
#include "kit/UndoManager.h"
#include "kit/UserDefaults.h"
#include "kit/document/DocumentTestSupport.h"
#include "support/KELEncodingPopUpButtonCell.h"
#include "support/KELExtensionType.h"
#include "support/KELFileTypeManager.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QApplication>

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <csignal>
#include <sys/time.h>
#include "KelpPaths.h"
#include <QScopeGuard>
#include <limits>

using testsupport::fileBytes;
using testsupport::writeBytes;

namespace {

constexpr kit::StringEncoding None = kit::NoEncoding;
constexpr kit::StringEncoding ASCII = kit::ASCIIStringEncoding;
constexpr kit::StringEncoding UTF8 = kit::UTF8StringEncoding;
constexpr kit::StringEncoding Latin1 = kit::ISOLatin1StringEncoding;
constexpr kit::StringEncoding CP1252 = kit::WindowsCP1252StringEncoding;
constexpr kit::StringEncoding UTF16 = kit::UTF16StringEncoding;

constexpr kit::StringEncoding Detected = 0;

const QString French = QStringLiteral("Le café est prêt à être servi près de la fenêtre.");

void processEvents()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// Moves a file's modification time forward, as an outside edit would.
void touchLater(const QString& path, int seconds)
{
    struct timeval times[2];
    ::gettimeofday(&times[0], nullptr);
    times[0].tv_sec += seconds;
    times[1] = times[0];
    ::utimes(QFile::encodeName(path).constData(), times);
}

class MyDocumentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        kit::UserDefaults::standard().resetForTesting();
        KELFilePrefsManager::resetSharedForTesting();
        kit::DocumentController::resetSharedForTesting();
        controller = new MyDocumentController(qApp);
        MyDocument::resetComponentLibraryWarningSuppression();
        MyDocument::setChecksumVerifier({});
        kit::Alert::setResponderForTesting([this](const kit::Alert& alert) {
            alerts << (alert.messageText() + QLatin1Char('|') + alert.informativeText());
            return answers.isEmpty() ? kit::Alert::FirstButtonReturn : answers.takeFirst();
        });
    }
    void TearDown() override
    {
        kit::Alert::setResponderForTesting({});
        kit::Document::setSavePanelResponderForTesting({});
        MyDocument::setChecksumVerifier({});
        kit::DocumentController::resetSharedForTesting();
        KELFilePrefsManager::resetSharedForTesting();
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    QString copyFixture(const QString& name)
    {
        const QString target = path(name);
        QFile::remove(target);
        EXPECT_TRUE(QFile::copy(QStringLiteral(KELP_TEST_FIXTURES "/document/") + name, target));
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
        return target;
    }
    // The two ways a file opens: read at once, or read on a worker (as File > Open
    // does) with the document made once the read is done.
    enum class Way { AtOnce, OnAWorker };
    static constexpr Way Ways[] = {Way::AtOnce, Way::OnAWorker};
    static const char* wayName(Way way) { return way == Way::AtOnce ? "read at once" : "read on a worker"; }
    MyDocument* open(const QString& file, kit::Error* error = nullptr, Way way = Way::AtOnce)
    {
        kit::Error ignored;
        if (way == Way::AtOnce)
            return qobject_cast<MyDocument*>(controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(file), false, error ? error : &ignored));
        struct Outcome {
            bool done = false;
            QPointer<kit::Document> document;
            kit::Error error;
        };
        auto outcome = std::make_shared<Outcome>();
        controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(file), false, [outcome](kit::Document* d, const kit::Error& e) {
            outcome->done = true;
            outcome->document = d;
            outcome->error = e;
        });
        EXPECT_TRUE(QTest::qWaitFor([outcome] { return outcome->done; }, 10000));
        EXPECT_FALSE(controller->isOpeningURL(QUrl::fromLocalFile(file)));
        if (error)
            *error = outcome->error;
        return qobject_cast<MyDocument*>(outcome->document.data());
    }
    kit::StringEncoding storedEncoding(const QString& file)
    {
        KELFilePrefs* record = KELFilePrefsManager::sharedFilePrefsManager().existingFilePrefsForFile(file);
        return record ? record->encoding() : None;
    }
    // The encoding alert comes once the keys on their way have arrived.
    static bool alertAnswered(MyDocument* doc)
    {
        return QTest::qWaitFor([doc] { return !doc->willShowEncodingAlert(); }, 5000);
    }
    // A batch that makes each "x" of a text of 2 * pieces of them at an even place "ab",
    // and the text it makes.
    static std::pair<kit::TextReplacements, QByteArray> everyOtherXToAb(qsizetype pieces)
    {
        kit::TextReplacements batch;
        QByteArray edited;
        for (qsizetype k = 0; k < pieces; ++k) {
            batch.append(kit::Range(k * 2, 1), u"ab");
            edited += "abx";
        }
        return {batch, edited};
    }
    void closeAll()
    {
        for (kit::Document* d : controller->documents())
            d->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QTemporaryDir dir;
    MyDocumentController* controller = nullptr;
    QStringList alerts;
    QList<int> answers;
};

// The read chain: picked encoding, per-file encoding, default, detection.
TEST_F(MyDocumentTest, ReadChain)
{
    struct Case {
        const char* fixture;
        kit::StringEncoding perFile;
        kit::StringEncoding openDefault;
        kit::StringEncoding picked;
        QList<kit::StringEncoding> expected; // any of these
        bool readsFrench;                    // the text reads as written
        kit::StringEncoding recorded;        // in the per-file record afterwards (Detected: the one used)
        const char* logFragment;             // a failed attempt's log line
    } cases[] = {
        // Plain ASCII is UTF-8 byte for byte: read and recorded as UTF-8, unless picked.
        {"ascii.txt", None, None, None, {UTF8}, false, UTF8, nullptr},
        {"ascii.txt", None, None, ASCII, {ASCII}, false, ASCII, nullptr},
        {"ascii.txt", None, UTF8, None, {UTF8}, false, None, nullptr},
        {"ascii.txt", Latin1, None, None, {Latin1}, false, Latin1, nullptr},
        {"utf8.html", None, None, None, {UTF8}, true, UTF8, nullptr},
        {"utf8.html", ASCII, None, None, {UTF8}, true, UTF8, "with file prefs encoding"},
        {"utf8.html", None, ASCII, None, {UTF8}, true, UTF8, "Could not open URL"},
        {"utf8.html", None, None, Latin1, {Latin1}, false, Latin1, nullptr},
        {"latin1.html", None, None, None, {Latin1, CP1252}, true, Detected, nullptr},
        {"latin1.html", None, UTF8, None, {Latin1, CP1252}, true, Detected, "with encoding"},
        {"latin1.html", Latin1, UTF8, None, {Latin1}, true, Latin1, nullptr},
        {"latin1.html", UTF8, None, Latin1, {Latin1}, true, Latin1, nullptr},
        {"latin1.html", None, Latin1, None, {Latin1}, true, None, nullptr},
        {"utf16-bom.txt", None, None, None, {UTF16}, true, UTF16, nullptr},
        {"utf16-bom.txt", None, ASCII, None, {UTF16}, true, UTF16, "with encoding"},
        {"utf16-bom.txt", UTF8, None, UTF16, {UTF16}, true, UTF16, nullptr},
    };
    for (Way way : Ways)
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 perFile=%2 default=%3 picked=%4, %5").arg(c.fixture).arg(c.perFile).arg(c.openDefault).arg(c.picked).arg(wayName(way)).toStdString());
        kit::UserDefaults::standard().resetForTesting();
        KELFilePrefsManager::resetSharedForTesting();
        const QString file = copyFixture(c.fixture);
        if (c.perFile != None) {
            KELFilePrefs& record = KELFilePrefsManager::sharedFilePrefsManager().filePrefsForFile(file);
            record.setEncoding(c.perFile);
            KELFilePrefsManager::sharedFilePrefsManager().saveFilePrefs(record);
        }
        if (c.openDefault != None)
            kit::UserDefaults::standard().setValue(KELDefaultEncodingForOpen, qlonglong(c.openDefault));
        if (c.picked != None)
            controller->setSelectedEncodingForURL(QUrl::fromLocalFile(file), c.picked);

        kit::LogCapture log;
        kit::Error error;
        MyDocument* doc = open(file, &error, way);
        ASSERT_TRUE(doc) << error.localizedDescription().toStdString();
        EXPECT_TRUE(c.expected.contains(doc->documentEncoding())) << doc->documentEncoding();
        EXPECT_EQ(doc->currentString().contains(French), c.readsFrench) << doc->currentString().left(60).toStdString();
        EXPECT_FALSE(doc->currentString().startsWith(QChar(0xFEFF)));
        EXPECT_EQ(storedEncoding(file), c.recorded == Detected ? doc->documentEncoding() : c.recorded);
        if (c.logFragment) {
            EXPECT_TRUE(log.contains(QLatin1String(c.logFragment))) << log.lines().join('\n').toStdString();
        }
        // The pick served this open only.
        EXPECT_EQ(controller->lastSelectedEncodingForURL(QUrl::fromLocalFile(file)), None);
        closeAll();
    }
}

TEST_F(MyDocumentTest, BadFilesGetAClearMessageAndOpenNothing)
{
    const QString binary = copyFixture("binary.dat");
    QDir().mkpath(path("folder"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("pipe")).constData(), 0600), 0);
    ASSERT_TRUE(writeBytes(path("photo.png"), "\x89PNG\r\n\x1a\n"));
    {
        QFile huge(path("huge.log")); // sparse: no real disk use
        ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
        ASSERT_TRUE(huge.resize(qint64(65) * 1024 * 1024));
    }
    struct Case {
        QString file;
        kit::StringEncoding picked;
        const char* fragment;
    } cases[] = {
        {binary, None, "not a text file"},
        {binary, Latin1, "not a text file"}, // an 8-bit encoding reads anything: still refused
        {path("pipe"), None, "not a regular file"},
        {path("huge.log"), None, "too large"},
        {path("missing.html"), None, "does not exist"},
        // Without the project windows and viewers (not part of this test), no window opens.
        {path("folder"), None, "could not be opened"},
        {path("photo.png"), None, "could not be opened"},
    };
    for (Way way : Ways)
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString() + ", " + wayName(way));
        if (c.picked != None)
            controller->setSelectedEncodingForURL(QUrl::fromLocalFile(c.file), c.picked);
        kit::Error error;
        EXPECT_EQ(open(c.file, &error, way), nullptr);
        const QString message = error.localizedDescription() + QLatin1Char(' ') + error.localizedRecoverySuggestion();
        EXPECT_TRUE(message.contains(QLatin1String(c.fragment))) << message.toStdString();
        EXPECT_TRUE(controller->documents().isEmpty());
    }
}

TEST_F(MyDocumentTest, TextThatDoesNotFitItsEncodingOffersUTF8AndLeavesTheFileAlone)
{
    const QString file = copyFixture("ascii.txt");
    const QByteArray original = fileBytes(file);
    controller->setSelectedEncodingForURL(QUrl::fromLocalFile(file), ASCII); // the user's pick
    MyDocument* doc = open(file);
    ASSERT_TRUE(doc);
    ASSERT_EQ(doc->documentEncoding(), ASCII);
    doc->replaceCharactersInRange(kit::Range(4, 4), QStringLiteral("café"));
    ASSERT_TRUE(alertAnswered(doc));
    // The edit itself is warned about; keep it for now.
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts[0].startsWith("The document \"ascii.txt\" can no longer be saved using its original encoding:"));
    doc->kit::Document::updateChangeCount(kit::ChangeType::Done);
    // The alert's "Use UTF-8" took effect; go back to ASCII to see the save refuse.
    doc->setDocumentEncoding(ASCII);

    kit::Error error;
    EXPECT_FALSE(doc->saveToURL(doc->kit::Document::fileURL(), doc->fileType(), kit::SaveOperation::Save, &error));
    EXPECT_EQ(error.domain(), KELErrorDomain);
    EXPECT_EQ(error.code(), KELErrorCannotSaveInEncoding);
    EXPECT_EQ(error.localizedRecoveryOptions(), (QStringList{"Use UTF-8", "Cancel"}));
    EXPECT_TRUE(error.localizedDescription().startsWith("The document \"ascii.txt\" cannot be saved with encoding"));
    EXPECT_EQ(fileBytes(file), original);
    EXPECT_TRUE(doc->isDocumentEdited());

    // "Cancel" changes nothing.
    EXPECT_FALSE(error.attemptRecovery(1));
    EXPECT_EQ(doc->documentEncoding(), ASCII);

    // "Use UTF-8" through the user's Save: recovered and saved in UTF-8.
    alerts.clear();
    answers = {kit::Alert::FirstButtonReturn};
    bool saved = false;
    doc->saveDocumentWithDelegate([&](kit::Document*, bool ok) { saved = ok; });
    EXPECT_TRUE(saved);
    EXPECT_EQ(alerts.size(), 1);
    EXPECT_EQ(doc->documentEncoding(), UTF8);
    EXPECT_EQ(QString::fromUtf8(fileBytes(file)), doc->currentString());
    EXPECT_FALSE(doc->isDocumentEdited());
    EXPECT_EQ(storedEncoding(file), UTF8);
    processEvents(); // the autosave after the recovery finds nothing left to do
    EXPECT_EQ(QString::fromUtf8(fileBytes(file)), doc->currentString());
}

TEST_F(MyDocumentTest, RecoveryByUTF8KeepsTheDocumentEditedAndAutosavesTheSideFileOnly)
{
    const QString file = copyFixture("ascii.txt");
    const QByteArray original = fileBytes(file);
    controller->setSelectedEncodingForURL(QUrl::fromLocalFile(file), ASCII); // the user's pick
    MyDocument* doc = open(file);
    ASSERT_TRUE(doc);
    answers = {kit::Alert::SecondButtonReturn}; // the edit warning: keep the edit? no: undo it
    doc->replaceCharactersInRange(kit::Range(0, 0), QStringLiteral("€ "));
    ASSERT_TRUE(alertAnswered(doc));
    EXPECT_FALSE(doc->currentString().contains(QStringLiteral("€"))) << "Undo Changes took the edit back";

    doc->replaceCharactersInRange(kit::Range(0, 0), QStringLiteral("€ "));
    ASSERT_TRUE(alertAnswered(doc));
    doc->setDocumentEncoding(ASCII);
    kit::Error error;
    ASSERT_FALSE(doc->saveToURL(doc->kit::Document::fileURL(), doc->fileType(), kit::SaveOperation::Save, &error));
    ASSERT_TRUE(error.attemptRecovery(0));
    EXPECT_EQ(doc->documentEncoding(), UTF8);
    EXPECT_TRUE(doc->hasUnsavedEncodingChange());
    processEvents();
    EXPECT_TRUE(doc->isDocumentEdited());
    EXPECT_EQ(fileBytes(file), original);
    const QString side = doc->autosavedContentsFileURL().toLocalFile();
    ASSERT_FALSE(side.isEmpty());
    EXPECT_EQ(QString::fromUtf8(kit::FileRecovery::splitSideFile(fileBytes(side)).text), doc->currentString());
}

TEST_F(MyDocumentTest, UntitledDocumentsAskWhenTheirTextDoesNotFit)
{
    struct Case {
        int answer;
        bool saved;
    } cases[] = {{kit::Alert::FirstButtonReturn, true}, {kit::Alert::SecondButtonReturn, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        kit::Error error;
        auto* doc = qobject_cast<MyDocument*>(controller->openUntitledDocumentAndDisplay(false, &error));
        ASSERT_TRUE(doc);
        doc->setInitialString(QStringLiteral("naïve"));
        doc->setDocumentEncoding(ASCII);
        const QString file = path(QStringLiteral("untitled%1.txt").arg(c.answer));
        kit::Document::setSavePanelResponderForTesting([&](kit::Document&, kit::SaveOperation) { return QUrl::fromLocalFile(file); });
        alerts.clear();
        answers = {c.answer};
        bool saved = !c.saved;
        doc->saveDocumentWithDelegate([&](kit::Document*, bool ok) { saved = ok; });
        EXPECT_EQ(saved, c.saved);
        ASSERT_EQ(alerts.size(), 1);
        // Named as it is being saved: the file the Save As writes.
        EXPECT_TRUE(alerts[0].startsWith(QStringLiteral("Cannot Save|The document \"untitled%1.txt\" contains characters").arg(c.answer)))
            << alerts[0].toStdString();
        if (c.saved) {
            EXPECT_EQ(fileBytes(file), QStringLiteral("naïve").toUtf8());
            EXPECT_EQ(doc->documentEncoding(), UTF8);
        } else {
            EXPECT_FALSE(QFileInfo::exists(file));
            EXPECT_TRUE(doc->isDocumentEdited());
        }
        closeAll();
    }
}

TEST_F(MyDocumentTest, TheSavePanelProposesANameAndTheSavingEncoding)
{
    kit::Error error;
    auto* doc = qobject_cast<MyDocument*>(controller->openUntitledDocumentAndDisplay(false, &error));
    ASSERT_TRUE(doc);
    doc->setInitialString(QStringLiteral("plain text"));
    QFileDialog panel;
    panel.setOption(QFileDialog::DontUseNativeDialog, true);
    panel.setAcceptMode(QFileDialog::AcceptSave);
    panel.setDirectory(dir.path());
    ASSERT_TRUE(doc->prepareSavePanel(panel));
    ASSERT_FALSE(panel.selectedFiles().isEmpty());
    EXPECT_EQ(QFileInfo(panel.selectedFiles().constFirst()).fileName(), "Untitled.html");
    // ASCII text is UTF-8 byte for byte: UTF-8 is proposed, so later typing needs no other.
    EXPECT_EQ(doc->encodingForSaving(), UTF8) << "the suggestion for ASCII text";
    bool found = false;
    for (auto* popUp : panel.findChildren<KELEncodingPopUpButtonCell*>()) {
        const int index = popUp->findData(QVariant::fromValue<quint64>(ASCII), KELEncodingPopUpButtonCell::EncodingRole);
        if (index >= 0) {
            popUp->setCurrentIndex(index);
            found = true;
        }
    }
    ASSERT_TRUE(found) << "an encoding pop-up in the panel";
    EXPECT_EQ(doc->encodingForSaving(), ASCII) << "the user's pick";
}

TEST_F(MyDocumentTest, SuggestedEncoding)
{
    struct Case {
        kit::StringEncoding saveDefault;
        const char* text;
        kit::StringEncoding expected;
    } cases[] = {
        {None, "plain", UTF8},
        {None, "é", UTF8},
        {ASCII, "plain", ASCII},
        {UTF16, "plain", UTF16},
        {ASCII, "é", UTF8},
        {Latin1, "é", Latin1},
        {Latin1, "€", UTF8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.saveDefault == None)
            kit::UserDefaults::standard().removeValue(KELDefaultEncodingForSave);
        else
            kit::UserDefaults::standard().setValue(KELDefaultEncodingForSave, qlonglong(c.saveDefault));
        MyDocument doc;
        doc.setInitialString(QString::fromUtf8(c.text));
        EXPECT_EQ(doc.suggestedDocumentEncoding(), c.expected);
    }
}

TEST_F(MyDocumentTest, SaveAsOntoAnotherOpenDocumentNeverDropsItsEditsSilently)
{
    struct Case {
        bool otherEdited;
        int answer;
        bool saved;
        bool otherClosed;
    } cases[] = {
        {false, kit::Alert::FirstButtonReturn, true, true}, // unedited: closed without a question
        {true, kit::Alert::SecondButtonReturn, false, false},
        {true, kit::Alert::FirstButtonReturn, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.otherEdited);
        ASSERT_TRUE(writeBytes(path("a.html"), "A"));
        ASSERT_TRUE(writeBytes(path("b.html"), "B"));
        MyDocument* a = open(path("a.html"));
        QPointer<MyDocument> b = open(path("b.html"));
        ASSERT_TRUE(a && b);
        if (c.otherEdited) {
            b->replaceCharactersInRange(kit::Range(1, 0), QStringLiteral(" edited"));
            b->kit::Document::updateChangeCount(kit::ChangeType::Done);
        }
        alerts.clear();
        answers = {c.answer};
        kit::Error error;
        EXPECT_EQ(a->saveToURL(QUrl::fromLocalFile(path("b.html")), a->fileType(), kit::SaveOperation::SaveAs, &error), c.saved);
        EXPECT_EQ(alerts.size(), c.otherEdited ? 1 : 0);
        EXPECT_EQ(fileBytes(path("b.html")), c.saved ? "A" : "B");
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(b.isNull() || b->documentClosed(), c.otherClosed);
        processEvents();
        closeAll();
    }
}

TEST_F(MyDocumentTest, OutsideChangesAreNoticedOnActivation)
{
    struct Case {
        bool edited;
        int answer;
        const char* expectedText;
        int expectedAlerts;
    } cases[] = {
        {false, 0, "changed outside", 0},
        {true, kit::Alert::FirstButtonReturn, "mine", 1},  // Keep Current Version
        {true, kit::Alert::SecondButtonReturn, "changed outside", 1}, // Revert
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edited);
        const QString file = path("page.html");
        ASSERT_TRUE(writeBytes(file, "original"));
        MyDocument* doc = open(file);
        ASSERT_TRUE(doc);
        if (c.edited) {
            doc->setInitialString(QStringLiteral("mine"));
            doc->kit::Document::updateChangeCount(kit::ChangeType::Done);
        }
        ASSERT_TRUE(writeBytes(file, "changed outside"));
        touchLater(file, 5);
        alerts.clear();
        answers = {c.answer};
        kit::NotificationCenter::defaultCenter().post(KELDocumentDidBecomeActiveNotification, doc);
        processEvents();
        // The file is read again on a worker.
        EXPECT_TRUE(QTest::qWaitFor([&] { return doc->currentString() == QString::fromLatin1(c.expectedText); }, 30000))
            << doc->currentString().toStdString();
        EXPECT_EQ(doc->isDocumentEdited(), c.edited && c.answer == kit::Alert::FirstButtonReturn);
        EXPECT_EQ(alerts.size(), c.expectedAlerts);
        if (c.expectedAlerts) {
            EXPECT_TRUE(alerts[0].startsWith("Warning|The file for the document at " + file + " has been modified by another application."));
        }
        // Noticed once only.
        alerts.clear();
        kit::NotificationCenter::defaultCenter().post(KELDocumentDidBecomeActiveNotification, doc);
        processEvents();
        EXPECT_TRUE(alerts.isEmpty());
        closeAll();
    }
}

// Saved in an encoding other than the one the page declares, a page is misread by
// every browser: the user is told, and updates the declaration, keeps it, or cancels.
TEST_F(MyDocumentTest, SavingInAnEncodingThePageDoesNotDeclareSaysSo)
{
    struct Case {
        const char* what;
        QByteArray page;                // UTF-8 on disk
        kit::StringEncoding saveIn;
        int answer;                     // to the question, when asked
        bool asked;
        QByteArray written;             // the file after the Save As (empty: none written)
        const char* textAfter;          // the document's text after the save
    };
    const QByteArray latin1Page = "<meta charset=\"iso-8859-1\">\n<p>caf\xE9</p>\n";
    const Case cases[] = {
        {"updated", "<meta charset=\"utf-8\">\n<p>caf\xC3\xA9</p>\n", kit::ISOLatin1StringEncoding,
         kit::Alert::FirstButtonReturn, true, latin1Page, "<meta charset=\"iso-8859-1\">\n<p>caf\u00e9</p>\n"},
        {"kept", "<meta charset=\"utf-8\">\n<p>caf\xC3\xA9</p>\n", kit::ISOLatin1StringEncoding,
         kit::Alert::SecondButtonReturn, true, "<meta charset=\"utf-8\">\n<p>caf\xE9</p>\n",
         "<meta charset=\"utf-8\">\n<p>caf\u00e9</p>\n"},
        {"cancelled", "<meta charset=\"utf-8\">\n<p>caf\xC3\xA9</p>\n", kit::ISOLatin1StringEncoding,
         kit::Alert::ThirdButtonReturn, true, QByteArray(), "<meta charset=\"utf-8\">\n<p>caf\u00e9</p>\n"},
        {"http-equiv updated",
         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">\n<p>caf\xC3\xA9</p>\n",
         kit::WindowsCP1252StringEncoding, kit::Alert::FirstButtonReturn, true,
         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\">\n<p>caf\xE9</p>\n",
         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\">\n<p>caf\u00e9</p>\n"},
        {"plain ASCII reads the same either way", "<meta charset=\"utf-8\">\n<p>cafe</p>\n", kit::ISOLatin1StringEncoding,
         kit::Alert::FirstButtonReturn, false, "<meta charset=\"utf-8\">\n<p>cafe</p>\n", "<meta charset=\"utf-8\">\n<p>cafe</p>\n"},
        {"saved in the declared encoding", "<meta charset=\"utf-8\">\n<p>caf\xC3\xA9</p>\n", kit::UTF8StringEncoding,
         kit::Alert::FirstButtonReturn, false, "<meta charset=\"utf-8\">\n<p>caf\xC3\xA9</p>\n",
         "<meta charset=\"utf-8\">\n<p>caf\u00e9</p>\n"},
        {"no declaration", "<p>caf\xC3\xA9</p>\n", kit::ISOLatin1StringEncoding, kit::Alert::FirstButtonReturn, false,
         "<p>caf\xE9</p>\n", "<p>caf\u00e9</p>\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString source = path("source.html");
        const QString target = path("saved.html");
        QFile::remove(target);
        ASSERT_TRUE(writeBytes(source, c.page));
        MyDocument* doc = open(source);
        ASSERT_TRUE(doc);
        alerts.clear();
        answers = {c.answer};
        doc->setEncodingForSaving(c.saveIn);
        kit::Error error;
        const bool saved = doc->saveToURL(QUrl::fromLocalFile(target), doc->fileType(), kit::SaveOperation::SaveAs, &error);
        EXPECT_EQ(saved, !c.written.isEmpty());
        ASSERT_EQ(alerts.size(), c.asked ? 1 : 0) << alerts.join(QLatin1Char('\n')).toStdString();
        if (c.asked) {
            // Named as it is being saved.
            EXPECT_TRUE(alerts[0].startsWith(QStringLiteral("The document “saved.html” declares the encoding")))
                << alerts[0].toStdString();
        }
        EXPECT_EQ(QFile::exists(target), !c.written.isEmpty());
        if (!c.written.isEmpty()) {
            EXPECT_EQ(fileBytes(target), c.written);
        }
        EXPECT_EQ(doc->currentString(), QString::fromUtf8(c.textAfter));
        // The page's declaration and its file agree from now on, or the user kept them
        // apart once: the next save does not ask again.
        if (saved) {
            QCoreApplication::processEvents();
            alerts.clear();
            doc->replaceCharactersInRange(kit::Range(doc->currentString().size(), 0), QStringLiteral("\n"));
            doc->kit::Document::updateChangeCount(kit::ChangeType::Done);
            EXPECT_TRUE(doc->saveToURL(QUrl::fromLocalFile(target), doc->fileType(), kit::SaveOperation::Save, &error));
            EXPECT_TRUE(alerts.isEmpty()) << alerts.join(QLatin1Char('\n')).toStdString();
        }
        closeAll();
    }

    // A text the chosen encoding cannot hold: the warning names the file being written.
    ASSERT_TRUE(writeBytes(path("source.html"), "<p>caf\xC3\xA9</p>\n"));
    MyDocument* doc = open(path("source.html"));
    ASSERT_TRUE(doc);
    doc->setEncodingForSaving(kit::ASCIIStringEncoding);
    kit::Error error;
    EXPECT_FALSE(doc->saveToURL(QUrl::fromLocalFile(path("named.html")), doc->fileType(), kit::SaveOperation::SaveAs, &error));
    EXPECT_EQ(error.localizedDescription().toStdString(), "The document \"named.html\" cannot be saved with encoding Plain Text (ASCII).");
    EXPECT_FALSE(QFile::exists(path("named.html")));
    closeAll();
}

// The text arrives from the worker after the user typed: what was typed is not
// thrown away unasked.
TEST_F(MyDocumentTest, EditsTypedWhileAChangedFileIsReadAreKeptOrRevertedAsAsked)
{
    for (const int answer : {kit::Alert::FirstButtonReturn, kit::Alert::SecondButtonReturn}) {
        SCOPED_TRACE(answer);
        const QString file = path("typed.html");
        ASSERT_TRUE(writeBytes(file, "original"));
        MyDocument* doc = open(file);
        ASSERT_TRUE(doc);
        ASSERT_TRUE(writeBytes(file, "changed outside"));
        alerts.clear();
        answers = {answer};
        bool finished = false;
        bool reverted = false;
        doc->revertToSavedInBackground([&](bool done) {
            finished = true;
            reverted = done;
        });
        // Typed before the worker's text is taken in.
        doc->replaceCharactersInRange(kit::Range(0, 0), QStringLiteral("typed "));
        doc->kit::Document::updateChangeCount(kit::ChangeType::Done);
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 30000));
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_TRUE(alerts[0].startsWith("Warning|")) << alerts[0].toStdString();
        EXPECT_EQ(reverted, answer == kit::Alert::SecondButtonReturn);
        EXPECT_EQ(doc->currentString(), reverted ? QStringLiteral("changed outside") : QStringLiteral("typed original"));
        EXPECT_EQ(doc->isDocumentEdited(), !reverted);
        closeAll();
    }
}

TEST_F(MyDocumentTest, AFileRemovedWhileOpenLosesNothing)
{
    const QString file = path("gone.html");
    ASSERT_TRUE(writeBytes(file, "saved"));
    MyDocument* doc = open(file);
    ASSERT_TRUE(doc);
    doc->replaceCharactersInRange(kit::Range(5, 0), QStringLiteral(" and edited"));
    processEvents();
    ASSERT_TRUE(doc->isDocumentEdited());
    QFile::remove(file);

    // Activation says the file is gone (once); Revert says why it cannot.
    kit::NotificationCenter::defaultCenter().post(KELDocumentDidBecomeActiveNotification, doc);
    processEvents();
    kit::NotificationCenter::defaultCenter().post(KELDocumentDidBecomeActiveNotification, doc);
    processEvents();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts[0].startsWith(QStringLiteral("The file of the document “gone.html” has been moved or deleted.")));
    EXPECT_FALSE(doc->revertToSaved());
    ASSERT_EQ(alerts.size(), 2);
    EXPECT_TRUE(alerts[1].contains("does not exist"));
    EXPECT_EQ(doc->currentString(), "saved and edited");
    EXPECT_TRUE(doc->isDocumentEdited());
    EXPECT_TRUE(doc->undoManager()->canUndo());

    // Saving puts the file back.
    bool saved = false;
    doc->saveDocumentWithDelegate([&](kit::Document*, bool ok) { saved = ok; });
    EXPECT_TRUE(saved);
    EXPECT_EQ(fileBytes(file), "saved and edited");
}

TEST_F(MyDocumentTest, AnUneditedDocumentWhoseFileVanishedAsksBeforeClosing)
{
    const QString file = path("vanish.html");
    ASSERT_TRUE(writeBytes(file, "only copy"));
    MyDocument* doc = open(file);
    ASSERT_TRUE(doc);
    QFile::remove(file);
    kit::NotificationCenter::defaultCenter().post(KELDocumentDidBecomeActiveNotification, doc);
    processEvents();
    EXPECT_TRUE(doc->isDocumentEdited());
    answers = {kit::Document::SaveChangesSave};
    bool mayClose = false;
    doc->canCloseDocument([&](bool ok) { mayClose = ok; });
    EXPECT_TRUE(mayClose);
    EXPECT_EQ(fileBytes(file), "only copy");
}

TEST_F(MyDocumentTest, AFailedWriteLeavesTheFileAsItWas)
{
    QDir().mkpath(path("ro"));
    const QString file = path("ro/page.html");
    ASSERT_TRUE(writeBytes(file, "on disk"));
    MyDocument* doc = open(file);
    ASSERT_TRUE(doc);
    doc->setInitialString(QStringLiteral("replacement"));
    doc->kit::Document::updateChangeCount(kit::ChangeType::Done);
    {
        testsupport::UnwritableFolder guard(path("ro"));
        if (!guard.effective())
            KELP_REQUIRE_OR_SKIP("immutable", "cannot make a folder refuse writes here");
        // A writable file in such a folder is saved in place: this one refuses writes too.
        ASSERT_EQ(QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), file}), 0);
        const auto unlock = qScopeGuard([&file] { QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), file}); });
        bool saved = true;
        AccessibleEventLog log;
        doc->saveDocumentWithDelegate([&](kit::Document*, bool ok) { saved = ok; });
        EXPECT_FALSE(saved);
        EXPECT_TRUE(log.announcements().isEmpty());
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_TRUE(alerts[0].contains(QStringLiteral("couldn’t be saved"))) << alerts[0].toStdString();
    }
    EXPECT_EQ(fileBytes(file), "on disk");
    EXPECT_TRUE(doc->isDocumentEdited());
    EXPECT_EQ(doc->currentString(), "replacement");
}

namespace {

// A page long enough that its Save writes on a worker, with `mark` in every line.
QString longPage(const QString& mark)
{
    QString page = QStringLiteral("<!DOCTYPE html>\n<html><body>\n");
    for (int line = 0; line < 6000; ++line)
        page += QStringLiteral("<p>%1 paragraph %2 of the page</p>\n").arg(mark).arg(line);
    return page + QStringLiteral("</body></html>\n");
}

// What a Save told its caller.
struct SaveOutcome {
    bool ended = false;
    bool saved = false;
};

// Waits until the save on a worker asked for last took the text it writes (a turn or
// so after the command, once memory for its copy is ready), or ended.
class TextTaken {
public:
    TextTaken()
    {
        MyDocument::setSaveWorkerPauseForTesting([this](MyDocument::SaveWorkerPoint point) {
            if (point == MyDocument::SaveWorkerPoint::Started)
                ++m_taken;
        });
    }
    ~TextTaken() { MyDocument::setSaveWorkerPauseForTesting({}); }
    bool wait(const SaveOutcome& outcome)
    {
        const int before = m_waited;
        m_waited = before + 1;
        return QTest::qWaitFor([&] { return m_taken > before || outcome.ended; }, 20000);
    }

private:
    int m_taken = 0;
    int m_waited = 0;
};

std::shared_ptr<SaveOutcome> startSave(MyDocument* doc)
{
    auto outcome = std::make_shared<SaveOutcome>();
    doc->saveDocumentWithDelegate([outcome](kit::Document*, bool ok) {
        outcome->ended = true;
        outcome->saved = ok;
    });
    return outcome;
}

// Writes into the process's files stop at `bytes` (EFBIG: a disk that fills up)
// while it lives.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_before);
        const struct rlimit limit{bytes, m_before.rlim_max};
        m_effective = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_before);
        std::signal(SIGXFSZ, m_signal);
    }
    bool effective() const { return m_effective; }

private:
    struct rlimit m_before{};
    void (*m_signal)(int) = nullptr;
    bool m_effective = false;
};

} // namespace

// What a page read again after another program changed it did to the text: the stretches
// the storage replaced (their lengths before), and whether `done` came once the text was in.
struct ReloadWatch {
    qsizetype replaced = 0;
    qsizetype inserted = 0;
    bool ended = false;
    bool reverted = false;
    QString textAtEnd;
};

// The length of what differs between two texts, leaving out what they share at their
// start and at their end.
std::pair<qsizetype, qsizetype> differingStretch(const QString& a, const QString& b)
{
    const auto [start, end] = unchangedEnds(a, b);
    return {a.size() - start - end, b.size() - start - end};
}

// An unedited page whose file another program rewrote is read again in every encoding a
// page is read in: its text is exactly the file's, the encoding stays the one detected,
// it is unedited with nothing to undo and the caret at its start. Only what changed is
// replaced (what follows an edit costs by its length: a comment added to the end of a
// 19 MB page must not recolour, re-measure and re-outline the whole page), and a change
// too long for one step goes in by steps with the page whole at the end.
TEST_F(MyDocumentTest, APageChangedOnDiskIsReadAgainByWhatChanged)
{
    const QString start = QStringLiteral("<html><body>\n<p>") + French + QStringLiteral("</p>\n<p>😀 smile</p>\n</body></html>\n");
    struct Change {
        const char* name;
        QString text;
    };
    const Change changes[] = {
        {"added at the end", start + QStringLiteral("<!-- changed -->\n")},
        {"changed in the middle", QString(start).replace(QStringLiteral("café"), QStringLiteral("thé"))},
        {"removed at the start", start.mid(6)},
        {"one half of a surrogate pair changed", QString(start).replace(QStringLiteral("😀"), QStringLiteral("😁"))},
        {"all of it changed", QStringLiteral("<p>autre chose, déjà</p>\n")},
        {"emptied", QString()},
    };
    struct Encoding {
        const char* name;
        kit::StringEncoding encoding;
        kit::StringEncoding chosen; // the file's recorded encoding (None: detected)
    };
    const Encoding encodings[] = {
        {"UTF-8, detected", UTF8, None},
        {"UTF-16 with its mark, detected", UTF16, None},
        {"Windows Latin 1, detected", CP1252, None},
        {"ISO Latin 1, chosen for the file", Latin1, Latin1},
    };
    for (const Encoding& e : encodings)
    for (const Change& c : changes) {
        const bool fits = kit::canEncodeString(start, e.encoding) && kit::canEncodeString(c.text, e.encoding);
        const QString before = fits ? start : QString(start).remove(QStringLiteral("😀"));
        const QString after = fits ? c.text : QString(c.text).remove(QStringLiteral("😀")).remove(QStringLiteral("😁"));
        if (after == before)
            continue;
        SCOPED_TRACE(QStringLiteral("%1, %2").arg(QLatin1String(e.name), QLatin1String(c.name)).toStdString());
        const QString file = path(QStringLiteral("page%1.html").arg(&e - encodings));
        if (e.chosen != None) {
            KELFilePrefs& record = KELFilePrefsManager::sharedFilePrefsManager().filePrefsForFile(file);
            record.setEncoding(e.chosen);
            KELFilePrefsManager::sharedFilePrefsManager().saveFilePrefs(record);
        }
        ASSERT_TRUE(writeBytes(file, *kit::encodeString(before, e.encoding)));
        MyDocument* doc = open(file);
        ASSERT_TRUE(doc && doc->textView());
        ASSERT_EQ(doc->currentString(), before);
        const kit::StringEncoding detected = doc->documentEncoding();
        doc->textView()->setSelectedRange(kit::Range(before.size() / 2, 3));

        ReloadWatch watch;
        QObject::connect(doc->textStorage(), &kit::TextStorage::charactersReplaced, doc,
                         [&watch](kit::Range range, qsizetype change) {
                             watch.replaced += range.length;
                             watch.inserted += range.length + change;
                         });
        ASSERT_TRUE(writeBytes(file, *kit::encodeString(after, e.encoding)));
        touchLater(file, 5);
        alerts.clear();
        kit::NotificationCenter::defaultCenter().post(KELDocumentDidBecomeActiveNotification, doc);
        ASSERT_TRUE(QTest::qWaitFor([&] { return doc->currentString() == after && !doc->isChangeUnderWay(); }, 30000))
            << doc->currentString().toStdString();
        EXPECT_TRUE(alerts.isEmpty()) << alerts.join('\n').toStdString();
        EXPECT_EQ(doc->documentEncoding(), detected);
        EXPECT_FALSE(doc->isDocumentEdited());
        EXPECT_FALSE(doc->undoManager()->canUndo());
        EXPECT_EQ(doc->textView()->selectedRange(), kit::Range(0, 0));
        // A pair is replaced whole: a character more on each side at most.
        const auto [removed, added] = differingStretch(before, after);
        EXPECT_LE(watch.replaced, removed + 2);
        EXPECT_LE(watch.inserted, added + 2);
        closeAll();
        KELFilePrefsManager::resetSharedForTesting();
    }

    // Longer than a step of the window: read anew whole, in one edit.
    const QString file = path(QStringLiteral("long.html"));
    const QString longBefore = QStringLiteral("<p>") + QString(kit::TextStorage::StepSpan + 1000, QLatin1Char('a')) + QStringLiteral("</p>\n");
    const QString longAfter = QStringLiteral("<p>") + QString(kit::TextStorage::StepSpan + 5000, QLatin1Char('b')) + QStringLiteral("</p>\n");
    ASSERT_TRUE(writeBytes(file, longBefore.toUtf8()));
    MyDocument* doc = open(file);
    ASSERT_TRUE(doc && doc->textView());
    ASSERT_TRUE(writeBytes(file, longAfter.toUtf8()));
    ReloadWatch watch;
    int edits = 0;
    QObject::connect(doc->textStorage(), &kit::TextStorage::charactersReplaced, doc, [&edits] { ++edits; });
    doc->revertToSavedInBackground([&watch, doc](bool reverted) {
        watch.ended = true;
        watch.reverted = reverted;
        watch.textAtEnd = doc->currentString();
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return watch.ended; }, 30000));
    EXPECT_TRUE(watch.reverted);
    EXPECT_EQ(watch.textAtEnd, longAfter);
    EXPECT_EQ(edits, 1);
    EXPECT_FALSE(doc->isDocumentEdited());
    closeAll();
}

// A page changed on disk is read again by the worker that reads it: the window does not
// read it as well for its fingerprint (a large page would hold it), and the fingerprint
// it keeps is that of the bytes read. A change that kept the date and size is told by
// the bytes alone: those are read once more.
TEST_F(MyDocumentTest, APageChangedOnDiskIsReadOnceWhenReadAgain)
{
    const QByteArray start = "<html><body>\n<p>first version</p>\n</body></html>\n";
    const struct {
        const char* name;
        QByteArray after;
        bool sameDate;
        int openings;
    } cases[] = {
        {"a comment added, later date", start + "<!-- changed -->\n", false, 1},
        {"a word changed, same date and size", QByteArray(start).replace("first", "other"), true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QStringLiteral("page.html"));
        ASSERT_TRUE(writeBytes(file, start));
        MyDocument* doc = open(file, nullptr, Way::OnAWorker);
        ASSERT_TRUE(doc && doc->textView());
        struct stat before;
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &before), 0);
        // Another program puts its version in the file's place.
        ASSERT_TRUE(writeBytes(path(QStringLiteral("theirs.tmp")), c.after));
        ASSERT_EQ(::rename(QFile::encodeName(path(QStringLiteral("theirs.tmp"))).constData(), QFile::encodeName(file).constData()), 0);
        if (c.sameDate) {
            const struct timespec times[2] = {before.st_atim, before.st_mtim};
            ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0), 0);
        } else {
            touchLater(file, 5);
        }
        // Each opening of the file from here on (with its closing, so that two openings
        // in a row are not told as one).
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        const auto closeWatch = qScopeGuard([watch] { ::close(watch); });
        ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(file).constData(), IN_OPEN | IN_CLOSE), 0);
        int opened = 0;
        const auto countOpenings = [&] {
            alignas(inotify_event) char events[4096];
            for (ssize_t got; (got = ::read(watch, events, sizeof events)) > 0;)
                for (ssize_t at = 0; at < got; at += ssize_t(sizeof(inotify_event)) + reinterpret_cast<inotify_event*>(events + at)->len)
                    opened += (reinterpret_cast<inotify_event*>(events + at)->mask & IN_OPEN) ? 1 : 0;
        };
        alerts.clear();
        kit::NotificationCenter::defaultCenter().post(KELDocumentDidBecomeActiveNotification, doc);
        ASSERT_TRUE(QTest::qWaitFor([&] { return doc->currentString() == QString::fromUtf8(c.after) && !doc->isChangeUnderWay(); }, 30000))
            << doc->currentString().toStdString();
        processEvents();
        countOpenings();
        EXPECT_EQ(opened, c.openings);
        EXPECT_EQ(doc->fileVersionSeen().hash, kit::contentHash(c.after));
        EXPECT_FALSE(doc->isDocumentEdited());
        EXPECT_TRUE(alerts.isEmpty()) << alerts.join('\n').toStdString();
        closeAll();
    }
}

// The file changes again while it is being read again, or the window closes meanwhile:
// the latest text on disk wins, an older one never comes back over a newer one, and a
// read whose window has gone does nothing.
TEST_F(MyDocumentTest, APageChangedAgainWhileReadAgainEndsWithTheLatestText)
{
    const QString file = path(QStringLiteral("page.html"));
    // How many turns of the event loop the second change waits after the first read began.
    for (int turns : {0, 1, 2, 3, 5, 8, 13}) {
        SCOPED_TRACE(turns);
        ASSERT_TRUE(writeBytes(file, "<p>first</p>\n"));
        MyDocument* doc = open(file);
        ASSERT_TRUE(doc);
        QStringList seen;
        QObject::connect(doc->textStorage(), &kit::TextStorage::didProcessEditing, doc, [&seen, doc] {
            if (doc->textStorage()->editedMask() & kit::TextStorageEditedCharacters)
                seen << doc->currentString();
        });
        int ended = 0;
        bool firstReverted = true;
        bool secondReverted = false;
        ASSERT_TRUE(writeBytes(file, "<p>second</p>\n"));
        doc->revertToSavedInBackground([&](bool reverted) {
            ++ended;
            firstReverted = reverted;
        });
        for (int k = 0; k < turns; ++k)
            QCoreApplication::processEvents();
        ASSERT_TRUE(writeBytes(file, "<p>third, the latest</p>\n"));
        doc->revertToSavedInBackground([&](bool reverted) {
            ++ended;
            secondReverted = reverted;
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return ended == 2; }, 30000));
        EXPECT_TRUE(secondReverted);
        EXPECT_EQ(doc->currentString(), QStringLiteral("<p>third, the latest</p>\n"));
        const qsizetype latest = seen.indexOf(QStringLiteral("<p>third, the latest</p>\n"));
        ASSERT_GE(latest, 0);
        EXPECT_EQ(seen.size(), latest + 1) << seen.join('|').toStdString();
        if (firstReverted) {
            EXPECT_EQ(seen.first(), QStringLiteral("<p>second</p>\n"));
        }
        EXPECT_FALSE(doc->isDocumentEdited());
        EXPECT_TRUE(alerts.isEmpty());
        closeAll();

        // Closed while the file is read: nothing is put into the closed document.
        ASSERT_TRUE(writeBytes(file, "<p>before closing</p>\n"));
        doc = open(file);
        ASSERT_TRUE(doc);
        ASSERT_TRUE(writeBytes(file, "<p>after closing</p>\n"));
        bool closedEnded = false;
        bool closedReverted = true;
        doc->revertToSavedInBackground([&](bool reverted) {
            closedEnded = true;
            closedReverted = reverted;
        });
        for (int k = 0; k < turns; ++k)
            QCoreApplication::processEvents();
        const QString textAtClose = doc->currentString();
        closeAll();
        ASSERT_TRUE(QTest::qWaitFor([&] { return closedEnded; }, 30000));
        EXPECT_EQ(closedReverted, textAtClose == QStringLiteral("<p>after closing</p>\n"));
        EXPECT_TRUE(alerts.isEmpty());
    }
}

// A Save of the page is under way on a worker when the page is read again: what the read
// found on disk may be older than what the Save writes. The document ends with the text
// the file holds, unedited, and asks nothing.
TEST_F(MyDocumentTest, APageReadAgainWhileItIsSavedEndsWithWhatTheFileHolds)
{
    const qsizetype before = MyDocument::setBackgroundSaveLengthForTesting(1);
    const auto restore = qScopeGuard([before] { MyDocument::setBackgroundSaveLengthForTesting(before); });
    const QString file = path(QStringLiteral("page.html"));
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(writeBytes(file, longPage(QStringLiteral("on disk")).toUtf8()));
        MyDocument* doc = open(file);
        ASSERT_TRUE(doc);
        const QString mine = longPage(QStringLiteral("saved %1").arg(round));
        doc->setInitialString(mine);
        doc->kit::Document::updateChangeCount(kit::ChangeType::Done);
        alerts.clear();
        std::shared_ptr<SaveOutcome> outcome = startSave(doc);
        bool ended = false;
        doc->revertToSavedInBackground([&](bool) { ended = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return ended && outcome->ended; }, 30000));
        // (A read found changed after the save starts over; let it end.)
        ASSERT_TRUE(QTest::qWaitFor([&] { return !doc->isChangeUnderWay(); }, 30000));
        EXPECT_TRUE(outcome->saved);
        EXPECT_EQ(QString::fromUtf8(fileBytes(file)), mine);
        EXPECT_EQ(doc->currentString(), mine);
        EXPECT_FALSE(doc->isDocumentEdited());
        EXPECT_TRUE(alerts.isEmpty()) << alerts.join('\n').toStdString();
        closeAll();
    }
}

// A Save of a long page writes on a worker; when the write fails halfway (the disk
// fills up) or cannot start (a folder that refuses writes), the failure is told, never
// a success, the old file is whole and nothing is left beside it, and the edits stay.
TEST_F(MyDocumentTest, AFailedWriteOnAWorkerIsToldAndLeavesTheFileAsItWas)
{
    const qsizetype before = MyDocument::setBackgroundSaveLengthForTesting(1);
    const auto restore = qScopeGuard([before] { MyDocument::setBackgroundSaveLengthForTesting(before); });
    enum class Fault { DiskFillsUp, FolderRefusesWrites };
    for (const Fault fault : {Fault::DiskFillsUp, Fault::FolderRefusesWrites}) {
        SCOPED_TRACE(fault == Fault::DiskFillsUp ? "the disk fills up" : "the folder refuses writes");
        const QString folder = path(fault == Fault::DiskFillsUp ? QStringLiteral("full") : QStringLiteral("ro"));
        QDir().mkpath(folder);
        const QString file = folder + QStringLiteral("/page.html");
        const QByteArray old = longPage(QStringLiteral("old")).toUtf8();
        ASSERT_TRUE(writeBytes(file, old));
        MyDocument* doc = open(file);
        ASSERT_TRUE(doc);
        const QString page = longPage(QStringLiteral("new"));
        doc->setInitialString(page);
        doc->kit::Document::updateChangeCount(kit::ChangeType::Done);
        alerts.clear();
        std::shared_ptr<SaveOutcome> outcome;
        {
            std::optional<FileSizeLimit> full;
            std::optional<testsupport::UnwritableFolder> unwritable;
            std::optional<testsupport::UnwritableFolder> unwritableFile; // not written in place either
            if (fault == Fault::DiskFillsUp) {
                // The temporary gets part of the page before the write fails.
                full.emplace(rlim_t(page.size() / 2));
                ASSERT_TRUE(full->effective());
            } else {
                unwritable.emplace(folder);
                if (!unwritable->effective())
                    KELP_REQUIRE_OR_SKIP("immutable", "cannot make a folder refuse writes here");
                unwritableFile.emplace(file);
                QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner); // refused by its lock, not its mode
            }
            outcome = startSave(doc);
            EXPECT_FALSE(outcome->ended) << "the window waited for the write";
            ASSERT_TRUE(QTest::qWaitFor([&] { return outcome->ended; }, 20000));
        }
        EXPECT_FALSE(outcome->saved);
        // The write's failure is said (after the read-only question of a locked file).
        EXPECT_TRUE(std::any_of(alerts.begin(), alerts.end(),
                                [](const QString& a) { return a.contains(QStringLiteral("couldn’t be saved")); }))
            << alerts.join(QStringLiteral(" / ")).toStdString();
        EXPECT_EQ(fileBytes(file), old);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("page.html")});
        EXPECT_TRUE(doc->isDocumentEdited());
        EXPECT_EQ(doc->currentString(), page);
        closeAll();
    }
}

// Typing goes on while a long page is saved: the file holds the text of the moment the
// save took it, the document stays edited with what was typed since (and unedited once it
// is undone), and a second Save pressed meanwhile waits its turn and writes the newer text.
TEST_F(MyDocumentTest, EditsMadeWhileALongPageIsSavedStayUnsavedUntilTheNextSave)
{
    const qsizetype before = MyDocument::setBackgroundSaveLengthForTesting(1);
    const auto restore = qScopeGuard([before] { MyDocument::setBackgroundSaveLengthForTesting(before); });
    const QString file = path(QStringLiteral("page.html"));
    ASSERT_TRUE(writeBytes(file, "on disk"));
    MyDocument* doc = open(file);
    ASSERT_TRUE(doc && doc->textView());
    const QString page = longPage(QStringLiteral("saved"));
    ASSERT_TRUE(doc->textView()->replaceWithUndo(kit::Range(0, doc->currentString().size()), page, QStringLiteral("Paste")));
    ASSERT_EQ(doc->currentString(), page);
    // The edit's undo group closes at the end of the turn.
    ASSERT_TRUE(QTest::qWaitFor([doc] { return doc->isDocumentEdited(); }, 5000));

    // Undone back to the saved text: nothing is left unsaved.
    TextTaken taken;
    std::shared_ptr<SaveOutcome> first = startSave(doc);
    ASSERT_FALSE(first->ended) << "the window waited for the write";
    ASSERT_TRUE(taken.wait(*first));
    ASSERT_TRUE(doc->textView()->replaceWithUndo(kit::Range(0, 0), QStringLiteral("typed "), QStringLiteral("Typing")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->ended; }, 20000));
    EXPECT_TRUE(first->saved);
    EXPECT_EQ(QString::fromUtf8(fileBytes(file)), page);
    EXPECT_EQ(doc->currentString(), QStringLiteral("typed ") + page);
    EXPECT_TRUE(doc->isDocumentEdited());
    doc->undoManager()->undo();
    EXPECT_EQ(doc->currentString(), page);
    EXPECT_FALSE(doc->isDocumentEdited());

    // Typed during the save, then saved again before the first ended.
    first = startSave(doc);
    ASSERT_FALSE(first->ended);
    ASSERT_TRUE(taken.wait(*first));
    ASSERT_TRUE(doc->textView()->replaceWithUndo(kit::Range(0, 0), QStringLiteral("typed "), QStringLiteral("Typing")));
    const QString typed = doc->currentString();
    std::shared_ptr<SaveOutcome> second = startSave(doc);
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->ended; }, 20000));
    EXPECT_TRUE(first->saved);
    EXPECT_FALSE(second->ended) << "the second save ran beside the first";
    ASSERT_TRUE(QTest::qWaitFor([&] { return second->ended; }, 20000));
    EXPECT_TRUE(second->saved);
    EXPECT_EQ(QString::fromUtf8(fileBytes(file)), typed);
    EXPECT_FALSE(doc->isDocumentEdited());
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join('\n').toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral(".*kelp-saving*")}, QDir::Files | QDir::Hidden), QStringList());
}

// A Save on a worker encodes the text from the two sides of the storage's typing gap:
// wherever the gap is (at the start, inside a line ending, between the halves of a
// surrogate pair, at the end), in every encoding, byte-order mark and line ending, the
// file holds the bytes the whole text encodes to.
TEST_F(MyDocumentTest, ASaveOnAWorkerWritesTheWholeTextWhereverTheTypingGapIs)
{
    const qsizetype before = MyDocument::setBackgroundSaveLengthForTesting(1);
    const auto restore = qScopeGuard([before] { MyDocument::setBackgroundSaveLengthForTesting(before); });
    const struct {
        kit::StringEncoding encoding;
        QByteArray mark;
        QString letters; // what the encoding holds beside ASCII
    } encodings[] = {
        {UTF8, QByteArray(), QStringLiteral("caf\u00E9 \U0001F600")},
        {UTF8, QByteArray("\xEF\xBB\xBF"), QStringLiteral("\U0001F600 na\u00EFve")},
        {kit::UTF16LittleEndianStringEncoding, QByteArray("\xFF\xFE"), QStringLiteral("\U0001F600 \u65E5\u672C")},
        {kit::UTF16BigEndianStringEncoding, QByteArray(), QStringLiteral("\u00E9\U0001F600")},
        {Latin1, QByteArray(), QStringLiteral("caf\u00E9 \u00FC")},
        {kit::ShiftJISStringEncoding, QByteArray(), QStringLiteral("\u65E5\u672C\u8A9E")},
    };
    for (const auto& e : encodings) {
        for (const QString& ending : {QStringLiteral("\n"), QStringLiteral("\r\n"), QStringLiteral("\r")}) {
            SCOPED_TRACE(testing::Message() << "encoding " << e.encoding << ", mark " << e.mark.toHex().constData()
                                            << ", line ending " << ending.toUtf8().toHex().constData());
            QString page;
            for (int line = 0; line < 300; ++line)
                page += QStringLiteral("<p>%1 line %2</p>").arg(e.letters).arg(line) + ending;
            const QByteArray original = kit::encodeStringWithByteOrderMark(page, e.encoding, e.mark).value();
            const QString file = path(QStringLiteral("page.html"));
            ASSERT_TRUE(writeBytes(file, original));
            controller->setSelectedEncodingForURL(QUrl::fromLocalFile(file), e.encoding);
            MyDocument* doc = open(file);
            ASSERT_TRUE(doc);
            ASSERT_EQ(doc->currentString(), page);
            kit::TextStorage* storage = doc->textStorage();
            const qsizetype pair = page.indexOf(QChar(0xD83D));
            const qsizetype lineEnd = page.indexOf(ending) + ending.size() - 1;
            const qsizetype firstLine = page.indexOf(ending) + ending.size();
            QList<qsizetype> gaps = {1, lineEnd, firstLine, page.size() / 2, page.size()};
            if (pair >= 0)
                gaps << pair + 1;
            for (const qsizetype gap : std::as_const(gaps)) {
                SCOPED_TRACE(testing::Message() << "gap at " << gap);
                // The character before the gap written again: the text stays, the gap
                // stands after it.
                for (int edit = 0; edit < 2; ++edit)
                    storage->replaceCharacters(kit::Range(gap - 1, 1), page.mid(gap - 1, 1));
                const kit::TextStorage::SharedSnapshot shared = storage->sharedSnapshot();
                ASSERT_GT(shared.gapLength, 0);
                ASSERT_EQ(shared.gapStart, gap);
                doc->kit::Document::updateChangeCount(kit::ChangeType::Done);
                struct stat written {};
                ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &written), 0);
                const ino_t replaced = written.st_ino;
                const std::shared_ptr<SaveOutcome> save = startSave(doc);
                ASSERT_TRUE(QTest::qWaitFor([&] { return save->ended; }, 20000));
                EXPECT_TRUE(save->saved);
                // Written anew (a new file took the old one's place), with the same bytes.
                ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &written), 0);
                EXPECT_NE(written.st_ino, replaced);
                EXPECT_EQ(fileBytes(file).toHex(), original.toHex());
            }
            EXPECT_TRUE(alerts.isEmpty()) << alerts.join('\n').toStdString();
            closeAll();
        }
    }
}

// An edit is checked against the page's encoding by whole characters: one that starts
// or ends between the two halves of a pair of surrogates is no character the
// encoding lacks. Every range of a text of pairs, written again as it is, in each
// encoding that holds them; a character an encoding lacks still gets its alert.
TEST_F(MyDocumentTest, AnEditCutThroughAPairOfSurrogatesFitsTheEncodingOfItsCharacters)
{
    const QString text = QStringLiteral("a\U0001F600b\U0001F601\U0001F602c");
    for (const kit::StringEncoding encoding : {kit::UTF16LittleEndianStringEncoding, kit::UTF16BigEndianStringEncoding}) {
        SCOPED_TRACE(kit::localizedNameOfStringEncoding(encoding).toStdString());
        const QString file = path(QStringLiteral("pairs.html"));
        ASSERT_TRUE(writeBytes(file, kit::encodeStringWithByteOrderMark(text, encoding, QByteArray()).value()));
        controller->setSelectedEncodingForURL(QUrl::fromLocalFile(file), encoding);
        MyDocument* doc = open(file);
        ASSERT_TRUE(doc);
        ASSERT_EQ(doc->currentString(), text);
        for (qsizetype start = 0; start < text.size(); ++start) {
            for (qsizetype end = start + 1; end <= text.size(); ++end) {
                SCOPED_TRACE(testing::Message() << "range " << start << ".." << end);
                doc->replaceCharactersInRange(kit::Range(start, end - start), text.mid(start, end - start));
                processEvents();
                ASSERT_EQ(doc->currentString(), text);
                ASSERT_FALSE(doc->willShowEncodingAlert());
            }
        }
        closeAll();
    }
    // Checked at all: a character Latin-1 lacks is told.
    const QString file = path(QStringLiteral("latin.html"));
    ASSERT_TRUE(writeBytes(file, QByteArray("caf\xE9")));
    controller->setSelectedEncodingForURL(QUrl::fromLocalFile(file), Latin1);
    MyDocument* doc = open(file);
    ASSERT_TRUE(doc);
    doc->replaceCharactersInRange(kit::Range(0, 0), QStringLiteral("\U0001F600"));
    processEvents();
    EXPECT_TRUE(doc->willShowEncodingAlert());
    EXPECT_TRUE(alertAnswered(doc));
    closeAll();
}

// Save As and Save To of a long page write on a worker, as Save does: the window does
// not wait for the write. Save As makes the new file the document's, unedited unless
// typed into meanwhile; Save To writes a copy and leaves the document's file and its
// edited mark as they were. The new file holds the text of the moment the save took it.
TEST_F(MyDocumentTest, SaveAsAndSaveToOfALongPageWriteOnAWorker)
{
    const qsizetype before = MyDocument::setBackgroundSaveLengthForTesting(1);
    const auto restore = qScopeGuard([before] { MyDocument::setBackgroundSaveLengthForTesting(before); });
    const QString file = path(QStringLiteral("page.html"));
    const QString target = path(QStringLiteral("copy.html"));
    kit::Document::setSavePanelResponderForTesting([&](kit::Document&, kit::SaveOperation) { return QUrl::fromLocalFile(target); });
    for (const kit::SaveOperation operation : {kit::SaveOperation::SaveAs, kit::SaveOperation::SaveTo}) {
        for (const bool typedDuring : {false, true}) {
            SCOPED_TRACE(testing::Message() << (operation == kit::SaveOperation::SaveAs ? "Save As" : "Save To")
                                            << (typedDuring ? ", typed into during the write" : ""));
            ASSERT_TRUE(writeBytes(file, "on disk"));
            QFile::remove(target);
            MyDocument* doc = open(file);
            ASSERT_TRUE(doc && doc->textView());
            const QString page = longPage(QStringLiteral("saved"));
            ASSERT_TRUE(doc->textView()->replaceWithUndo(kit::Range(0, doc->currentString().size()), page, QStringLiteral("Paste")));
            ASSERT_TRUE(QTest::qWaitFor([doc] { return doc->isDocumentEdited(); }, 5000));
            TextTaken taken;
            auto outcome = std::make_shared<SaveOutcome>();
            doc->runModalSavePanel(operation, [outcome](kit::Document*, bool ok) {
                outcome->ended = true;
                outcome->saved = ok;
            });
            EXPECT_FALSE(outcome->ended) << "the window waited for the write";
            if (typedDuring) {
                ASSERT_TRUE(taken.wait(*outcome));
                ASSERT_TRUE(doc->textView()->replaceWithUndo(kit::Range(0, 0), QStringLiteral("typed "), QStringLiteral("Typing")));
            }
            ASSERT_TRUE(QTest::qWaitFor([&] { return outcome->ended; }, 20000));
            EXPECT_TRUE(outcome->saved);
            EXPECT_EQ(QString::fromUtf8(fileBytes(target)), page);
            EXPECT_EQ(fileBytes(file), QByteArray("on disk"));
            EXPECT_EQ(doc->currentString(), typedDuring ? QStringLiteral("typed ") + page : page);
            if (operation == kit::SaveOperation::SaveAs) {
                EXPECT_EQ(doc->filePath(), target);
                EXPECT_EQ(doc->isDocumentEdited(), typedDuring);
                if (typedDuring) {
                    doc->undoManager()->undo();
                    EXPECT_FALSE(doc->isDocumentEdited()) << "undone back to the text of the new file";
                }
            } else {
                EXPECT_EQ(doc->filePath(), file);
                EXPECT_TRUE(doc->isDocumentEdited());
            }
            EXPECT_TRUE(alerts.isEmpty()) << alerts.join('\n').toStdString();
            EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral(".*kelp-saving*")}, QDir::Files | QDir::Hidden), QStringList());
            closeAll();
        }
    }
}

// A save on a worker of a page that declares another encoding than the one saved in:
// the question is asked, and the file holds what the answer makes of the text. Updating
// changes the document's text only when the file is its own (Save, Save As).
TEST_F(MyDocumentTest, ADeclarationQuestionOfASaveOnAWorkerIsAnsweredInTheFile)
{
    const qsizetype before = MyDocument::setBackgroundSaveLengthForTesting(1);
    const auto restore = qScopeGuard([before] { MyDocument::setBackgroundSaveLengthForTesting(before); });
    const QString file = path(QStringLiteral("page.html"));
    const QString target = path(QStringLiteral("copy.html"));
    kit::Document::setSavePanelResponderForTesting([&](kit::Document&, kit::SaveOperation) { return QUrl::fromLocalFile(target); });
    const QString page = QStringLiteral("<meta charset=\"utf-8\">\n<p>caf\u00e9</p>\n") + longPage(QStringLiteral("saved"));
    const QString updated = QString(page).replace(QStringLiteral("utf-8"), QStringLiteral("iso-8859-1"));
    const struct {
        kit::SaveOperation operation;
        const char* name;
    } operations[] = {{kit::SaveOperation::Save, "Save"}, {kit::SaveOperation::SaveAs, "Save As"}, {kit::SaveOperation::SaveTo, "Save To"}};
    const struct {
        int answer;
        const char* name;
    } answers_[] = {{kit::Alert::FirstButtonReturn, "Update Declaration"}, {kit::Alert::SecondButtonReturn, "Keep Declaration"},
                    {kit::Alert::ThirdButtonReturn, "Cancel"}};
    for (const auto& o : operations) {
        for (const auto& a : answers_) {
            SCOPED_TRACE(std::string(o.name) + ", " + a.name);
            ASSERT_TRUE(writeBytes(file, page.toUtf8()));
            QFile::remove(target);
            controller->setSelectedEncodingForURL(QUrl::fromLocalFile(file), UTF8);
            MyDocument* doc = open(file);
            ASSERT_TRUE(doc && doc->textView());
            ASSERT_EQ(doc->currentString(), page);
            doc->kit::Document::updateChangeCount(kit::ChangeType::Done);
            doc->setEncodingForSaving(Latin1);
            alerts.clear();
            answers = {a.answer};
            auto outcome = std::make_shared<SaveOutcome>();
            auto done = [outcome](kit::Document*, bool ok) {
                outcome->ended = true;
                outcome->saved = ok;
            };
            if (o.operation == kit::SaveOperation::Save)
                doc->saveDocumentWithDelegate(done);
            else
                doc->runModalSavePanel(o.operation, done);
            ASSERT_TRUE(QTest::qWaitFor([&] { return outcome->ended; }, 20000));
            const bool cancelled = a.answer == kit::Alert::ThirdButtonReturn;
            const bool update = a.answer == kit::Alert::FirstButtonReturn;
            const bool ownFile = o.operation != kit::SaveOperation::SaveTo;
            EXPECT_EQ(outcome->saved, !cancelled);
            ASSERT_EQ(alerts.size(), 1) << alerts.join('\n').toStdString();
            EXPECT_TRUE(alerts[0].contains(QStringLiteral("declares the encoding “utf-8”"))) << alerts[0].toStdString();
            const QString written = o.operation == kit::SaveOperation::Save ? file : target;
            if (cancelled) {
                EXPECT_EQ(fileBytes(file), page.toUtf8());
                EXPECT_FALSE(QFile::exists(target));
            } else {
                EXPECT_EQ(fileBytes(written), (update ? updated : page).toLatin1());
            }
            EXPECT_EQ(doc->currentString(), update && ownFile ? updated : page);
            EXPECT_EQ(doc->isDocumentEdited(), cancelled || !ownFile);
            EXPECT_EQ(doc->filePath(), o.operation == kit::SaveOperation::SaveAs && !cancelled ? target : file);
            closeAll();
        }
    }
}

// Update Declaration through every command that saves, in the window's turn and on a
// worker: a page declared and written in windows-1251, a key typed, Get Info's encoding
// (or the Save As panel's) set to UTF-8. The file holds the updated declaration in UTF-8;
// a save of the document's own file leaves the text the same and the page unedited, and
// an undo brings the old declaration back as an edit (a redo makes it saved again). Save
// To updates the copy only: the page keeps its text and stays edited.
TEST_F(MyDocumentTest, UpdateDeclarationLeavesFileTextTitleAndUndoAgreeForEverySave)
{
    const qsizetype before = MyDocument::setBackgroundSaveLengthForTesting(1);
    const auto restore = qScopeGuard([before] { MyDocument::setBackgroundSaveLengthForTesting(before); });
    TextTaken taken; // counts the worker's starts
    const QString file = path(QStringLiteral("page.html"));
    const QString target = path(QStringLiteral("other.html"));
    kit::Document::setSavePanelResponderForTesting([&](kit::Document&, kit::SaveOperation) { return QUrl::fromLocalFile(target); });
    const QString body = QStringLiteral("<p>\u041f\u0440\u0438\u0432\u0435\u0442</p>\n");
    const QString declared = QStringLiteral("<meta charset=\"windows-1251\">\n") + body;
    const QString typed = declared + QStringLiteral("X");
    const QString updated = QStringLiteral("<meta charset=\"utf-8\">\n") + body + QStringLiteral("X");
    enum class Command { Save, SaveAs, SaveTo, SaveAll, CloseQuestion, QuitReview, SaveAsPanelEncoding };
    const struct {
        Command command;
        const char* name;
    } commands[] = {{Command::Save, "Save"},
                    {Command::SaveAs, "Save As"},
                    {Command::SaveTo, "Save To"},
                    {Command::SaveAll, "Save All"},
                    {Command::CloseQuestion, "the closing question"},
                    {Command::QuitReview, "the quit review"},
                    {Command::SaveAsPanelEncoding, "Save As with the panel's encoding"}};
    for (const bool onWorker : {false, true}) {
        MyDocument::setBackgroundSaveLengthForTesting(onWorker ? 1 : std::numeric_limits<qsizetype>::max());
        for (const auto& c : commands) {
            SCOPED_TRACE(std::string(c.name) + (onWorker ? ", on a worker" : ", in the window's turn"));
            ASSERT_TRUE(writeBytes(file, kit::encodeString(declared, kit::WindowsCP1251StringEncoding).value()));
            QFile::remove(target);
            kit::Error error;
            auto* doc = qobject_cast<MyDocument*>(controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(file), true, &error));
            ASSERT_TRUE(doc && doc->textView() && doc->windowController());
            ASSERT_EQ(doc->currentString(), declared);
            ASSERT_EQ(doc->documentEncoding(), kit::WindowsCP1251StringEncoding);
            doc->textView()->setSelectedRange(kit::Range(declared.size(), 0));
            QTest::keyClicks(doc->textView(), QStringLiteral("X"));
            ASSERT_EQ(doc->currentString(), typed);
            if (c.command == Command::SaveAsPanelEncoding)
                doc->setEncodingForSaving(UTF8);
            else
                doc->setDocumentEncoding(UTF8); // Get Info's encoding
            alerts.clear();
            answers.clear(); // every question answered with its first button: Save, Update Declaration
            auto outcome = std::make_shared<SaveOutcome>();
            auto done = [outcome](kit::Document*, bool ok) {
                outcome->ended = true;
                outcome->saved = ok;
            };
            switch (c.command) {
            case Command::Save:
                doc->saveDocumentWithDelegate(done);
                break;
            case Command::SaveAs:
            case Command::SaveAsPanelEncoding:
                doc->runModalSavePanel(kit::SaveOperation::SaveAs, done);
                break;
            case Command::SaveTo:
                doc->runModalSavePanel(kit::SaveOperation::SaveTo, done);
                break;
            case Command::SaveAll:
                doc->windowController()->saveAll();
                doc->afterSaveUnderWay([outcome] { outcome->ended = outcome->saved = true; });
                break;
            case Command::CloseQuestion:
                doc->canCloseDocument([outcome](bool shouldClose) { outcome->ended = outcome->saved = shouldClose; });
                break;
            case Command::QuitReview:
                controller->reviewUnsavedDocumentsBeforeQuitting(
                    [outcome](bool quits, const QList<QPointer<kit::Document>>&) { outcome->ended = outcome->saved = quits; });
                break;
            }
            ASSERT_TRUE(QTest::qWaitFor([&] { return outcome->ended && !doc->hasSaveUnderWay(); }, 20000));
            processEvents();
            EXPECT_TRUE(outcome->saved);
            const bool copy = c.command == Command::SaveTo;
            const bool elsewhere = copy || c.command == Command::SaveAs || c.command == Command::SaveAsPanelEncoding;
            const QString written = elsewhere ? target : file;
            ASSERT_TRUE(std::any_of(alerts.begin(), alerts.end(),
                                    [](const QString& a) { return a.contains(QStringLiteral("declares the encoding “windows-1251”")); }))
                << alerts.join('\n').toStdString();
            EXPECT_EQ(fileBytes(written), updated.toUtf8());
            EXPECT_EQ(doc->currentString(), copy ? typed : updated);
            EXPECT_EQ(doc->isDocumentEdited(), copy) << "the title's mark";
            EXPECT_EQ(doc->displayName(), QFileInfo(c.command == Command::SaveTo ? file : written).fileName());
            if (!copy) {
                // An undo of the declaration's change makes the page differ from its file.
                doc->undoManager()->undo();
                EXPECT_EQ(doc->currentString(), typed);
                EXPECT_TRUE(doc->isDocumentEdited()) << "undone, the text differs from the file and the page says it is saved";
                doc->undoManager()->redo();
                EXPECT_EQ(doc->currentString(), updated);
                EXPECT_FALSE(doc->isDocumentEdited()) << "redone, the text is the file's and the page says it is edited";
            }
            closeAll();
            processEvents();
        }
    }
}

// Closing the window or quitting while a long page is saved waits for the save: the
// file is whole, nothing is asked (the save left nothing unsaved), and it may close.
TEST_F(MyDocumentTest, ClosingOrQuittingDuringASaveWaitsForItAndAsksNothing)
{
    const qsizetype before = MyDocument::setBackgroundSaveLengthForTesting(1);
    const auto restore = qScopeGuard([before] { MyDocument::setBackgroundSaveLengthForTesting(before); });
    enum class Leave { CloseWindow, Quit };
    for (const Leave leave : {Leave::CloseWindow, Leave::Quit}) {
        SCOPED_TRACE(leave == Leave::CloseWindow ? "close" : "quit");
        const QString file = path(QStringLiteral("page.html"));
        ASSERT_TRUE(writeBytes(file, "on disk"));
        MyDocument* doc = open(file);
        ASSERT_TRUE(doc);
        const QString page = longPage(QStringLiteral("closing"));
        doc->setInitialString(page);
        doc->kit::Document::updateChangeCount(kit::ChangeType::Done);
        alerts.clear();
        const std::shared_ptr<SaveOutcome> save = startSave(doc);
        ASSERT_FALSE(save->ended) << "the window waited for the write";
        bool answered = false;
        bool mayGo = false;
        QList<QPointer<kit::Document>> discarded;
        if (leave == Leave::CloseWindow) {
            doc->canCloseDocument([&](bool shouldClose) {
                answered = true;
                mayGo = shouldClose;
                EXPECT_TRUE(save->ended) << "closed before the save ended";
            });
        } else {
            controller->reviewUnsavedDocumentsBeforeQuitting([&](bool shouldTerminate, const QList<QPointer<kit::Document>>& lost) {
                answered = true;
                mayGo = shouldTerminate;
                discarded = lost;
                EXPECT_TRUE(save->ended) << "quit before the save ended";
            });
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 20000));
        EXPECT_TRUE(save->saved);
        EXPECT_TRUE(mayGo);
        EXPECT_TRUE(discarded.isEmpty());
        EXPECT_TRUE(alerts.isEmpty()) << alerts.join('\n').toStdString();
        EXPECT_EQ(QString::fromUtf8(fileBytes(file)), page);
        closeAll();
    }
}

TEST_F(MyDocumentTest, AReaderHearsThatTheFileWasSaved)
{
    const QString file = path("page.html");
    ASSERT_TRUE(writeBytes(file, "on disk"));
    MyDocument* doc = open(file);
    ASSERT_TRUE(doc);
    doc->setInitialString(QStringLiteral("new text"));
    doc->kit::Document::updateChangeCount(kit::ChangeType::Done);
    AccessibleEventLog log;
    bool saved = false;
    doc->saveDocumentWithDelegate([&](kit::Document*, bool ok) { saved = ok; });
    ASSERT_TRUE(saved);
    EXPECT_EQ(log.announcements(), QStringList{QStringLiteral("page.html saved")});
}

TEST_F(MyDocumentTest, ComponentLibraryFilesAskBeforeSaving)
{
    MyDocument::setChecksumVerifier([](const QString& text) { return text.contains("KelpStudioChecksum: "); });
    ASSERT_TRUE(writeBytes(path("lib1.html"), "<p>\nKelpStudioChecksum: 1"));
    ASSERT_TRUE(writeBytes(path("lib2.html"), "<p>\nKelpStudioChecksum: 2"));
    MyDocument* one = open(path("lib1.html"));
    MyDocument* two = open(path("lib2.html"));
    ASSERT_TRUE(one && two);
    EXPECT_TRUE(one->showComponentLibraryWarning());

    // Autosaves are refused until unlocked.
    one->kit::Document::updateChangeCount(kit::ChangeType::Done);
    kit::Error error;
    EXPECT_FALSE(one->checkAutosavingSafety(&error));
    EXPECT_EQ(error.code(), KELErrorComponentLibraryLocked);

    answers = {kit::Alert::SecondButtonReturn};
    bool saved = true;
    one->saveDocumentWithDelegate([&](kit::Document*, bool ok) { saved = ok; });
    EXPECT_FALSE(saved);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts[0].startsWith("Are you sure that you want to save changes to the Component Library file \"lib1.html\"?"));

    // One "Save" silences every library file.
    answers = {kit::Alert::FirstButtonReturn};
    one->saveDocumentWithDelegate([&](kit::Document*, bool ok) { saved = ok; });
    EXPECT_TRUE(saved);
    EXPECT_FALSE(two->showComponentLibraryWarning());
    EXPECT_TRUE(two->checkAutosavingSafety(nullptr));
}

} // namespace

namespace {

// A save over a file that another program changed since it was read asks first:
// keep the other version, overwrite it, save elsewhere, or cancel.
TEST_F(MyDocumentTest, SaveAfterAnotherProgramChangedTheFileAsksFirst)
{
    struct Case {
        const char* name;
        const char* outside; // what the other program writes (null: nothing)
        int moveSeconds;     // how far its date moves
        int answer;
        bool saved;
        const char* fileAfter;
        const char* textAfter;
        bool editedAfter;
    } cases[] = {
        {"unchanged on disk: no question", nullptr, 0, 0, true, "mine", "mine", false},
        {"cancel", "theirs!", 0, kit::Document::ChangedFileCancel, false, "theirs!", "mine", true},
        {"overwrite", "theirs!", 0, kit::Document::ChangedFileOverwrite, true, "mine", "mine", false},
        {"keep theirs", "theirs!", 0, kit::Document::ChangedFileKeepOther, true, "theirs!", "theirs!", false},
        // Same size, only a later date: still another program's change.
        {"same size", "ORIGINAL", 5, kit::Document::ChangedFileCancel, false, "ORIGINAL", "mine", true},
        {"save elsewhere", "theirs!", 0, kit::Document::ChangedFileSaveElsewhere, true, "theirs!", "mine", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path("page.html");
        const QString elsewhere = path("elsewhere.html");
        QFile::remove(elsewhere);
        ASSERT_TRUE(writeBytes(file, "original"));
        MyDocument* doc = open(file);
        ASSERT_TRUE(doc);
        doc->setInitialString(QStringLiteral("mine"));
        doc->kit::Document::updateChangeCount(kit::ChangeType::Done);
        if (c.outside) {
            ASSERT_TRUE(writeBytes(file, c.outside));
            if (c.moveSeconds)
                touchLater(file, c.moveSeconds);
        }
        kit::Document::setSavePanelResponderForTesting([&](kit::Document&, kit::SaveOperation) { return QUrl::fromLocalFile(elsewhere); });
        alerts.clear();
        answers = {c.answer};
        bool saved = !c.saved;
        doc->saveDocumentWithDelegate([&](kit::Document*, bool ok) { saved = ok; });
        EXPECT_EQ(saved, c.saved);
        EXPECT_EQ(alerts.size(), c.outside ? 1 : 0);
        if (c.outside && !alerts.isEmpty()) {
            EXPECT_TRUE(alerts[0].startsWith("The file “page.html” has been changed by another application")) << alerts[0].toStdString();
        }
        EXPECT_EQ(fileBytes(file), QByteArray(c.fileAfter));
        EXPECT_EQ(doc->currentString(), QString::fromLatin1(c.textAfter));
        EXPECT_EQ(doc->isDocumentEdited(), c.editedAfter);
        if (c.answer == kit::Document::ChangedFileSaveElsewhere) {
            EXPECT_EQ(fileBytes(elsewhere), "mine");
            EXPECT_EQ(doc->filePath(), elsewhere);
        }
        // Once settled, the next save does not ask again.
        if (c.saved) {
            alerts.clear();
            doc->saveDocumentWithDelegate({});
            EXPECT_TRUE(alerts.isEmpty());
        }
        closeAll();
    }
}

// Characters that a legacy encoding would drop or replace without a word (the
// invisible ones above all) make the save refuse, and the file keeps its bytes.
TEST_F(MyDocumentTest, InvisibleCharactersALegacyEncodingCannotHoldAreNeverDroppedSilently)
{
    const struct {
        kit::StringEncoding encoding;
        QString character;
    } cases[] = {
        {Latin1, QStringLiteral("\u200B")}, // zero-width space
        {Latin1, QStringLiteral("\u200E")}, // left-to-right mark
        {Latin1, QStringLiteral("\u200D")}, // zero-width joiner
        {Latin1, QStringLiteral("\uFE0F")}, // variation selector
        {CP1252, QStringLiteral("\u2060")}, // word joiner
        {CP1252, QStringLiteral("\u00AD\u200C")}, // soft hyphen fits, the non-joiner does not
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.character.toStdString());
        const QString file = path("latin.html");
        ASSERT_TRUE(writeBytes(file, kit::encodeString(QStringLiteral("café"), c.encoding).value()));
        controller->setSelectedEncodingForURL(QUrl::fromLocalFile(file), c.encoding);
        MyDocument* doc = open(file);
        ASSERT_TRUE(doc);
        ASSERT_EQ(doc->documentEncoding(), c.encoding);
        doc->setInitialString(QStringLiteral("ca") + c.character + QStringLiteral("fé"));
        doc->kit::Document::updateChangeCount(kit::ChangeType::Done);
        EXPECT_FALSE(doc->isTextEncodableForDocumentEncoding(c.character));
        kit::Error error;
        EXPECT_FALSE(doc->saveToURL(doc->kit::Document::fileURL(), doc->fileType(), kit::SaveOperation::Save, &error));
        EXPECT_EQ(error.code(), KELErrorCannotSaveInEncoding);
        EXPECT_EQ(fileBytes(file), kit::encodeString(QStringLiteral("café"), c.encoding).value());
        EXPECT_TRUE(doc->isDocumentEdited());
        closeAll();
    }
}

// An unchanged save writes the bytes it read: the UTF-8 byte-order mark stays,
// UTF-16 and UTF-32 keep their byte order; an edited save keeps both too.
TEST_F(MyDocumentTest, ByteOrderMarksAndByteOrderSurviveASave)
{
    const QString text = QStringLiteral("<p>café ✓</p>\n");
    auto bytes = [&](const char* mark, int markLength, kit::StringEncoding body, const QString& t) {
        return QByteArray(mark, markLength) + kit::encodeString(t, body).value();
    };
    const struct {
        const char* name;
        const char* mark;
        int markLength;
        kit::StringEncoding body;
    } cases[] = {
        {"UTF-8 with mark", "\xEF\xBB\xBF", 3, UTF8},
        {"UTF-8 without mark", "", 0, UTF8},
        {"UTF-16 big-endian", "\xFE\xFF", 2, kit::UTF16BigEndianStringEncoding},
        {"UTF-16 little-endian", "\xFF\xFE", 2, kit::UTF16LittleEndianStringEncoding},
        {"UTF-32 big-endian", "\0\0\xFE\xFF", 4, kit::UTF32BigEndianStringEncoding},
        {"UTF-32 little-endian", "\xFF\xFE\0\0", 4, kit::UTF32LittleEndianStringEncoding},
    };
    for (Way way : Ways)
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", " + wayName(way));
        // A file of its own each: the encoding a file was saved in is remembered for it.
        const QString file = path(QStringLiteral("marked-%1-%2.html").arg(&c - cases).arg(int(way)));
        const QByteArray original = bytes(c.mark, c.markLength, c.body, text);
        ASSERT_TRUE(writeBytes(file, original));
        MyDocument* doc = open(file, nullptr, way);
        ASSERT_TRUE(doc);
        ASSERT_EQ(doc->currentString(), text);
        kit::Error error;
        ASSERT_TRUE(doc->saveToURL(doc->kit::Document::fileURL(), doc->fileType(), kit::SaveOperation::Save, &error))
            << error.localizedDescription().toStdString();
        EXPECT_EQ(fileBytes(file), original);

        doc->setInitialString(text + QStringLiteral("more"));
        ASSERT_TRUE(doc->saveToURL(doc->kit::Document::fileURL(), doc->fileType(), kit::SaveOperation::Save, &error));
        EXPECT_EQ(fileBytes(file), bytes(c.mark, c.markLength, c.body, text + QStringLiteral("more")));
        closeAll();
    }
}

// A Replace All over a whole page is made in steps; a save or a side file written
// meanwhile holds all of it, never the half made so far.
TEST_F(MyDocumentTest, ASaveDuringAReplacementMadeInStepsWritesAllOfIt)
{
    // Steps of the size asked for, however busy the machine.
    kit::TextStorage::setStepTimeForTesting(std::numeric_limits<qint64>::max() / 8);
    const auto stepTime = qScopeGuard([] { kit::TextStorage::setStepTimeForTesting(0); });
    const qsizetype pieces = qsizetype(kit::TextView::PiecesPerStep) * 3;
    const QString file = path(QStringLiteral("many.html"));
    ASSERT_TRUE(writeBytes(file, QByteArray(pieces * 2, 'x')));
    for (const kit::SaveOperation operation : {kit::SaveOperation::Save, kit::SaveOperation::Autosave}) {
        SCOPED_TRACE(operation == kit::SaveOperation::Save ? "save" : "side file");
        MyDocument* doc = open(file);
        ASSERT_TRUE(doc && doc->textView());
        const auto [batch, edited] = everyOtherXToAb(pieces);
        kit::TextStorage* storage = doc->textView()->textStorage();
        ASSERT_TRUE(doc->textView()->replaceWithUndo(batch, {kit::Range(0, 0)}, QStringLiteral("Replace All")));
        ASSERT_TRUE(storage->hasPendingReplacements());
        kit::Error error;
        const QUrl target = operation == kit::SaveOperation::Save ? doc->kit::Document::fileURL()
                                                                  : QUrl::fromLocalFile(path(QStringLiteral("side.html")));
        ASSERT_TRUE(doc->saveToURL(target, doc->fileType(), operation, &error)) << error.localizedDescription().toStdString();
        EXPECT_FALSE(storage->hasPendingReplacements());
        const QString written = operation == kit::SaveOperation::Save ? file : doc->autosavedContentsFileURL().toLocalFile();
        ASSERT_FALSE(written.isEmpty());
        EXPECT_TRUE(fileBytes(written).startsWith(edited)) << fileBytes(written).left(40).toStdString();
        EXPECT_EQ(doc->currentString().toUtf8(), edited);
        closeAll();
        ASSERT_TRUE(writeBytes(file, QByteArray(pieces * 2, 'x')));
    }
}

// A side file falling due while a whole page is replaced in steps waits for the last
// step: the steps go on one a turn (made at once they would hold the window), and the
// side file then holds all of the replacement.
TEST_F(MyDocumentTest, ASideFileDueDuringAReplacementMadeInStepsWaitsForItsEnd)
{
    // Steps of the size asked for, however busy the machine.
    kit::TextStorage::setStepTimeForTesting(std::numeric_limits<qint64>::max() / 8);
    const auto stepTime = qScopeGuard([] { kit::TextStorage::setStepTimeForTesting(0); });
    kit::Document::setSideFileDelays(1, 1);
    struct Restore {
        ~Restore() { kit::Document::setSideFileDelays(1000, 3000); }
    } restore;
    const qsizetype steps = 4;
    const qsizetype pieces = qsizetype(kit::TextView::PiecesPerStep) * steps;
    const QString file = path(QStringLiteral("due.html"));
    ASSERT_TRUE(writeBytes(file, QByteArray(pieces * 2, 'x')));
    MyDocument* doc = open(file);
    ASSERT_TRUE(doc && doc->textView());
    const auto [batch, edited] = everyOtherXToAb(pieces);
    kit::TextStorage* storage = doc->textView()->textStorage();
    int edits = 0;
    QObject::connect(storage, &kit::TextStorage::didProcessEditing, doc, [&] { ++edits; });
    ASSERT_TRUE(doc->textView()->replaceWithUndo(batch, {kit::Range(0, 0)}, QStringLiteral("Replace All")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !storage->hasPendingReplacements(); }, 20000));
    EXPECT_EQ(edits, steps) << "every step made a turn of its own";
    auto sideFile = [&] {
        const QString written = doc->autosavedContentsFileURL().toLocalFile();
        return written.isEmpty() ? QByteArray() : fileBytes(written);
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return sideFile().startsWith(edited); }, 10000)) << sideFile().left(40).toStdString();
    closeAll();
}

// Placeholders in a file's text are tokens from the start, as after a paste: loading,
// a new document from the user's template and a revert all make them.
TEST_F(MyDocumentTest, PlaceholdersOfOpenedTextAreTokens)
{
    KELTokenParser& parser = KELTokenParser::sharedTokenParser();
    auto expectPlaceholders = [&](MyDocument* doc, QList<qsizetype> starts, const char* when) {
        SCOPED_TRACE(when);
        ASSERT_TRUE(doc && doc->textView());
        kit::TextStorage* storage = doc->textView()->textStorage();
        for (qsizetype start : starts) {
            EXPECT_TRUE(parser.textStorageHasTokenStartingAtIndex(storage, start)) << start;
            EXPECT_EQ(KELTokenParser::tokenTypeAt(storage, start), int(KELTokenTypePlaceholder)) << start;
        }
        qsizetype tokens = 0;
        for (qsizetype i = 0; i < storage->length(); ++i)
            tokens += parser.textStorageHasTokenStartingAtIndex(storage, i);
        EXPECT_EQ(tokens, starts.size());
        // The tokens are the view's business, not an edit of the document.
        EXPECT_FALSE(doc->isDocumentEdited());
    };

    const QString file = path("placeholders.html");
    ASSERT_TRUE(writeBytes(file, "<p><#name#></p>\n<#a:b#> <##>\n"));
    expectPlaceholders(open(file, nullptr, Way::OnAWorker), {3, 24}, "after opening on a worker");
    closeAll();
    MyDocument* doc = open(file);
    expectPlaceholders(doc, {3, 24}, "after opening");

    // One character to the caret: a click beside it and Backspace take the whole token.
    KELHTMLView* view = doc->textView();
    view->setSelectedRange(kit::Range(11, 0));
    view->deleteBackward();
    EXPECT_EQ(doc->currentString(), QStringLiteral("<p></p>\n<#a:b#> <##>\n"));

    // Revert puts the file's text back, placeholders as tokens.
    doc->revertToSaved();
    expectPlaceholders(doc, {3, 24}, "after revert");
    closeAll();

    // A new document from the user's template.
    const QString templ = path("template.html");
    ASSERT_TRUE(writeBytes(templ, "<title><#Title#></title>"));
    kit::UserDefaults::standard().setValue(KELShouldGetNewDocCodeFromAFileKey, true);
    kit::UserDefaults::standard().setValue(KELCodeForNewDocumentsKey, templ);
    auto* untitled = qobject_cast<MyDocument*>(controller->openUntitledDocumentAndDisplay(false, nullptr));
    expectPlaceholders(untitled, {7}, "in a new document");
    closeAll();
}

// The save panel says which command it serves: Save To writes a copy elsewhere.
TEST_F(MyDocumentTest, TheSavePanelIsTitledAfterItsCommand)
{
    const QString file = path("titled.html");
    ASSERT_TRUE(writeBytes(file, "text"));
    MyDocument* doc = open(file);
    ASSERT_TRUE(doc);
    for (const auto& [operation, title] : {std::pair{kit::SaveOperation::SaveTo, "Save To"}, std::pair{kit::SaveOperation::SaveAs, "Save As"}}) {
        QString shown;
        QTimer watcher;
        watcher.setInterval(20);
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            if (auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                shown = panel->windowTitle();
                panel->reject();
            }
        });
        watcher.start();
        bool saved = true;
        doc->runModalSavePanel(operation, [&](kit::Document*, bool ok) { saved = ok; });
        EXPECT_EQ(shown, QString::fromLatin1(title));
        EXPECT_FALSE(saved);
    }
    EXPECT_EQ(fileBytes(file), "text");
    closeAll();
}

// A folder that took the file's place is named as a folder; a binary file with
// a page's extension is "not a text file".
TEST_F(MyDocumentTest, FolderInTheFilesPlaceAndBinaryPageGetTheirOwnMessages)
{
    const QString file = path("page.html");
    ASSERT_TRUE(writeBytes(file, "text"));
    MyDocument* doc = open(file);
    ASSERT_TRUE(doc);
    doc->setInitialString(QStringLiteral("new text"));
    doc->kit::Document::updateChangeCount(kit::ChangeType::Done);
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QDir().mkpath(file));
    alerts.clear();
    bool saved = true;
    doc->saveDocumentWithDelegate([&](kit::Document*, bool ok) { saved = ok; });
    EXPECT_FALSE(saved);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts[0].contains(QStringLiteral("a folder is in its place"))) << alerts[0].toStdString();
    EXPECT_TRUE(QFileInfo(file).isDir());
    EXPECT_TRUE(doc->isDocumentEdited());
    closeAll();

    const QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x02\0\0\0\x90wS\xde", 33);
    QByteArray noise;
    for (int i = 0; i < 512; ++i)
        noise.append(char(1 + (i * 151 + 7) % 255)); // every byte but NUL
    for (const QByteArray& data : {png, noise}) {
        const QString binary = path("binary.html");
        ASSERT_TRUE(writeBytes(binary, data));
        kit::Error error;
        EXPECT_EQ(open(binary, &error), nullptr);
        EXPECT_TRUE(error.localizedDescription().contains(QStringLiteral("not a text file")))
            << error.localizedDescription().toStdString();
    }
}

} // namespace

namespace {

// Short pages give a guess too little to go on: they open in the encoding they
// declare, and what is typed is saved in it.
TEST_F(MyDocumentTest, ShortPagesOpenInTheEncodingTheyDeclare)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        QString text;
        QString typed;
    } cases[] = {
        {"sjis.html", "<meta charset=\"Shift_JIS\"><p>\x93\xfa\x96\x7b\x8c\xea</p>",
         QStringLiteral("<meta charset=\"Shift_JIS\"><p>\u65e5\u672c\u8a9e</p>"), QStringLiteral("\u8a9e")},
        {"latin1.html", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\"><p>caf\xe9</p>",
         QStringLiteral("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\"><p>caf\u00e9</p>"),
         QStringLiteral("\u00e8")},
        {"cp1252.html", "<meta charset=windows-1252><p>\x93quoted\x94 \x80</p>",
         QStringLiteral("<meta charset=windows-1252><p>\u201cquoted\u201d \u20ac</p>"), QStringLiteral("\u2014")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QString::fromLatin1(c.name));
        ASSERT_TRUE(writeBytes(file, c.bytes));
        MyDocument* doc = open(file);
        ASSERT_TRUE(doc);
        EXPECT_EQ(doc->currentString(), c.text);
        // As browsers read the name ("iso-8859-1" is Windows Latin 1).
        const kit::StringEncoding declared = kit::encodingForWebLabel(
            QString::fromLatin1(c.name).startsWith(QLatin1String("sjis")) ? QStringLiteral("shift_jis")
            : QString::fromLatin1(c.name).startsWith(QLatin1String("latin1")) ? QStringLiteral("iso-8859-1")
                                                                              : QStringLiteral("windows-1252"));
        EXPECT_EQ(doc->documentEncoding(), declared) << kit::localizedNameOfStringEncoding(doc->documentEncoding()).toStdString();
        // A character of that encoding typed in: no alert, saved in it.
        alerts.clear();
        doc->replaceCharactersInRange(kit::Range(doc->currentString().size() - 4, 0), c.typed);
        processEvents();
        EXPECT_FALSE(doc->willShowEncodingAlert());
        EXPECT_TRUE(alerts.isEmpty()) << alerts.join('\n').toStdString();
        kit::Error error;
        ASSERT_TRUE(doc->saveToURL(doc->kit::Document::fileURL(), doc->fileType(), kit::SaveOperation::Save, &error))
            << error.localizedDescription().toStdString();
        EXPECT_EQ(fileBytes(file), *kit::encodeString(doc->currentString(), declared));
        closeAll();
    }
}

// A copy that kept the file's date and size ("cp -p", "rsync -t", "touch -r") is
// another program's change all the same: the save asks, and the document notices
// it when it comes to the front. A change of permissions alone, or an identical
// copy put in the file's place, is no change.
TEST_F(MyDocumentTest, AChangeThatKeptTheDateAndSizeIsStillNoticed)
{
    enum How { Rewrite, Replace, Chmod, ReplaceIdentical };
    struct Case {
        const char* name;
        How how;
        bool changed;
    } cases[] = {
        {"rewritten in place, date put back", Rewrite, true},
        {"another file put in its place with the same date", Replace, true},
        {"permissions changed", Chmod, false},
        {"an identical copy put in its place", ReplaceIdentical, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path("page.html");
        ASSERT_TRUE(writeBytes(file, "original"));
        MyDocument* doc = open(file);
        ASSERT_TRUE(doc);
        struct stat before;
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &before), 0);
        const QByteArray theirs = c.changed ? QByteArray("ORIGINAL") : QByteArray("original");
        switch (c.how) {
        case Rewrite:
            ASSERT_TRUE(writeBytes(file, theirs));
            break;
        case Replace:
        case ReplaceIdentical:
            ASSERT_TRUE(writeBytes(path("copy.tmp"), theirs));
            ASSERT_EQ(::rename(QFile::encodeName(path("copy.tmp")).constData(), QFile::encodeName(file).constData()), 0);
            break;
        case Chmod:
            ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0640), 0);
            break;
        }
        // The date put back to the nanosecond, as "touch -r" does.
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0), 0);

        // Unedited, it follows the file when it comes to the front.
        alerts.clear();
        kit::NotificationCenter::defaultCenter().post(KELDocumentDidBecomeActiveNotification, doc);
        processEvents();
        // (Read again on a worker.)
        EXPECT_TRUE(QTest::qWaitFor([&] { return doc->currentString() == QString::fromLatin1(theirs); }, 30000));
        EXPECT_TRUE(alerts.isEmpty());
        // Edited, a save over yet another such copy asks first (Cancel keeps theirs).
        doc->setInitialString(QStringLiteral("mine...."));
        doc->kit::Document::updateChangeCount(kit::ChangeType::Done);
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &before), 0);
        ASSERT_TRUE(writeBytes(path("copy.tmp"), c.changed ? QByteArray("THEIRS!!") : fileBytes(file)));
        ASSERT_EQ(::rename(QFile::encodeName(path("copy.tmp")).constData(), QFile::encodeName(file).constData()), 0);
        const struct timespec again[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), again, 0), 0);
        answers = {kit::Document::ChangedFileCancel};
        bool saved = false;
        doc->saveDocumentWithDelegate([&](kit::Document*, bool ok) { saved = ok; });
        EXPECT_EQ(alerts.size(), c.changed ? 1 : 0) << alerts.join('\n').toStdString();
        EXPECT_EQ(saved, !c.changed);
        EXPECT_EQ(fileBytes(file), c.changed ? QByteArray("THEIRS!!") : QByteArray("mine...."));
        closeAll();
    }
}

} // namespace

// The document's type is kept between the colouring steps that ask for it, yet follows a
// Save As under another extension, a rename, a change of what an extension stands for,
// and a save that makes the file read as another kind.
TEST_F(MyDocumentTest, TheFileTypeFollowsSaveAsRenameTypeSettingsAndContents)
{
    ASSERT_TRUE(writeBytes(path("page.html"), "<p>text</p>\n"));
    MyDocument* doc = open(path("page.html"));
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->syntaxTypeName(), KELHTMLTypeName);
    EXPECT_EQ(doc->syntaxTypeName(), KELHTMLTypeName);

    kit::Error error;
    const QUrl css = QUrl::fromLocalFile(path("style.css"));
    ASSERT_TRUE(doc->saveToURL(css, doc->fileType(), kit::SaveOperation::SaveAs, &error));
    // The document takes its new name on a later turn.
    ASSERT_TRUE(QTest::qWaitFor([&] { return doc->fileURL() == css; }));
    EXPECT_EQ(doc->syntaxTypeName(), KELCSSTypeName);

    ASSERT_TRUE(QFile::rename(path("style.css"), path("script.js")));
    doc->setFileURL(QUrl::fromLocalFile(path("script.js")));
    EXPECT_EQ(doc->syntaxTypeName(), KELJavaScriptTypeName);

    // The user makes ".js" stand for plain text, then undoes that.
    std::shared_ptr<KELExtensionType> js;
    for (const auto& entry : KELFileTypeManager::sharedInstance().extensionTypes())
        if (entry->extension() && *entry->extension() == QStringLiteral("js"))
            js = entry;
    ASSERT_TRUE(js);
    js->setTypeName(KELPlainTextTypeName);
    EXPECT_EQ(doc->syntaxTypeName(), KELPlainTextTypeName);
    js->setTypeName(KELJavaScriptTypeName);
    EXPECT_EQ(doc->syntaxTypeName(), KELJavaScriptTypeName);

    // Saved with characters that make its file read as binary data.
    doc->replaceCharactersInRange(kit::Range(0, 0), QString(QChar(0)) + QString(QChar(1)) + QString(QChar(0)));
    ASSERT_TRUE(doc->saveToURL(doc->fileURL(), doc->fileType(), kit::SaveOperation::Save, &error))
        << error.localizedDescription().toStdString();
    ASSERT_EQ(KELFileTypeManager::sharedInstance().typeNameForPath(path("script.js")), KELBinaryTypeName);
    EXPECT_EQ(doc->syntaxTypeName(), KELBinaryTypeName);
    closeAll();
}

// A large page opened unseen for someone who makes its editor a part a turn (Batch
// Replace All): it arrives without an editor; asked for one, it has it made over a few
// turns and its text where it shows is coloured, as a page opened in a window is.
// Closed in any of those turns, it makes no editor, and the one who asked hears once.
TEST_F(MyDocumentTest, APageOpenedWithoutEditorGetsOneInStepsColouredWhereItShowsOrClosesCleanly)
{
    QString text;
    for (int k = 0; text.size() <= 600 * 1024; ++k)
        text += QStringLiteral("<p class=\"c%1\">the sea and the shore</p>\n").arg(k);
    const QString file = path(QStringLiteral("large.html"));
    ASSERT_TRUE(writeBytes(file, text.toUtf8()));
    constexpr int Never = -1;
    for (const int closeAfterTurns : {Never, 0, 1, 2, 3}) {
        SCOPED_TRACE(testing::Message() << "closed after " << closeAfterTurns << " turns");
        QPointer<MyDocument> doc;
        bool opened = false;
        controller->openDocumentWithoutEditor(QUrl::fromLocalFile(file), [&](kit::Document* document, const kit::Error&) {
            doc = qobject_cast<MyDocument*>(document);
            opened = true;
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return opened; }, 20000));
        ASSERT_TRUE(doc);
        EXPECT_FALSE(doc->hasTextView()) << "the editor was made as the page arrived";
        EXPECT_EQ(doc->windowController(), nullptr);
        int ready = 0;
        doc->prepareTextViewInSteps([&ready] { ++ready; });
        EXPECT_EQ(ready, 0) << "ready before the steps";
        for (int turn = 0; turn < closeAfterTurns; ++turn)
            QCoreApplication::processEvents();
        if (closeAfterTurns != Never)
            doc->close();
        ASSERT_TRUE(QTest::qWaitFor([&] { return ready > 0; }, 20000));
        processEvents();
        EXPECT_EQ(ready, 1);
        if (closeAfterTurns != Never) {
            EXPECT_TRUE(!doc || !doc->hasTextView());
            continue;
        }
        ASSERT_TRUE(doc->hasTextView());
        kit::TextStorage* storage = doc->textView()->textStorage();
        auto coloured = [storage](qsizetype at) {
            return storage->attribute(kit::ForegroundColorAttributeName, at).value<QColor>().isValid();
        };
        EXPECT_TRUE(QTest::qWaitFor([&] { return coloured(1); }, 20000)) << "the text where it shows is not coloured";
        closeAll();
    }
}
