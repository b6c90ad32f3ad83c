// Batch Find's Replace All under any interleaving of what a user does meanwhile, checked
// against a plain model of the project's files: keys typed in an open page (running on
// into the typing of the moment too), undo, save, closing a page (saved or not), a file
// changed on disk by another program, Replace All pressed again and Find pressed again,
// with the replace's workers held at each of their points and let go in any order, and
// at times in the turns in which a page Replace All opened gets its editor.
// The model: Replace All replaces every match of a file's text as the worker read it
// (the open page's, else the file's), once, if the page still holds that text when the
// replacement is made, and leaves the page open, unsaved and unseen: no window shows it
// until the user asks for one (a page is typed in and undone in its window). After every
// step each page holds the model's text, each file the model's bytes, a page is marked
// edited exactly when its text differs from its file's, and it has a window exactly when
// the user showed it.

#include "editor/BatchTextFinder.h"
#include "FolderAsProject.h"

#include "SeededRandom.h"
#include "app/RegisteredDefaults.h"
#include "document/KELFilePrefsManager.h"
#include "document/MyDocument.h"
#include "document/DocumentWindowController.h"
#include "document/MyDocumentController.h"
#include "editor/KELHTMLView.h"
#include "kit/Alert.h"
#include "kit/UserDefaults.h"
#include "kit/text/TextStorage.h"
#include "support/DefaultsKeys.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMutex>
#include <QThread>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWaitCondition>
#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <optional>
#include <vector>

namespace {

using Point = BatchTextFinder::ReplaceWorkerPoint;

const QString Found = QStringLiteral("sea");

// Holds a replace's workers at each of their points until the test lets one go; those
// that started and ended are counted, so the test knows when none is running.
class WorkerGate {
public:
    struct Held {
        int id = 0;
        Point point = Point::Started;
        QString path;
    };
    void reach(Point point, const QString& path)
    {
        QMutexLocker lock(&m_mutex);
        ++m_events;
        if (point == Point::Started || point == Point::Ended) {
            ++(point == Point::Started ? m_started : m_ended);
            m_changed.wakeAll();
            return;
        }
        const int me = ++m_next;
        m_held.push_back({me, point, path});
        m_changed.wakeAll();
        while (std::find_if(m_held.begin(), m_held.end(), [me](const Held& h) { return h.id == me; }) != m_held.end()) {
            if (m_all)
                break;
            m_changed.wait(&m_mutex);
        }
        m_held.erase(std::remove_if(m_held.begin(), m_held.end(), [me](const Held& h) { return h.id == me; }), m_held.end());
    }
    std::vector<Held> held()
    {
        QMutexLocker lock(&m_mutex);
        return m_held;
    }
    void release(int id)
    {
        QMutexLocker lock(&m_mutex);
        m_held.erase(std::remove_if(m_held.begin(), m_held.end(), [id](const Held& h) { return h.id == id; }), m_held.end());
        ++m_running; // let go: running until it reaches its next point or its end
        m_changed.wakeAll();
    }
    // Workers neither held nor ended.
    int running()
    {
        QMutexLocker lock(&m_mutex);
        return m_started - m_ended - int(m_held.size());
    }
    int events()
    {
        QMutexLocker lock(&m_mutex);
        return m_events;
    }
    void releaseAll()
    {
        QMutexLocker lock(&m_mutex);
        m_all = true;
        m_held.clear();
        m_changed.wakeAll();
    }

private:
    QMutex m_mutex;
    QWaitCondition m_changed;
    std::vector<Held> m_held;
    int m_next = 0;
    int m_started = 0;
    int m_ended = 0;
    int m_events = 0;
    int m_running = 0;
    bool m_all = false;
};

// One file of the project, as the user knows it.
struct FileModel {
    struct Step {
        QString before;
        QString after;
    };
    QString path;
    QString disk;
    bool open = false;
    bool shown = false; // in a window (a page Replace All opened is not until the user asks)
    QString text; // the page's, while it is open
    std::vector<Step> undo;
    std::vector<Step> redo;
    bool typingRuns = false;
    qsizetype typingEnd = -1;
    // The replace under way: the text its worker read, and what became of it.
    std::optional<QString> searched;
    bool handedOver = false;
    bool changedSinceRead = false;
    bool decided = false;

