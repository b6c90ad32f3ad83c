// The document's saved state under any interleaving of the edits a user makes with
// saves, checked against a plain model of the text, the file's text and the undo
// stack: keys that run on into the typing of the moment of a Save, keys after a
// caret move, pastes, drops from another program and drags within the text, an
// entry of the completion list taken with Return, undos and redos, side files written
// at once, Revert, a file changed by another program (read again, or asked about:
// Keep Current Version or Revert), with each Save made in the window's turn or on a worker that the test holds
// and lets go of at every point of its write. After every step the edited mark is set exactly when
// the text differs from the file's, the file holds the text of a save, and a
// document that says its side file holds its changes has them there.

#include "document/MyDocument.h"
#include "document/DocumentSystem.h"
#include "document/MyDocumentController.h"
#include "document/DocumentWindowController.h"
#include "editor/CodeCompletionController.h"
#include "editor/KELHTMLView.h"
#include "editor/TextFinder.h"
#include "kit/Alert.h"
#include "kit/NotificationCenter.h"
#include "syntax/SyntaxManager.h"
#include "syntax/SyntaxType.h"
#include "kit/StringEncodings.h"
#include "kit/UndoManager.h"
#include "kit/UserDefaults.h"
#include "kit/document/DocumentTestSupport.h"
#include "kit/document/FileRecovery.h"
#include "document/KELFilePrefsManager.h"
#include "SeededRandom.h"
#include "support/Notifications.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QClipboard>
#include <QDir>
#include <QMutex>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QLineEdit>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QWaitCondition>

#include <atomic>
#include <limits>
#include <map>
#include <optional>
#include <vector>

using testsupport::fileBytes;
using testsupport::writeBytes;

namespace {

using Point = MyDocument::SaveWorkerPoint;

// Holds a save's worker at each of its points until the test lets it go; the window's
// hand-over of a save to a worker and the worker's report of its end are counted.
class WorkerGate {
public:
    void reach(Point point)
    {
        QMutexLocker lock(&m_mutex);
        if (point == Point::Reported) {
            ++m_reported;
            m_changed.wakeAll();
            return;
        }
        const int me = ++m_held;
        m_changed.wakeAll();
        while (m_released < me)
            m_changed.wait(&m_mutex);
    }
    void noteStarted() { ++m_started; }
    // Lets the held worker go on to its next point (or its end), and waits until it is there.
    bool releaseOne()
    {
        QMutexLocker lock(&m_mutex);
        if (m_released >= m_held)
            return false;
        ++m_released;
        m_changed.wakeAll();
        return true;
    }
    // Waits until no worker runs: each handed a save is held at a point or has reported.
    bool settle()
    {
        QMutexLocker lock(&m_mutex);
        QDeadlineTimer deadline(20000);
        while (!(m_held > m_released || m_reported == m_started)) {
            if (!m_changed.wait(&m_mutex, deadline))
                return false;
        }
        return true;
    }
    bool isHolding()
    {
        QMutexLocker lock(&m_mutex);
        return m_held > m_released;
    }
    // Lets every worker go, for the end of a run.
    void releaseAll()
    {
        QMutexLocker lock(&m_mutex);
        m_released = std::numeric_limits<int>::max();
        m_changed.wakeAll();
    }

private:
    QMutex m_mutex;
    QWaitCondition m_changed;
    int m_held = 0;
    int m_released = 0;
    int m_reported = 0;
    std::atomic<int> m_started = 0;
};

// The plain model: the text, the text on disk, the undo and redo stacks of whole texts,
// whether an undo group is open (until the event loop turns) and whether typing runs on.
struct Model {
    struct Step {
        QString before;
        QString after;
    };
    QString text;
    QString disk;
    std::vector<Step> undo;
    std::vector<Step> redo;
    bool groupOpen = false;
    bool typingRuns = false;
    qsizetype typingEnd = -1;
    // The document's file; the texts Save To wrote into copies, by their paths.
    QString file;
    std::map<QString, std::pair<QString, kit::StringEncoding>> copies;
    // The encoding chosen in Get Info, the one of the file, and whether a save is to carry
    // the one chosen to the file.
    kit::StringEncoding encoding = kit::UTF8StringEncoding;
    kit::StringEncoding diskEncoding = kit::UTF8StringEncoding;
    bool encodingPending = false;
    // Brought back from its side file after a crash: edited until a save of its file.
    bool recovered = false;
    // Saves asked for and not ended, in order: the text each writes, once it is taken,
    // and where (the document's file, a new file that becomes it, or a copy). The quit
    // review waits for the saves asked for before it, then saves an edited document.
    enum class Kind { Save, SaveAs, SaveTo, QuitReview };
    struct Save {
        std::optional<QString> written;
        std::shared_ptr<bool> ended;
        std::shared_ptr<bool> saved;
        Kind kind = Kind::Save;
        QString target;
        bool asking = false; // the quit review asked, and saves
        bool copyDeclares = false; // Save To updates the declaration in its copy only
        bool retakes = false; // handed back by its worker, it takes the text again
    };
    std::vector<Save> saves;