    QString current() const { return open ? text : disk; }
    void change(const QString& now)
    {
        undo.push_back({text, now});
        redo.clear();
        text = now;
        changedSinceRead = true;
    }
    void breakTyping() { typingRuns = false; }
    void opened(bool inWindow)
    {
        open = true;
        shown = inWindow;
        text = disk;
        undo.clear();
        redo.clear();
        typingRuns = false;
    }
};

// Characters never typed before, after the match itself when asked: every edit leaves
// a text no other step had, so the text tells whether the file holds it.
QString freshKeys(int& next, int count, bool match)
{
    QString keys = match ? Found : QString();
    for (int k = 0; k < count; ++k)
        keys += QChar(char16_t(0x4E00 + next++));
    return keys;
}

QString fileText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<unreadable>");
}

bool writeText(const QString& path, const QString& text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text.toUtf8()) == text.toUtf8().size();
}

class BatchReplaceAllModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        kit::UserDefaults::standard().resetForTesting();
        KELRegisterDefaults();
        KELFilePrefsManager::resetSharedForTesting();
        kit::DocumentController::resetSharedForTesting();
        controller = new MyDocumentController(qApp);
        MyDocument::setBackgroundSaveLengthForTesting(std::numeric_limits<qsizetype>::max());
        kit::Alert::setResponderForTesting([this](const kit::Alert& alert) {
            if (alert.messageText().startsWith(QStringLiteral("Do you want to save the changes")))
                return closeAnswer;
            if (alert.informativeText().contains(QStringLiteral("has been modified by another application")))
                return keepOrRevert;
            alerts << alert.messageText() + QLatin1Char('|') + alert.informativeText();
            return int(kit::Alert::FirstButtonReturn);
        });
        const QString folder = dir.path();
        searchFolderAsProject(folder, true);
        finder().resetValues();
        finder().fileField()->clear();
        finder().ignoreCaseButton()->setChecked(false);
        kit::UserDefaults::standard().setValue(KELBatchFindRegexTypeKey, qlonglong(0));
        BatchTextFinder::setReplaceWorkerPauseForTesting([this](Point point, const QString& path) { gate.reach(point, path); });
    }
    void TearDown() override
    {
        gate.releaseAll();
        EXPECT_TRUE(QTest::qWaitFor([this] { return gate.running() <= 0 && !finder().isReplacing(); }, 20000));
        BatchTextFinder::setReplaceWorkerPauseForTesting({});
        finder().resetValues();
        for (kit::Document* document : controller->documents())
            document->close();
        QApplication::processEvents();
        BatchTextFinder::setProjectFilesProvider({});
        MyDocument::setBackgroundSaveLengthForTesting(std::numeric_limits<qsizetype>::max());
        kit::Alert::setResponderForTesting({});
        kit::DocumentController::resetSharedForTesting();
        KELFilePrefsManager::resetSharedForTesting();
    }
    static BatchTextFinder& finder() { return BatchTextFinder::shared(); }
    MyDocument* documentOf(const FileModel& file) const
    {
        return qobject_cast<MyDocument*>(controller->documentForURL(QUrl::fromLocalFile(file.path)));
    }

    QTemporaryDir dir;
    MyDocumentController* controller = nullptr;
    WorkerGate gate;
    QStringList alerts;
    int closeAnswer = kit::Alert::FirstButtonReturn;
    int keepOrRevert = kit::Alert::FirstButtonReturn;
};

// KELP_BATCH_REPLACE_RUNS and KELP_BATCH_REPLACE_FIRST_SEED run more seeds (or one again).
TEST_F(BatchReplaceAllModelTest, EveryFileHoldsWhatThePlainModelSaysUnderAnyInterleaving)
{
    const int runs = qEnvironmentVariableIntValue("KELP_BATCH_REPLACE_RUNS");
    const quint32 firstSeed = quint32(qMax(1, qEnvironmentVariableIntValue("KELP_BATCH_REPLACE_FIRST_SEED")));
    const int Runs = runs > 0 ? runs : 6;
    constexpr int Steps = 40;
    const QStringList names { QStringLiteral("a.html"), QStringLiteral("b.html"), QStringLiteral("c.css"), QStringLiteral("d.html") };
    for (quint32 seed = firstSeed; seed < firstSeed + quint32(Runs); ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed << " (KELP_BATCH_REPLACE_FIRST_SEED=" << seed
                                        << " KELP_BATCH_REPLACE_RUNS=1 runs it alone)");
        SeededRandom random(seed);
        int next = 0;
        std::vector<FileModel> files;
        for (const QString& name : names) {
            FileModel file;
            file.path = dir.filePath(name);
            QString text;
            for (qsizetype k = 0, n = 1 + random(3); k < n; ++k)
                text += QStringLiteral("<p>") + freshKeys(next, 2, false) + QLatin1Char(' ') + (random(4) ? Found : QString())
                    + QStringLiteral("</p>\n");
            file.disk = text;
            ASSERT_TRUE(writeText(file.path, text));
            files.push_back(file);
        }
        for (FileModel& file : files) {
            if (random(2) == 0)
                continue;
            kit::Error error;
            auto* document = qobject_cast<MyDocument*>(
                controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(file.path), true, &error));
            ASSERT_TRUE(document && document->textView());
            file.opened(true);
        }
        // The search whose criteria Replace All takes.
        {
            QSignalSpy found(&finder(), &BatchTextFinder::findFinished);
            finder().findComboBox()->setEditText(Found);
            ASSERT_TRUE(finder().find());
            ASSERT_TRUE(found.wait(20000));
        }

        // What the Replace All of the moment replaces with: the match in it (a match
        // replaced twice shows), and a character of its own (no Replace All remakes a
        // text another step made).
        QString replacement;
        bool replacing = false; // a Replace All under way, as the user pressed it
        bool stopped = false;   // Find pressed since
        qsizetype replacedMatches = 0;
        QStringList trail;
        auto fileAt = [&](const QString& path) -> FileModel* {
            for (FileModel& file : files)
                if (file.path == path)
                    return &file;
            return nullptr;
        };
        // Until the window and every worker not held have nothing left to do, or, when
        // asked, until a page Replace All opened stands without its editor (the next step
        // then comes between the turns that make it).
        auto pump = [&](bool stopWhileEditorIsMade = false) -> bool {
            QDeadlineTimer deadline(20000);
            int quiet = 0;
            int seen = -1;
            while (quiet < 8) {
                QCoreApplication::processEvents(QEventLoop::AllEvents);
                if (stopWhileEditorIsMade) {
                    bool making = false;
                    for (const FileModel& file : files) {
                        const MyDocument* document = documentOf(file);
                        making = making || (document && !document->hasTextView());
                    }
                    if (making)
                        break;
                }
                bool busy = gate.running() > 0;
                for (const FileModel& file : files) {
                    const QUrl url = QUrl::fromLocalFile(file.path);
                    busy = busy || controller->isOpeningURL(url);
                    if (MyDocument* document = documentOf(file))
                        busy = busy || document->textStorage()->hasPendingReplacements() || document->hasSaveUnderWay();
                }
                const int events = gate.events();
                quiet = !busy && events == seen ? quiet + 1 : 0;
                seen = events;
                if (deadline.hasExpired())
                    return false;
                if (busy)
                    QThread::yieldCurrentThread();
            }
            // Pages Replace All opened to replace in: only those it was handed, unseen.
            for (FileModel& file : files) {
                if (!file.open && documentOf(file)) {
                    EXPECT_TRUE(file.handedOver) << "Replace All opened " << file.path.toStdString() << ", which it had no match for";
                    EXPECT_EQ(documentOf(file)->windowController(), nullptr) << "Replace All showed " << file.path.toStdString();
                    file.opened(false);
                }
            }
            return true;
        };
        auto check = [&](const std::string& when) {
            for (const FileModel& file : files) {
                SCOPED_TRACE(testing::Message() << when << ", " << QFileInfo(file.path).fileName().toStdString());
                MyDocument* document = documentOf(file);
                ASSERT_EQ(document != nullptr, file.open) << "the page is open, or not, against the model";
                ASSERT_EQ(fileText(file.path).toStdString(), file.disk.toStdString()) << "the file holds a text no save wrote";
                if (!document)
                    continue;
                ASSERT_EQ(document->currentString().toStdString(), file.text.toStdString()) << "the page holds another text than the model";
                ASSERT_EQ(document->isDocumentEdited(), file.text != file.disk)
                    << (file.text != file.disk ? "the page differs from its file and is not marked edited"
                                               : "the page holds its file's text and is marked edited");
                ASSERT_EQ(document->windowController() != nullptr, file.shown)
                    << (file.shown ? "the page the user showed has no window" : "a page the user never showed has a window");
            }
        };
        auto pressReplaceAll = [&] {
            const bool wasReplacing = finder().isReplacing();
            if (!wasReplacing) {
                replacement = QLatin1Char('[') + freshKeys(next, 1, true) + QLatin1Char(']');
                finder().replaceField()->setText(replacement);
            }
            finder().replaceAll();
            if (wasReplacing)
                return; // pressed again while it runs: nothing new
            replacing = true;
            stopped = false;
            replacedMatches = 0;
            for (FileModel& file : files) {
                file.searched.reset();
                file.handedOver = false;
                file.decided = false;
            }
        };
        // The page's editor in its window, the page shown first when it is not (as the
        // user opens a page to type in it), or brought forward when another page's tab
        // is in front in its window.
        auto viewOf = [&](FileModel& file, std::string& name) -> KELHTMLView* {
            MyDocument* document = documentOf(file);
            if (!document)
                return nullptr;
            if (!file.shown)
                name += "show " + QFileInfo(file.path).fileName().toStdString() + ", then ";
            if (!file.shown || !document->windowController() || document->windowController()->currentDocument() != document)
                document->showWindows();
            file.shown = true;
            auto showing = [document] {
                KELHTMLView* view = document->existingTextView();
                DocumentWindowController* window = document->windowController();
                return view && window && view->window() == window->window() && view->isVisible();
            };
            if (!QTest::qWaitFor(showing, 5000)) {
                ADD_FAILURE() << "the page shown in a window has no editor showing there";
                return nullptr;
            }
            return document->existingTextView();
        };
        auto openFiles = [&] {
            std::vector<FileModel*> open;
            for (FileModel& file : files)
                if (file.open)
                    open.push_back(&file);
            return open;
        };
        // A worker let go of at its point: what it does there, in the model. midway tells
        // that the window was left in the turns that make the editor of a page opened for
        // the replace.
        auto letGo = [&](const WorkerGate::Held& held, bool* midway = nullptr) -> bool {
            FileModel* file = fileAt(held.path);
            if (!file) {
                ADD_FAILURE() << "a worker stopped at a file the project lacks: " << held.path.toStdString();
                return false;
            }
            std::optional<bool> lands;
            bool stopEarly = false;
            switch (held.point) {
            case Point::Reading:
                file->searched = file->current();
                file->changedSinceRead = false;
                break;
            case Point::HandingOver:
                if (!file->searched || !file->searched->contains(Found))
                    ADD_FAILURE() << "a text without a match was handed over";
                file->handedOver = true;
                stopEarly = midway && !file->open && random(2) == 0;
                break;
            case Point::Preparing:
                lands = file->searched && file->current() == *file->searched;
                break;
            default:
                break;
            }
            gate.release(held.id);
            if (!pump(stopEarly))
                return false;
            if (midway) {
                const MyDocument* document = documentOf(*file);
                *midway = stopEarly && document && !document->hasTextView();
            }
            if (lands) {
                bool again = false;
                for (const WorkerGate::Held& h : gate.held())
                    again = again || (h.point == Point::Preparing && h.path == held.path);
                // Made ready again when the page changed while it was made ready: decided then.
                if (!again) {
                    file->decided = true;
                    if (*lands) {
                        EXPECT_TRUE(file->open) << "a replacement was made in a page that is not open";
                        file->breakTyping();
                        file->change(QString(file->text).replace(Found, replacement));
                        replacedMatches += file->searched->count(Found);
                    }
                }
            }
            return true;
        };

        pressReplaceAll();
        ASSERT_TRUE(pump());
        for (int step = 0; step < Steps; ++step) {
            const int action = int(random(20));
            std::string name;
            std::vector<FileModel*> open = openFiles();
            FileModel* page = open.empty() ? nullptr : open[size_t(random(qsizetype(open.size())))];
            const std::vector<WorkerGate::Held> held = gate.held();
            KELHTMLView* view = nullptr;
            if (page && action < 13 && !(action < 7 && !held.empty()) && !(view = viewOf(*page, name)))
                return;
            if (action < 7 && !held.empty()) {
                const WorkerGate::Held h = held[size_t(random(qsizetype(held.size())))];
                name = "worker goes on past " + std::to_string(int(h.point)) + " of " + QFileInfo(h.path).fileName().toStdString();
                bool midway = false;
                ASSERT_TRUE(letGo(h, &midway)) << "the window or a worker did not settle";
                if (midway) {
                    // The next step comes before the page has its editor.
                    trail << QString::fromStdString(name + ", its page opened and getting its editor");
                    continue;
                }
            } else if (action < 11 && view) {
                // Keys at the caret, at times after a caret move; keys at the end of the
                // typing of the moment join it.
                name += "type in " + QFileInfo(page->path).fileName().toStdString();
                if (random(3) == 0) {
                    const qsizetype at = view->selectedRange().location;
                    const bool left = at > 0 && (at == page->text.size() || random(2) == 0);
                    QTest::keyClick(view, left ? Qt::Key_Left : Qt::Key_Right);
                    page->breakTyping();
                    name += " after a move";
                }
                const QString keys = freshKeys(next, 1 + int(random(2)), random(5) == 0);
                const kit::Range at = view->selectedRange();
                const bool joins = page->typingRuns && at.length == 0 && at.location == page->typingEnd;
                QString now = page->text;
                now.replace(at.location, at.length, keys);
                if (joins) {
                    page->undo.back().after = now;
                    page->text = now;
                    page->changedSinceRead = true;
                } else {
                    page->change(now);
                }
                page->typingRuns = true;
                page->typingEnd = at.location + keys.size();
                for (QChar key : keys)
                    QTest::sendKeyEvent(QTest::Click, view, Qt::Key_unknown, QString(key), Qt::NoModifier);
            } else if (action < 13 && view) {
                name += "undo in " + QFileInfo(page->path).fileName().toStdString();
                QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
                page->breakTyping();
                if (!page->undo.empty()) {
                    page->redo.push_back(page->undo.back());
                    page->undo.pop_back();
                    page->text = page->redo.back().before;
                    page->changedSinceRead = true;
                }
            } else if (action < 14 && page) {
                name = "save " + QFileInfo(page->path).fileName().toStdString();
                bool ended = false;
                documentOf(*page)->saveDocumentWithDelegate([&ended](kit::Document*, bool) { ended = true; });
                ASSERT_TRUE(QTest::qWaitFor([&ended] { return ended; }, 20000)) << "the save did not end";
                page->disk = page->text;
                page->breakTyping();
            } else if (action < 15 && page) {
                const bool save = random(2) == 0;
                name = std::string("close ") + (save ? "saving " : "without saving ") + QFileInfo(page->path).fileName().toStdString();
                closeAnswer = save ? kit::Alert::FirstButtonReturn : kit::Alert::ThirdButtonReturn;
                MyDocument* document = documentOf(*page);
                std::optional<bool> closing;
                document->canCloseDocument([&closing](bool shouldClose) { closing = shouldClose; });
                ASSERT_TRUE(QTest::qWaitFor([&closing] { return closing.has_value(); }, 20000)) << "closing did not end";
                ASSERT_TRUE(*closing);
                if (page->text != page->disk && save)
                    page->disk = page->text;
                document->close();
                page->open = false;
                page->changedSinceRead = true;
            } else if (action < 17) {
                // Another program writes a file; with its page open the user then comes
                // back to the page, which reads it again (asked first when edited).
                FileModel& file = files[size_t(random(qsizetype(files.size())))];
                name = "outside change of " + QFileInfo(file.path).fileName().toStdString();
                const QString text = QStringLiteral("<p>") + freshKeys(next, 3, false) + (random(2) ? QStringLiteral(" sea") : QString())
                    + QStringLiteral("</p>\n");
                const bool edited = file.open && file.text != file.disk;
                ASSERT_TRUE(writeText(file.path, text));
                file.disk = text;
                file.changedSinceRead = file.changedSinceRead || !file.open;
                if (file.open) {
                    const bool revert = random(2) == 0;
                    keepOrRevert = revert ? kit::Alert::SecondButtonReturn : kit::Alert::FirstButtonReturn;
                    documentOf(file)->checkForExternalFileChangesAfterDelay();
                    if (!edited || revert) {
                        name += edited ? ", reverted" : ", read again";
                        MyDocument* document = documentOf(file);
                        ASSERT_TRUE(QTest::qWaitFor([&] {
                            return document->currentString() == text && !document->textStorage()->hasPendingReplacements();
                        }, 20000)) << "the page was not read again";
                        file.text = text;
                        file.undo.clear();
                        file.redo.clear();
                        file.breakTyping();
                        file.changedSinceRead = true;
                    } else {
                        name += ", kept";
                    }
                }
            } else if (action < 19) {
                // A new Replace All once the workers of one that Find stopped are let go
                // (the model knows which replace a worker's point is of by that).
                if (!finder().isReplacing() && !held.empty())
                    continue;
                name = finder().isReplacing() ? "Replace All again while it runs" : "Replace All";
                pressReplaceAll();
            } else {
                name = "Find again";
                if (finder().isReplacing())
                    stopped = true;
                replacing = replacing && !finder().isReplacing();
                ASSERT_TRUE(finder().find());
            }
            if (name.empty())
                continue;
            trail << QString::fromStdString(name);
            while (trail.size() > 12)
                trail.removeFirst();
            SCOPED_TRACE(testing::Message() << "step " << step << ", the last steps: " << trail.join(QStringLiteral("; ")).toStdString());
            ASSERT_TRUE(pump()) << "the window or a worker did not settle";
            check("after step " + std::to_string(step));
            if (testing::Test::HasFailure())
                return;
        }
        // The workers still held go on, one at a time, until Replace All has ended.
        for (int k = 0; k < 200; ++k) {
            ASSERT_TRUE(pump());
            const std::vector<WorkerGate::Held> held = gate.held();
            if (held.empty() && !finder().isReplacing())
                break;
            ASSERT_FALSE(held.empty()) << "Replace All waits for nothing and does not end";
            ASSERT_TRUE(letGo(held[size_t(random(qsizetype(held.size())))]));
        }
        ASSERT_TRUE(gate.held().empty());
        ASSERT_TRUE(QTest::qWaitFor([] { return !finder().isFinding(); }, 20000));
        ASSERT_TRUE(pump());
        SCOPED_TRACE(testing::Message() << "the last steps: " << trail.join(QStringLiteral("; ")).toStdString());
        check("at the end");
        // Each text handed over was replaced, or changed before it could be.
        for (const FileModel& file : files) {
            if (replacing && !stopped && file.handedOver && !file.decided) {
                EXPECT_TRUE(file.changedSinceRead)
                    << QFileInfo(file.path).fileName().toStdString() << ": its matches were left though its text had not changed";
            }
        }
        if (replacing && !stopped) {
            EXPECT_EQ(finder().lastReplacedCount(), replacedMatches) << "Replace All said another count than it made";
        }
        EXPECT_TRUE(alerts.isEmpty()) << alerts.join(QLatin1Char('\n')).toStdString();
        if (testing::Test::HasFailure())
            return;
        for (kit::Document* document : controller->documents())
            document->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }
}

} // namespace