    // A change recorded in the undo stack: the open group takes it, or it makes a step.
    void changed(const QString& now)
    {
        if (groupOpen && !undo.empty()) {
            undo.back().after = now;
        } else {
            undo.push_back({text, now});
            groupOpen = true;
        }
        redo.clear();
        text = now;
    }
    void breakTyping()
    {
        groupOpen = false;
        typingRuns = false;
    }
};

class MyDocumentSavedStateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        kit::UserDefaults::standard().resetForTesting();
        KELFilePrefsManager::resetSharedForTesting();
        kit::DocumentController::resetSharedForTesting();
        controller = new MyDocumentController(qApp);
        QDir(kit::Document::autosaveFolder()).removeRecursively();
        kit::Alert::setResponderForTesting([this](const kit::Alert& alert) {
            // The quit review's question is answered Save.
            if (alert.messageText().startsWith(QStringLiteral("Do you want to save the changes made to the document"))) {
                if (saveQuestion)
                    saveQuestion();
                return int(kit::Alert::FirstButtonReturn);
            }
            // A page that declares another encoding than the one it is saved in: Update Declaration.
            if (alert.messageText().contains(QStringLiteral("declares the encoding")) && declarationQuestion) {
                declarationQuestion();
                return int(kit::Alert::FirstButtonReturn);
            }
            // Another program changed the file of the edited page: Keep Current Version or Revert.
            if (alert.informativeText().contains(QStringLiteral("has been modified by another application"))) {
                ++outsideChangeQuestions;
                return keepCurrentVersion ? int(kit::Alert::FirstButtonReturn) : int(kit::Alert::SecondButtonReturn);
            }
            // Revert to the version saved: Revert.
            if (alert.messageText().startsWith(QStringLiteral("Do you want to revert to the most recently saved version")))
                return int(kit::Alert::FirstButtonReturn);
            alerts << (alert.messageText() + QLatin1Char('|') + alert.informativeText());
            return int(kit::Alert::ThirdButtonReturn);
        });
        kit::Document::setSavePanelResponderForTesting([this](kit::Document&, kit::SaveOperation) { return chosenURL; });
    }
    void TearDown() override
    {
        gate.releaseAll();
        MyDocument::setSaveWorkerPauseForTesting({});
        kit::Document::setSideFileDelays(1000, 3000);
        kit::Alert::setResponderForTesting({});
        kit::Document::setSavePanelResponderForTesting({});
        TextFinder::sharedInstance().setTextViewProviderForTesting({});
        kit::DocumentController::resetSharedForTesting();
        KELFilePrefsManager::resetSharedForTesting();
    }

    QTemporaryDir dir;
    MyDocumentController* controller = nullptr;
    QStringList alerts;
    std::function<void()> saveQuestion; // the quit review asks whether to save
    std::function<void()> declarationQuestion; // a save asks about the page's declaration
    QUrl chosenURL;                     // what the Save As and Save To panels give
    bool keepCurrentVersion = true;     // the answer to a file changed by another program
    int outsideChangeQuestions = 0;
    WorkerGate gate;
};

// A character never typed before: every edit leaves a text no other step had, so the
// text tells the step it was made at.
QString freshText(int& next, int count)
{
    QString text;
    for (int k = 0; k < count; ++k)
        text += QChar(char16_t(0x4E00 + next++));
    return text;
}

QString sideFileText(kit::Document* doc)
{
    const QString side = doc->autosavedContentsFileURL().toLocalFile();
    if (side.isEmpty())
        return QStringLiteral("<no side file>");
    return QString::fromUtf8(kit::FileRecovery::splitSideFile(fileBytes(side)).text);
}

// KELP_SAVED_STATE_RUNS and KELP_SAVED_STATE_FIRST_SEED run more seeds (or one again).
TEST_F(MyDocumentSavedStateTest, TheEditedMarkIsSetExactlyWhenTheTextDiffersFromTheFile)
{
    const qsizetype lengthBefore = MyDocument::setBackgroundSaveLengthForTesting(1);
    const auto restore = qScopeGuard([lengthBefore] { MyDocument::setBackgroundSaveLengthForTesting(lengthBefore); });
    // The save handed to a worker takes the text as it is then: the first one waiting.
    std::function<void()> textTaken;
    MyDocument::setSaveWorkerPauseForTesting([this, &textTaken](Point point) {
        if (point == Point::Started) {
            gate.noteStarted();
            if (textTaken)
                textTaken();
        } else {
            gate.reach(point);
        }
    });
    // The list of tags offers itself as the user types.
    SyntaxType* html = SyntaxManager::sharedInstance().typeForName(QStringLiteral("HTML"));
    ASSERT_TRUE(html);
    const bool automatic = html->usesAutoCompletion();
    html->setUsesAutoCompletion(true);
    CodeCompletionController::sharedInstance(); // the list the documents offer their entries to
    const auto restoreCompletion = qScopeGuard([html, automatic] {
        CodeCompletionController::sharedInstance().close();
        html->setUsesAutoCompletion(automatic);
    });
    QString file;
    const int runs = qEnvironmentVariableIntValue("KELP_SAVED_STATE_RUNS");
    const quint32 firstSeed = quint32(qMax(1, qEnvironmentVariableIntValue("KELP_SAVED_STATE_FIRST_SEED")));
    const int Runs = runs > 0 ? runs : 6;
    constexpr int Steps = 160;
    int completionsTaken = 0;
    int keptOverOutsideChanges = 0;
    for (quint32 seed = firstSeed; seed < firstSeed + quint32(Runs); ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        kit::Document::setSideFileDelays(int(seed % 3) * 5, 20);
        // A file of its own: the encoding a run chose in Get Info is remembered for its file.
        file = dir.filePath(QStringLiteral("page-%1.html").arg(seed));
        const QString initial = QStringLiteral("<p>on disk</p>\n");
        ASSERT_TRUE(writeBytes(file, initial.toUtf8()));
        kit::Error error;
        auto* doc = qobject_cast<MyDocument*>(controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(file), true, &error));
        ASSERT_TRUE(doc && doc->textView() && doc->windowController()); // in its window: Save All saves it
        KELHTMLView* view = doc->textView();
        const QString store = dir.filePath(QStringLiteral("windows-%1.plist").arg(seed));
        // The front window's document gives the completion list its entries.
        view->window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view->window()));
        Model model;
        model.text = model.disk = initial;
        model.file = file;
        int named = 0; // files Save As and Save To made
        SeededRandom random(seed);
        int next = 0;
        bool onWorker = true; // how the saves asked for now are made
        // Whether the bytes of the text in the encoding chosen read otherwise in the encoding
        // the page declares: the worker then hands the save back to the window, which asks
        // (when the declaration is still there) and starts it again with the text as it is then.
        auto misread = [&model](const QString& text) {
            const kit::EncodingDeclaration declared = kit::encodingDeclaration(text.left(4096).toLatin1());
            if (declared.encoding == kit::NoEncoding || declared.encoding == model.encoding)
                return false;
            const std::optional<QByteArray> bytes = kit::encodeString(text, model.encoding);
            return !bytes || kit::decodeString(*bytes, declared.encoding) != text;
        };
        textTaken = [&model, &misread] {
            for (Model::Save& save : model.saves) {
                // A review that ended without asking, or waits to ask, saves nothing.
                if (*save.ended || (save.kind == Model::Kind::QuitReview && !save.asking))
                    continue;
                if (!save.written || save.retakes) {
                    save.written = model.text;
                    save.retakes = !(save.kind == Model::Kind::SaveTo && save.copyDeclares) && misread(model.text);
                    model.breakTyping();
                    return;
                }
            }
        };
        const auto forget = qScopeGuard([&textTaken] { textTaken = {}; });

        auto caret = [&] { return view->selectedRange(); };
        auto typeText = [&](const QString& keys) {
            const kit::Range at = caret();
            const bool joins = model.typingRuns && at.length == 0 && at.location == model.typingEnd;
            QString now = model.text;
            now.replace(at.location, at.length, keys);
            if (joins) {
                model.undo.back().after = now;
                model.text = now;
            } else {
                model.changed(now);
            }
            model.typingRuns = true;
            model.typingEnd = at.location + keys.size();
            for (QChar key : keys)
                QTest::sendKeyEvent(QTest::Click, view, Qt::Key_unknown, QString(key), Qt::NoModifier);
        };
        auto typeKeys = [&](int count) { typeText(freshText(next, count)); };
        // An edit that is a step of its own (a paste, a drop, a completion), made by `edit`.
        auto editApart = [&](const QString& now, const std::function<void()>& edit) {
            model.typingRuns = false;
            model.changed(now);
            edit();
        };
        // The text with its declaration naming the encoding saved in, as Update Declaration makes it.
        auto declaring = [&model](const QString& text) {
            const kit::EncodingDeclaration found = kit::encodingDeclaration(text.left(4096).toLatin1());
            QString updated = text;
            if (found.position >= 0)
                updated.replace(found.position, found.name.size(), kit::ianaCharsetName(model.encoding));
            return updated;
        };
        // The saves that ended: the file holds what each wrote; the next one under way
        // took the text as it was when the one before it ended.
        auto settleSaves = [&] {
            while (!model.saves.empty() && *model.saves.front().ended) {
                const Model::Save ended = model.saves.front();
                model.saves.erase(model.saves.begin());
                if (*ended.saved && ended.written) {
                    if (ended.kind == Model::Kind::SaveTo) {
                        model.copies[ended.target] = {ended.copyDeclares ? declaring(*ended.written) : *ended.written, model.encoding};
                    } else {
                        model.disk = *ended.written;
                        model.diskEncoding = model.encoding;
                        model.encodingPending = false;
                        model.recovered = false;
                        if (ended.kind == Model::Kind::SaveAs)
                            model.file = ended.target;
                    }
                }
                // Quitting after the review loses nothing: it saved what the window holds.
                if (ended.kind == Model::Kind::QuitReview) {
                    EXPECT_EQ(model.text, model.disk) << "the quit review let the program quit with unsaved keys";
                }
                // The text is the one written: typing from here on is a step of its own.
                // Keys typed during the save run on into the typing after it.
                if (ended.written && model.text == *ended.written)
                    model.breakTyping();
                // The next save made in the window's turn takes the text as it is now, and
                // typing after it is a new step (one on a worker takes it when handed it).
                if (!onWorker && !model.saves.empty() && !model.saves.front().written
                    && model.saves.front().kind != Model::Kind::QuitReview) {
                    model.saves.front().written = model.text;
                    model.breakTyping();
                }
            }
        };
        // The window's turn: undo groups close, the window hears of the saves that ended.
        auto turn = [&] {
            for (int round = 0; round < 3; ++round)
                QCoreApplication::processEvents();
            model.groupOpen = false;
            settleSaves();
        };
        // Save (from its menu item or Save All), Save As, Save To or the quit review.
        auto startSave = [&](Model::Kind kind, bool all) {
            const bool idle = model.saves.empty();
            if (idle) { // in the window's turn, or on a worker
                onWorker = random(2) != 0;
                MyDocument::setBackgroundSaveLengthForTesting(onWorker ? 1 : std::numeric_limits<qsizetype>::max());
            }
            Model::Save save{std::nullopt, std::make_shared<bool>(false), std::make_shared<bool>(false), kind, {}};
            if (kind == Model::Kind::SaveAs || kind == Model::Kind::SaveTo)
                save.target = dir.filePath(QStringLiteral("named-%1-%2.html").arg(seed).arg(++named));
            if (idle && !onWorker && kind != Model::Kind::QuitReview) {
                save.written = model.text;
                model.breakTyping();
            }
            model.saves.push_back(save);
            auto done = [ended = save.ended, saved = save.saved](kit::Document*, bool didSave) {
                *ended = true;
                *saved = didSave;
            };
            switch (kind) {
            case Model::Kind::Save:
                if (all) {
                    // Save All has no word for its end: it ends before what is asked after it.
                    doc->windowController()->saveAll();
                    doc->afterSaveUnderWay([done] { done(nullptr, true); });
                } else
                    doc->saveDocumentWithDelegate(done);
                break;
            case Model::Kind::SaveAs:
            case Model::Kind::SaveTo:
                chosenURL = QUrl::fromLocalFile(save.target);
                doc->runModalSavePanel(kind == Model::Kind::SaveAs ? kit::SaveOperation::SaveAs : kit::SaveOperation::SaveTo, done);
                break;
            case Model::Kind::QuitReview:
                controller->reviewUnsavedDocumentsBeforeQuitting(
                    [done](bool, const QList<QPointer<kit::Document>>&) { done(nullptr, true); });
                break;
            }
            settleSaves();
        };
        // The quit review asks about the document when the saves before it ended, and again
        // after its own save while the text still differs from the file.
        saveQuestion = [&] {
            settleSaves(); // the saves before it ended
            ASSERT_FALSE(model.saves.empty());
            Model::Save& review = model.saves.front();
            ASSERT_EQ(review.kind, Model::Kind::QuitReview) << "the quit review asked before the saves before it ended";
            if (review.written) {
                model.disk = *review.written;
                model.diskEncoding = model.encoding;
                model.encodingPending = false;
                model.recovered = false;
                if (model.text == *review.written)
                    model.breakTyping();
            }
            EXPECT_TRUE(model.text != model.disk || model.encodingPending || model.recovered)
                << "the quit review asks about a document whose file holds its text";
            review.asking = true;
            review.written.reset();
            if (!onWorker) {
                review.written = model.text;
                model.breakTyping();
            }
        };
        const auto forgetQuestion = qScopeGuard([this] { saveQuestion = {}; });
        // Update Declaration: the save under way (the first not ended that took its text, or
        // one in the window's turn about to) changes the page's declaration as a step of its
        // own before it marks the text it writes; Save To changes its copy only.
        declarationQuestion = [&] {
            Model::Save* save = nullptr;
            for (Model::Save& candidate : model.saves) {
                if (!*candidate.ended && (candidate.kind != Model::Kind::QuitReview || candidate.asking)) {
                    save = &candidate;
                    break;
                }
            }
            ASSERT_TRUE(save) << "a declaration question with no save under way";
            if (save->kind == Model::Kind::SaveTo) {
                save->copyDeclares = true;
                if (!onWorker && !save->written)
                    save->written = model.text;
                return;
            }
            model.breakTyping();
            model.changed(declaring(model.text));
            model.groupOpen = false;
            // The save writes the text as it is now: in the window's turn at once, on a worker
            // once it is handed the text again.
            if (onWorker)
                save->written.reset();
            else
                save->written = model.text;
        };
        const auto forgetDeclarationQuestion = qScopeGuard([this] { declarationQuestion = {}; });
        TextFinder::sharedInstance().setTextViewProviderForTesting([view] { return view; });


        QSet<QString> seen{model.text}; // every text the document held
        QStringList trail; // the last steps, for a failure's message
        for (int step = 0; step < Steps; ++step) {
            const int action = int(random(37));
            std::string name;
            if (action < 5) {
                name = "type";
                typeKeys(1 + int(random(3)));
            } else if (action < 7) {
                name = "move, type";
                const qsizetype at = caret().location;
                const bool left = at > 0 && (at == model.text.size() || random(2) == 0);
                QTest::keyClick(view, left ? Qt::Key_Left : Qt::Key_Right);
                model.typingRuns = false; // the undo group of the turn stays open
                typeKeys(1 + int(random(3)));
            } else if (action < 8) {
                name = "paste";
                const QString pasted = QLatin1Char('[') + freshText(next, 2) + QLatin1Char(']');
                QGuiApplication::clipboard()->setText(pasted);
                const kit::Range at = caret();
                QString now = model.text;
                now.replace(at.location, at.length, pasted);
                model.typingRuns = false;
                model.changed(now);
                QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier);
            } else if (action < 10) {
                name = "undo";
                QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
                model.breakTyping();
                if (!model.undo.empty()) {
                    model.redo.push_back(model.undo.back());
                    model.undo.pop_back();
                    model.text = model.redo.back().before;
                }
            } else if (action < 11) {
                name = "redo";
                QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
                // Nothing to redo while a group is open: it stays open.
                model.typingRuns = false;
                if (!model.redo.empty()) {
                    model.undo.push_back(model.redo.back());
                    model.redo.pop_back();
                    model.text = model.undo.back().after;
                }
            } else if (action < 13) {
                name = "save";
                startSave(Model::Kind::Save, false);
            } else if (action < 17 || action == 25) {
                name = "worker goes on";
                gate.releaseOne();
            } else if (action < 19) {
                name = "turn";
                turn();
            } else if (action == 20) {
                name = "save all";
                startSave(Model::Kind::Save, true);
            } else if (action == 21) {
                name = "save as";
                startSave(Model::Kind::SaveAs, false);
            } else if (action == 22) {
                name = "save to";
                startSave(Model::Kind::SaveTo, false);
            } else if (action == 23) {
                name = "quit review";
                startSave(Model::Kind::QuitReview, false);
            } else if (action == 24) {
                // A letter of the text replaced everywhere by a new one: one step of its own.
                name = "replace all";
                QList<QChar> letters;
                for (QChar c : std::as_const(model.text))
                    if (c.isLetter())
                        letters << c;
                // The search runs on a worker and its edit lands in a later turn: made while
                // no save can start or end meanwhile (none, or the one under way held).
                const bool still = model.saves.empty() || (gate.isHolding() && model.saves.front().written);
                if (!letters.isEmpty() && still) {
                    const QChar replaced = letters.at(random(letters.size()));
                    const QString by = freshText(next, 1);
                    TextFinder& finder = TextFinder::sharedInstance();
                    finder.findTextField()->setText(QString(replaced));
                    finder.replaceTextField()->setText(by);
                    finder.ignoreCaseButton()->setChecked(false);
                    finder.replaceAllScopeMatrix()->button(TextFinder::ReplaceAllScopeEntireText)->setChecked(true);
                    QSignalSpy finished(&finder, &TextFinder::searchFinished);
                    finder.replaceAll();
                    ASSERT_TRUE(finished.count() > 0 || finished.wait(20000)) << "Replace All did not end";
                    model.breakTyping();
                    model.changed(QString(model.text).replace(replaced, by));
                    model.groupOpen = false;
                }
            } else if (action == 26) {
                // The start of a tag typed, and the entry the list offers taken with Return:
                // the entry replaces the word typed, the text around it stays.
                name = "complete";
                // After a new character, so that the entry makes a text never had before.
                typeKeys(1);
                const qsizetype from = caret().location;
                typeText(QStringLiteral("<di"));
                CodeCompletionController& completion = CodeCompletionController::sharedInstance();
                if (!completion.isActive())
                    turn(); // typed ahead of the colouring: the list opens when it gets there
                if (completion.isActive() && completion.selectedRow() >= 0) {
                    const QString before = model.text;
                    const qsizetype wordEnd = caret().location;
                    QTest::keyClick(view, Qt::Key_Return);
                    const QString now = doc->currentString();
                    const qsizetype grown = now.size() - before.size();
                    ASSERT_FALSE(completion.isActive());
                    ASSERT_TRUE(now.startsWith(before.left(from + 1)) && now.endsWith(before.mid(wordEnd))
                        && grown >= 0 && now.mid(from + 1, 2 + grown).startsWith(QStringLiteral("di")))
                        << "the entry taken changed the text outside the word typed";
                    editApart(now, [] {});
                    ++completionsTaken;
                }
            } else if (action == 27) {
                // Text dropped from another program, where the pointer is: a step of its own.
                name = "drop";
                const QString dropped = QLatin1Char('{') + freshText(next, 2) + QLatin1Char('}');
                const qsizetype at = random(model.text.size() + 1);
                QString now = model.text;
                now.insert(at, dropped);
                model.breakTyping(); // a drop closes the undo group the turn had open
                editApart(now, [&] {
                    QMimeData data;
                    data.setText(dropped);
                    ASSERT_TRUE(view->performDrop(&data, at, false));
                });
                model.groupOpen = false;
            } else if (action == 28) {
                // A part of the text dragged to another place in it.
                name = "drag";
                const qsizetype length = model.text.size();
                const qsizetype from = random(length);
                const qsizetype count = 1 + random(qMin<qsizetype>(4, length - from));
                qsizetype to = random(length + 1);
                if (to >= from && to <= from + count)
                    to = from + count == length ? 0 : length;
                if (to >= from && to <= from + count)
                    continue; // nowhere else to put it
                QString now = model.text;
                const QString moved = now.mid(from, count);
                now.remove(from, count);
                now.insert(to > from ? to - count : to, moved);
                // A text had before, made anew by a drag, is edited even when it is the
                // one in the file: the mark follows the steps, not the letters.
                if (seen.contains(now))
                    continue;
                view->setSelectedRange(kit::Range(from, count));
                model.breakTyping(); // a drop closes the undo group the turn had open
                editApart(now, [&] {
                    QMimeData data;
                    data.setText(moved);
                    ASSERT_TRUE(view->performDrop(&data, to, true));
                });
                model.groupOpen = false;
            } else if (action == 29 || action == 30) {
                // A declaration of an encoding the page is not saved in: put at its start, or
                // in place of the one it has.
                name = "declare";
                const QString other = model.encoding == kit::UTF8StringEncoding ? QStringLiteral("gb18030")
                                                                                 : QStringLiteral("iso-8859-1");
                const kit::EncodingDeclaration found = kit::encodingDeclaration(model.text.left(4096).toLatin1());
                const kit::Range range = found.position >= 0 ? kit::Range(found.position, found.name.size()) : kit::Range(0, 0);
                const QString declaration = found.position >= 0 ? other : QStringLiteral("<meta charset=\"%1\">").arg(other);
                QString now = model.text;
                now.replace(range.location, range.length, declaration);
                // The same declaration again, or a text had before made anew: edited by the
                // step even where the file holds it, as for a drag.
                if (seen.contains(now))
                    continue;
                editApart(now, [&] { doc->replaceCharactersInRange(range, declaration); });
            } else if (action == 33 || action == 34) {
                // Killed, started again, killed again at once and started again: each start
                // brings the text back from what the side file held at the kill (the file's
                // text when there was none), as unsaved changes without their undo.
                name = "crash";
                if (model.encoding != kit::UTF8StringEncoding || model.encodingPending || model.diskEncoding != kit::UTF8StringEncoding)
                    continue;
                // After the saves under way (a kill during a save is the fault suite's).
                while (!model.saves.empty()) {
                    gate.releaseOne();
                    ASSERT_TRUE(gate.settle());
                    turn();
                }
                // At once, or once the side file holds every change.
                const bool sideFileWhole = random(3) != 0;
                if (sideFileWhole) {
                    ASSERT_TRUE(QTest::qWaitFor([&] { return !doc->hasUnautosavedChanges(); }, 10000));
                }
                for (int kill = 0; kill < 2; ++kill) {
                    // What the kill leaves: the saved windows (as they are now, or as saved
                    // before: they may name no side file, or one gone since) and the side file as
                    // it is on disk now, written by a process that has ended.
                    if (random(2) == 0 || !QFileInfo::exists(store))
                        KELSaveWindowsForRestoration(store);
                    const QByteArray windows = fileBytes(store);
                    const QString side = doc->autosavedContentsFileURL().toLocalFile();
                    std::optional<QByteArray> left;
                    if (!side.isEmpty() && QFileInfo::exists(side)) {
                        const kit::FileRecovery::SideFileContents parts = kit::FileRecovery::splitSideFile(fileBytes(side));
                        std::optional<kit::FileRecovery::SideFileRecord> record = kit::FileRecovery::readSideFileRecord(side);
                        ASSERT_TRUE(record);
                        record->owner = QStringLiteral("1-ended");
                        left = kit::FileRecovery::sideFileBytes(parts.text, *record);
                    }
                    const QString text = left ? QString::fromUtf8(kit::FileRecovery::splitSideFile(*left).text) : model.disk;
                    doc->close();
                    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                    ASSERT_TRUE(writeBytes(store, windows));
                    if (left) {
                        QDir().mkpath(QFileInfo(side).absolutePath());
                        ASSERT_TRUE(writeBytes(side, *left));
                    }
                    KELStartDocumentSystem(store);
                    doc = qobject_cast<MyDocument*>(controller->documentForURL(QUrl::fromLocalFile(model.file)));
                    if (!doc) // nothing unsaved: the user opens the file again
                        doc = qobject_cast<MyDocument*>(controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(model.file), true, &error));
                    ASSERT_TRUE(doc && doc->textView() && doc->windowController());
                    view = doc->textView();
                    TextFinder::sharedInstance().setTextViewProviderForTesting([view] { return view; });
                    view->window()->activateWindow();
                    ASSERT_TRUE(QTest::qWaitForWindowActive(view->window()));
                    ASSERT_EQ(doc->currentString().toStdString(), text.toStdString()) << "the start lost what the side file held";
                    model.text = text;
                    model.undo.clear();
                    model.redo.clear();
                    model.breakTyping();
                    model.groupOpen = false;
                    model.recovered = bool(left);
                    if (left) {
                        ASSERT_TRUE(doc->isDocumentEdited()) << "recovered changes are not marked unsaved";
                        // The file is as the side file says it was (no program changed it since).
                        if (sideFileWhole) {
                            ASSERT_EQ(int(doc->recovery()), int(kit::Document::Recovery::Recovered))
                                << "the side file records another version of the file than the one on disk";
                        }
                    }
                }
            } else if (action == 31 || action == 32) {
                // Get Info's encoding: the next save of the file writes it (and asks about the
                // declaration when the page has one of another encoding).
                name = "get info";
                if (!model.saves.empty())
                    continue;
                model.encoding = model.encoding == kit::UTF8StringEncoding ? kit::GB18030StringEncoding : kit::UTF8StringEncoding;
                model.encodingPending = true;
                doc->setDocumentEncoding(model.encoding);
            } else if (action == 35) {
                // Another program writes the file: an unedited page is read again, an edited
                // one asks, and keeps its text (Keep Current Version, which leaves it edited
                // whatever undo does) or takes the file's (Revert). The file read again
                // clears the undo.
                name = "outside change";
                if (!model.saves.empty() || model.encodingPending || model.diskEncoding != kit::UTF8StringEncoding)
                    continue;
                turn();
                const QString other = model.disk + freshText(next, 2);
                ASSERT_TRUE(writeBytes(model.file, other.toUtf8()));
                const bool edited = doc->isDocumentEdited();
                keepCurrentVersion = random(2) == 0;
                const int asked = outsideChangeQuestions;
                kit::NotificationCenter::defaultCenter().post(KELDocumentDidBecomeActiveNotification, doc);
                model.disk = other;
                if (edited && keepCurrentVersion) {
                    name = "outside change, keep current version";
                    ++keptOverOutsideChanges;
                    ASSERT_TRUE(QTest::qWaitFor([&] { return outsideChangeQuestions > asked; }, 10000)) << "never asked";
                    turn();
                    // The side file is written again at once, to record the version kept over
                    // (a kill before that finds the version it recorded, and says the file changed).
                    ASSERT_TRUE(QTest::qWaitFor([&] { return !doc->hasUnautosavedChanges(); }, 10000));
                } else {
                    name = edited ? "outside change, revert" : "outside change, read again";
                    ASSERT_TRUE(QTest::qWaitFor([&] { return doc->currentString() == other && !doc->isDocumentEdited(); }, 10000))
                        << "the file was not read again";
                    turn();
                    model.text = other;
                    model.undo.clear();
                    model.redo.clear();
                    model.recovered = false;
                    model.breakTyping();
                }
                ASSERT_EQ(outsideChangeQuestions - asked, edited ? 1 : 0);
            } else if (action == 36) {
                // Revert to the version saved: the file's text, without undo.
                name = "revert";
                if (!model.saves.empty() || model.encodingPending || model.diskEncoding != kit::UTF8StringEncoding)
                    continue;
                turn();
                doc->revertDocumentToSaved();
                model.text = model.disk;
                model.undo.clear();
                model.redo.clear();
                model.recovered = false;
                model.breakTyping();
                turn();
            } else if (random(3) == 0) {
                // The autosave timer's turn, or the one before quitting.
                name = "autosave";
                if (random(2) == 0)
                    doc->autosaveInBackground({});
                else
                    controller->autosaveAllDocuments({});
            } else {
                name = "side files now";
                controller->writeSideFilesNow();
            }
            seen.insert(model.text);
            trail << QString::fromStdString(name);
            if (trail.size() > 60)
                trail.removeFirst();
            ASSERT_TRUE(gate.settle()) << "a save's worker did not reach its next point";
            SCOPED_TRACE(testing::Message() << "step " << step << ", the last steps: " << trail.join(QStringLiteral(", ")).toStdString());
            const QString text = doc->currentString();
            ASSERT_EQ(text.toStdString(), model.text.toStdString()) << "the model of the text is wrong";
            // A save under way may have written its text already; the window knows it once it ends.
            // A save under way writes in the encoding chosen when it began (none is chosen meanwhile).
            const kit::StringEncoding written = model.saves.empty() ? model.diskEncoding : model.encoding;
            const QString onDisk = kit::decodeStringLeniently(fileBytes(model.file), written).value_or(QString());
            const QString onDiskBefore = kit::decodeStringLeniently(fileBytes(model.file), model.diskEncoding).value_or(QString());
            ASSERT_EQ(doc->fileURL().toLocalFile(), model.file);
            for (const auto& [path, copy] : model.copies)
                ASSERT_EQ(kit::decodeStringLeniently(fileBytes(path), copy.second).value_or(QString()).toStdString(), copy.first.toStdString())
                    << "Save To left a copy without its text";
            const bool writing = !model.saves.empty() && model.saves.front().written;
            if (!(writing && onDisk == *model.saves.front().written)) {
                ASSERT_EQ(onDiskBefore.toStdString(), model.disk.toStdString()) << "the file holds the text of no save";
            }
            const bool edited = text != model.disk || model.encodingPending || model.recovered;
            ASSERT_EQ(doc->isDocumentEdited(), edited)
                << (edited ? "the text differs from the file, and the document says it is saved"
                           : "the file holds the text, and the document says it is edited");
            if (!doc->isDocumentEdited() && model.saves.empty()) {
                ASSERT_EQ(onDisk, text) << "the document says the file holds a text it lacks";
            }
            // The side file follows steps: changes of a group still open count once it closes.
            if (doc->isDocumentEdited() && !doc->hasUnautosavedChanges() && !doc->undoManager()->hasOpenChanges()) {
                ASSERT_EQ(sideFileText(doc).toStdString(), text.toStdString()) << "the side file lacks changes it is said to hold";
            }
        }
        // The saves still under way end.
        while (!model.saves.empty()) {
            gate.releaseOne();
            ASSERT_TRUE(gate.settle());
            turn();
        }
        EXPECT_EQ(kit::decodeStringLeniently(fileBytes(model.file), model.diskEncoding).value_or(QString()), model.disk);
        EXPECT_EQ(doc->isDocumentEdited(), doc->currentString() != model.disk || model.encodingPending || model.recovered);
        EXPECT_TRUE(alerts.isEmpty()) << alerts.join('\n').toStdString();
        doc->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_GT(completionsTaken, 0) << "the list never offered an entry after \"<di\"";
    EXPECT_GT(keptOverOutsideChanges, 0) << "no edited page kept its text over another program's";
}

// Keys typed while a Save is written on a worker, running on into the typing of the
// moment of the Save, reach the side file during the save: once it ended the document is
// still edited, the side file still holds the keys, and it is written again at once to
// record the version of the file just saved (a start after a kill then knows the text
// is based on it). Undone back to the saved text, the document is unedited.
TEST_F(MyDocumentSavedStateTest, KeysTypedDuringASaveKeepTheirSideFile)
{
    const qsizetype lengthBefore = MyDocument::setBackgroundSaveLengthForTesting(1);
    const auto restore = qScopeGuard([lengthBefore] { MyDocument::setBackgroundSaveLengthForTesting(lengthBefore); });
    MyDocument::setSaveWorkerPauseForTesting([this](Point point) {
        if (point == Point::Started)
            gate.noteStarted();
        else
            gate.reach(point);
    });
    // Side files are written only when asked, or at once.
    kit::Document::setSideFileDelays(60000, 60000);
    const QString file = dir.filePath(QStringLiteral("page.html"));
    ASSERT_TRUE(writeBytes(file, "<p>on disk</p>"));
    kit::Error error;
    auto* doc = qobject_cast<MyDocument*>(controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(file), false, &error));
    ASSERT_TRUE(doc && doc->textView());
    KELHTMLView* view = doc->textView();
    QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
    auto type = [&](const QString& keys) {
        for (QChar key : keys)
            QTest::sendKeyEvent(QTest::Click, view, Qt::Key_unknown, QString(key), Qt::NoModifier);
    };
    type(QStringLiteral("ab"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !doc->undoManager()->hasOpenChanges(); }, 10000));
    const QString saved = doc->currentString();
    bool ended = false;
    doc->saveDocumentWithDelegate([&](kit::Document*, bool) { ended = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.isHolding(); }, 10000)) << "the save was not made on a worker";
    type(QStringLiteral("cd"));
    const QString typed = doc->currentString();
    ASSERT_EQ(typed, saved + QStringLiteral("cd"));
    controller->writeSideFilesNow(); // handed to the worker that writes side files
    ASSERT_TRUE(QTest::qWaitFor([&] { return sideFileText(doc) == typed; }, 10000));
    while (gate.releaseOne())
        ASSERT_TRUE(gate.settle());
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 10000));
    EXPECT_EQ(QString::fromUtf8(fileBytes(file)), saved);
    EXPECT_TRUE(doc->isDocumentEdited()) << "the keys typed during the save are marked saved";
    EXPECT_EQ(sideFileText(doc), typed) << "the side file went with the save";
    const QByteArray written = kit::contentHash(fileBytes(file));
    EXPECT_TRUE(QTest::qWaitFor([&] {
        const std::optional<kit::FileRecovery::SideFileRecord> record =
            kit::FileRecovery::readSideFileRecord(doc->autosavedContentsFileURL().toLocalFile());
        return record && record->base.hash == written && !doc->hasUnautosavedChanges();
    }, 10000)) << "the side file was not written again after the save";
    EXPECT_EQ(sideFileText(doc), typed);

    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(doc->currentString(), saved);
    EXPECT_FALSE(doc->isDocumentEdited());
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join('\n').toStdString();
    doc->close();
}

// Each replacement character read from bytes the page's encoding does not read carries
// those bytes through any edit: cuts and deletes, pastes of a copy within the page, moves
// by drag, Replace All, undos and redos, in any order; a replacement character that came
// from no bytes (pasted from another program, or one the file held as such) is written as
// the encoding writes it. The oracle is the model's file: each character with its bytes.
TEST_F(MyDocumentSavedStateTest, FaultyCharactersKeepTheirOwnBytesThroughEveryEdit)
{
    const qsizetype lengthBefore = MyDocument::setBackgroundSaveLengthForTesting(1);
    const auto restore = qScopeGuard([lengthBefore] { MyDocument::setBackgroundSaveLengthForTesting(lengthBefore); });
    kit::Document::setSideFileDelays(60000, 60000);
    // A character of the page, with the bytes the file holds for it when it is faulty.
    struct Character {
        QChar c;
        QByteArray bytes;
        bool operator==(const Character&) const = default;
    };
    using Text = std::vector<Character>;
    auto plain = [](const Text& text) {
        QString s;
        for (const Character& k : text)
            s += k.c;
        return s;
    };
    auto fileOf = [](const Text& text) {
        QByteArray bytes;
        for (const Character& k : text)
            bytes += k.bytes.isEmpty() ? QString(k.c).toUtf8() : k.bytes;
        return bytes;
    };
    // Five faulty sequences, each its own bytes, and one replacement character the file
    // holds as such.
    const QByteArray page("<meta charset=\"utf-8\">\n<p>a\xFF" "b\xFE" "c\x80" "d\xC0" "e\xC3(f \xEF\xBF\xBD g</p>\n");
    const QString file = dir.filePath(QStringLiteral("faulty.html"));
    const int runs = qEnvironmentVariableIntValue("KELP_SAVED_STATE_RUNS");
    for (quint32 seed = 1; seed <= quint32(runs > 0 ? runs : 4); ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        ASSERT_TRUE(writeBytes(file, page));
        kit::Error error;
        auto* doc = qobject_cast<MyDocument*>(controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(file), true, &error));
        ASSERT_TRUE(doc && doc->textView());
        KELHTMLView* view = doc->textView();
        QCoreApplication::processEvents();
        alerts.clear(); // the notice of the faulty bytes
        Text model;
        {
            const QString read = doc->currentString();
            const QByteArray faulty[] = {"\xFF", "\xFE", "\x80", "\xC0", "\xC3"};
            int next = 0;
            for (const QChar c : read) {
                const bool fromBytes = c == QChar(0xFFFD) && next < 5;
                model.push_back({c, fromBytes ? faulty[next++] : QByteArray()});
            }
            ASSERT_EQ(next, 5) << read.toStdString();
            ASSERT_EQ(fileOf(model), page) << "the model of the page read is wrong";
        }
        std::vector<Text> undo, redo;
        Text clipboard;
        SeededRandom random(seed);
        auto turn = [] {
            for (int round = 0; round < 3; ++round)
                QCoreApplication::processEvents();
        };
        auto step = [&](const Text& now) {
            undo.push_back(model);
            redo.clear();
            model = now;
        };
        // A piece around a faulty character, more often than not.
        auto pieceAround = [&]() -> kit::Range {
            std::vector<qsizetype> faulty;
            for (size_t i = 0; i < model.size(); ++i)
                if (model[i].c == QChar(0xFFFD))
                    faulty.push_back(qsizetype(i));
            const qsizetype n = qsizetype(model.size());
            qsizetype at = !faulty.empty() && random(4) != 0 ? faulty[random(faulty.size())] : qsizetype(random(n));
            const qsizetype from = qMax<qsizetype>(0, at - qsizetype(random(3)));
            return kit::Range(from, qMin<qsizetype>(n - from, 1 + qsizetype(random(4))));
        };
        QStringList trail;
        for (int stepNumber = 0; stepNumber < 70; ++stepNumber) {
            // Each edit is a step of its own, as after a click elsewhere.
            doc->undoManager()->breakCoalescing();
            const int action = int(random(12));
            std::string name;
            if (action < 2) {
                name = "cut";
                const kit::Range r = pieceAround();
                view->setSelectedRange(r);
                QTest::keyClick(view, Qt::Key_X, Qt::ControlModifier);
                clipboard.assign(model.begin() + r.location, model.begin() + r.end());
                Text now = model;
                now.erase(now.begin() + r.location, now.begin() + r.end());
                step(now);
            } else if (action < 3) {
                name = "delete";
                const kit::Range r = pieceAround();
                view->setSelectedRange(r);
                QTest::keyClick(view, Qt::Key_Backspace);
                Text now = model;
                now.erase(now.begin() + r.location, now.begin() + r.end());
                step(now);
            } else if (action < 4) {
                name = "copy";
                const kit::Range r = pieceAround();
                view->setSelectedRange(r);
                QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
                clipboard.assign(model.begin() + r.location, model.begin() + r.end());
            } else if (action < 6) {
                if (clipboard.empty())
                    continue;
                name = "paste";
                const qsizetype at = qsizetype(random(model.size() + 1));
                view->setSelectedRange(kit::Range(at, 0));
                QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier);
                Text now = model;
                now.insert(now.begin() + at, clipboard.begin(), clipboard.end());
                step(now);
            } else if (action < 7) {
                // Text from another program: its replacement character stands for no bytes.
                name = "paste from elsewhere";
                QGuiApplication::clipboard()->setText(QStringLiteral("[\uFFFD]"));
                clipboard = {{QLatin1Char('['), {}}, {QChar(0xFFFD), {}}, {QLatin1Char(']'), {}}};
                const qsizetype at = qsizetype(random(model.size() + 1));
                view->setSelectedRange(kit::Range(at, 0));
                QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier);
                Text now = model;
                now.insert(now.begin() + at, clipboard.begin(), clipboard.end());
                step(now);
            } else if (action < 8) {
                name = "drag";
                const kit::Range r = pieceAround();
                qsizetype to = qsizetype(random(model.size() + 1));
                if (to >= r.location && to <= r.end())
                    continue;
                view->setSelectedRange(r);
                std::unique_ptr<QMimeData> data(view->mimeDataForRanges({r}));
                ASSERT_TRUE(view->performDrop(data.get(), to, true));
                Text moved(model.begin() + r.location, model.begin() + r.end());
                Text now = model;
                now.erase(now.begin() + r.location, now.begin() + r.end());
                if (to > r.location)
                    to -= r.length;
                now.insert(now.begin() + to, moved.begin(), moved.end());
                step(now);
            } else if (action < 9) {
                name = "undo";
                QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
                if (!undo.empty()) {
                    redo.push_back(model);
                    model = undo.back();
                    undo.pop_back();
                }
            } else if (action < 10) {
                name = "redo";
                QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
                if (!redo.empty()) {
                    undo.push_back(model);
                    model = redo.back();
                    redo.pop_back();
                }
            } else if (action < 11) {
                // Every replacement character replaced by a letter, in one step.
                name = "replace all";
                if (!plain(model).contains(QChar(0xFFFD)))
                    continue;
                TextFinder& finder = TextFinder::sharedInstance();
                TextFinder::sharedInstance().setTextViewProviderForTesting([view] { return view; });
                finder.findTextField()->setText(QString(QChar(0xFFFD)));
                finder.replaceTextField()->setText(QStringLiteral("R"));
                finder.ignoreCaseButton()->setChecked(false);
                finder.replaceAllScopeMatrix()->button(TextFinder::ReplaceAllScopeEntireText)->setChecked(true);
                QSignalSpy finished(&finder, &TextFinder::searchFinished);
                finder.replaceAll();
                ASSERT_TRUE(finished.count() > 0 || finished.wait(20000)) << "Replace All did not end";
                Text now = model;
                for (Character& k : now)
                    if (k.c == QChar(0xFFFD))
                        k = {QLatin1Char('R'), {}};
                step(now);
            } else {
                name = "save";
                const bool onWorker = random(2) == 0;
                MyDocument::setBackgroundSaveLengthForTesting(onWorker ? 1 : std::numeric_limits<qsizetype>::max());
                bool ended = false;
                doc->saveDocumentWithDelegate([&](kit::Document*, bool) { ended = true; });
                ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 20000));
            }
            turn();
            trail << QString::fromStdString(name);
            SCOPED_TRACE(testing::Message() << "step " << stepNumber << ": " << trail.join(QStringLiteral(", ")).toStdString());
            ASSERT_EQ(doc->currentString().toStdString(), plain(model).toStdString()) << "the model of the text is wrong";
            if (name == "save") {
                ASSERT_EQ(fileBytes(file).toHex(' ').toStdString(), fileOf(model).toHex(' ').toStdString())
                    << "a faulty character lost its bytes or took another's";
            }
        }
        // The last state, written once more through the other way of saving.
        MyDocument::setBackgroundSaveLengthForTesting(std::numeric_limits<qsizetype>::max());
        doc->undoManager()->breakCoalescing();
        view->setSelectedRange(kit::Range(0, 0));
        QTest::keyClicks(view, QStringLiteral("<"));
        model.insert(model.begin(), {QLatin1Char('<'), {}});
        turn();
        bool ended = false;
        doc->saveDocumentWithDelegate([&](kit::Document*, bool) { ended = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 20000));
        EXPECT_EQ(fileBytes(file).toHex(' ').toStdString(), fileOf(model).toHex(' ').toStdString());
        EXPECT_TRUE(alerts.isEmpty()) << alerts.join('\n').toStdString();
        TextFinder::sharedInstance().setTextViewProviderForTesting({});
        doc->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace
