// The editor killed while it holds unsaved text: the next start brings the text
// back and says so, asks before the text meets a file changed since, and leaves
// no half-written file behind, whenever the kill came.

#include "EditorProcess.h"

#include <random>

using namespace faults;

namespace {

QJsonArray windowsOfKind(const QJsonObject& state, const QString& kind)
{
    QJsonArray windows;
    for (const QJsonValue& w : state.value("windows").toArray())
        if (w.toObject().value("kind").toString() == kind && w.toObject().value("visible").toBool())
            windows << w;
    return windows;
}

// Side files in the folder that no open document names: what a kill left behind.
QStringList strayInSideFileFolder(EditorProcess& editor, const EditorHome& home)
{
    QStringList named;
    for (const QJsonValue& d : editor.state().value("documents").toArray())
        named << QFileInfo(d.toObject().value("sideFile").toString()).fileName();
    QStringList stray;
    for (const QString& name : namesIn(home.sideFileFolder()))
        if (!named.contains(name))
            stray << name;
    return stray;
}

} // namespace

// Typed text survives a kill; after the restart it is back, said to be recovered,
// and when another program changed the file meanwhile the user chooses what to keep.
TEST(CrashRecoveryFaults, RecoveredTextIsToldAndAChangedFileIsAskedAbout)
{
    enum Keeps { Recovered, Disk, Both };
    struct Case {
        const char* name;
        bool fileChanged;
        QString answer; // empty: the notice of recovered text, answered "OK"
        Keeps keeps;
    };
    const Case cases[] = {
        {"file unchanged", false, {}, Recovered},
        {"changed, keep recovered", true, "Keep Recovered Changes", Recovered},
        {"changed, keep disk", true, "Use Version on Disk", Disk},
        {"changed, keep both", true, "Keep Both", Both},
    };
    const QByteArray original = "<p>one</p>\n";
    const QByteArray other = "<p>two, written by another program</p>\n";
    const QString recovered = "typed " + QString::fromUtf8(original);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorHome home;
        const QString page = home.files("page.html");
        ASSERT_TRUE(writeFile(page, original));
        {
            EditorProcess editor(home);
            ASSERT_TRUE(editor.start({page}));
            ASSERT_TRUE(editor.waitForKeyboardIn(page));
            ASSERT_TRUE(editor.type("typed "));
            ASSERT_TRUE(editor.waitForSideFileHolding(page, "typed "));
            editor.kill9();
        }
        if (c.fileChanged) {
            ASSERT_TRUE(writeFile(page, other));
        }

        EditorProcess again(home);
        ASSERT_TRUE(again.start());
        const std::optional<Alert> alert = again.waitForAlert(20000);
        ASSERT_TRUE(alert) << "no word of the recovered text; documents: "
                           << QJsonDocument(again.state()).toJson().toStdString();
        EXPECT_TRUE(alert->text().contains("page.html")) << alert->text().toStdString();
        if (c.fileChanged) {
            EXPECT_TRUE(alert->text().contains("changed", Qt::CaseInsensitive)) << alert->text().toStdString();
            EXPECT_TRUE(alert->buttons.contains(c.answer)) << alert->buttons.join(", ").toStdString();
            ASSERT_TRUE(again.answer(c.answer));
        } else {
            EXPECT_TRUE(alert->text().contains("recover", Qt::CaseInsensitive)) << alert->text().toStdString();
            ASSERT_TRUE(again.answer(alert->buttons.value(0, "OK")));
        }
        ASSERT_TRUE(again.waitForLaunch()) << again.alertTexts().toStdString();
        ASSERT_TRUE(again.waitForDocument(page));
        const QJsonObject document = again.document(page);
        if (c.keeps == Recovered) {
            EXPECT_EQ(document.value("text").toString(), recovered);
            EXPECT_TRUE(document.value("edited").toBool());
            // Saved now, it replaces the file without another question: the user chose.
            ASSERT_TRUE(again.waitForKeyboardIn(page)) << QJsonDocument(again.state()).toJson().toStdString();
            ASSERT_TRUE(again.key("Ctrl+S"));
            EXPECT_TRUE(again.waitForState([&](const QJsonObject&) { return !again.document(page).value("edited").toBool(); }, 20000))
                << again.alertTexts().toStdString();
            EXPECT_EQ(readFile(page), recovered.toUtf8());
        } else {
            EXPECT_EQ(document.value("text").toString(), QString::fromUtf8(other));
            EXPECT_FALSE(document.value("edited").toBool());
            EXPECT_EQ(readFile(page), other);
        }
        bool untitledWithRecovered = false;
        for (const QJsonValue& d : again.state().value("documents").toArray())
            untitledWithRecovered = untitledWithRecovered
                || (d.toObject().value("path").toString().isEmpty() && d.toObject().value("text").toString() == recovered);
        EXPECT_EQ(untitledWithRecovered, c.keeps == Both);
        EXPECT_EQ(namesIn(home.files()), QStringList{"page.html"});
    }
}

// A kill at any moment of a side-file write: the next start offers the newest
// text that reached the disk whole, and no temporary stays in the folder.
TEST(CrashRecoveryFaults, AKillDuringASideFileWriteLosesNoEditThatReachedTheDisk)
{
    struct Run {
        std::optional<OnFolderEvent::Moment> moment; // none: after a random delay
        unsigned seed;
    };
    QList<Run> runs = {{OnFolderEvent::Created, 0}, {OnFolderEvent::Whole, 0}, {OnFolderEvent::RenamedInto, 0}};
    for (unsigned seed = 1; seed <= 4; ++seed)
        runs.append({std::nullopt, seed});
    const QByteArray base = QByteArray("<p>a line of the page</p>\n").repeated(20000);
    for (const Run& run : runs) {
        SCOPED_TRACE(run.moment ? OnFolderEvent::name(*run.moment) : "random");
        SCOPED_TRACE(run.seed);
        EditorHome home;
        const QString page = home.files("page.html");
        ASSERT_TRUE(writeFile(page, base));
        const QString first = "first ";
        const QString second = "second ";
        bool precise = false;
        {
            EditorProcess editor(home);
            ASSERT_TRUE(editor.start({page}));
            ASSERT_TRUE(editor.waitForKeyboardIn(page));
            ASSERT_TRUE(editor.type(first));
            ASSERT_TRUE(editor.waitForSideFileHolding(page, first.toUtf8()));
            const QStringList before = namesIn(home.sideFileFolder());
            std::optional<OnFolderEvent> onEvent;
            std::optional<KillAfter> afterDelay;
            if (run.moment) {
                onEvent.emplace(OnFolderEvent::Kill, home.sideFileFolder(), *run.moment, editor.pid(),
                                OnFolderEvent::Options{.ignored = before, .size = qint64(base.size() + 13)});
                precise = onEvent->precise();
            } else {
                std::mt19937 random(run.seed);
                // Around the write after the typing pauses.
                afterDelay.emplace(editor.pid(), std::uniform_int_distribution<int>(600000, 1600000)(random));
            }
            ASSERT_TRUE(editor.type(second));
            editor.waitForExit(20000);
            if (run.moment) {
                EXPECT_TRUE(onEvent->fired()) << "the moment never came " << editor.log().toStdString()
                                              << " side: " << editor.document(page).value("sideFile").toString().toStdString() << " in folder: "
                                              << namesIn(home.sideFileFolder()).join(",").toStdString();
            } else if (editor.isRunning()) {
                editor.kill9();
            }
        }
        EditorProcess again(home);
        again.setAlertPolicy(EditorProcess::firstButton());
        ASSERT_TRUE(again.start());
        ASSERT_TRUE(again.waitForLaunch());
        ASSERT_TRUE(again.waitForDocument(page));
        const QString text = again.text(page);
        const QString both = first + second + QString::fromUtf8(base);
        EXPECT_TRUE(text == both || text == first + QString::fromUtf8(base)) << text.left(40).toStdString();
        if (precise && run.moment == OnFolderEvent::Created) {
            EXPECT_EQ(text.left(40), (first + QString::fromUtf8(base)).left(40));
        } else if (precise) {
            EXPECT_EQ(text.left(40), both.left(40)) << "the whole newer side file was not offered";
        }
        EXPECT_EQ(strayInSideFileFolder(again, home), QStringList());
        EXPECT_EQ(readFile(page), base);
    }
}

// A project window with many tabs and one edited page, killed: every tab comes
// back, and the edited page with its text, said to be recovered.
TEST(CrashRecoveryFaults, AProjectWindowBringsBackEveryTabAndTheEditedPage)
{
    EditorHome home;
    const QString site = home.files("site");
    QStringList pages;
    for (int i = 1; i <= 14; ++i) {
        pages << site + QStringLiteral("/p%1.html").arg(i, 2, 10, QLatin1Char('0'));
        ASSERT_TRUE(writeFile(pages.last(), QStringLiteral("<p>page %1</p>\n").arg(i).toUtf8()));
    }
    const QString edited = pages[6];
    {
        EditorProcess editor(home);
        ASSERT_TRUE(editor.start({site}));
        ASSERT_TRUE(editor.open(pages));
        ASSERT_TRUE(editor.waitForState([](const QJsonObject& s) {
            const QJsonArray projects = windowsOfKind(s, "ProjectDocumentController");
            return projects.size() == 1 && projects[0].toObject().value("tabs").toArray().size() == 14;
        }));
        ASSERT_TRUE(editor.open({edited}));
        ASSERT_TRUE(editor.waitForKeyboardIn(edited));
        ASSERT_TRUE(editor.type("edited "));
        ASSERT_TRUE(editor.waitForSideFileHolding(edited, "edited "));
        // Another page in front: the edited one is a tab behind it.
        ASSERT_TRUE(editor.open({pages[2]}));
        ASSERT_TRUE(editor.waitForKeyboardIn(pages[2]));
        editor.kill9();
    }
    EditorProcess again(home);
    again.setAlertPolicy(EditorProcess::firstButton());
    ASSERT_TRUE(again.start());
    ASSERT_TRUE(again.waitForLaunch()) << again.log().toStdString();
    EXPECT_TRUE(again.waitForState(
        [](const QJsonObject& s) {
            const QJsonArray projects = windowsOfKind(s, "ProjectDocumentController");
            return projects.size() == 1 && projects[0].toObject().value("tabs").toArray().size() == 14;
        },
        20000))
        << QJsonDocument(again.state().value("windows").toArray()).toJson().toStdString();
    ASSERT_TRUE(again.waitForDocument(edited, 20000));
    EXPECT_EQ(again.document(edited).value("text").toString(), "edited <p>page 7</p>\n");
    EXPECT_TRUE(again.document(edited).value("edited").toBool());
    EXPECT_TRUE(again.sawAlertWith({"p07.html", "recover"})) << again.alertTexts().toStdString();
}

// Batch Replace All over a project, then two kills, the second soon after the start
// that recovered the first: every page comes back replaced, the one in front of the
// project window too (its window brings it back before the side files are read),
// and once saved no side file is left.
TEST(CrashRecoveryFaults, ASecondKillAfterBatchReplaceAllKeepsEveryReplacedPage)
{
    // The second kill once every page is back, or as soon as the start has told of them.
    for (const bool atOnce : {false, true}) {
        SCOPED_TRACE(atOnce ? "killed again at once" : "killed again once every page is back");
        EditorHome home;
        const QString site = home.files("site");
        QStringList pages;
        for (int i = 1; i <= 10; ++i) {
            pages << site + QStringLiteral("/p%1.html").arg(i, 2, 10, QLatin1Char('0'));
            ASSERT_TRUE(writeFile(pages.last(), QStringLiteral("<p>needle %1</p>\n").arg(i).toUtf8()));
        }
        const auto replaced = [](int i) { return QStringLiteral("<p>pin %1</p>\n").arg(i + 1); };
        const QString front = pages[3];
        const auto everyPageReplaced = [&](EditorProcess& editor) {
            return editor.waitForState(
                [&](const QJsonObject&) {
                    for (int i = 0; i < pages.size(); ++i) {
                        const QJsonObject d = editor.document(pages[i]);
                        if (d.value("text").toString() != replaced(i) || !d.value("edited").toBool())
                            return false;
                    }
                    return true;
                },
                20000);
        };
        const auto texts = [&](EditorProcess& editor) {
            QString out;
            for (const QString& page : pages)
                out += QFileInfo(page).fileName() + ": " + editor.document(page).value("text").toString().trimmed() + "; ";
            return out.toStdString();
        };
        {
            EditorProcess editor(home);
            editor.setAlertPolicy(EditorProcess::firstButton());
            ASSERT_TRUE(editor.start({site}));
            ASSERT_TRUE(editor.open({front}));
            ASSERT_TRUE(editor.waitForKeyboardIn(front));
            ASSERT_TRUE(editor.command("showBatchTextFinderPanel:"));
            ASSERT_TRUE(editor.waitForState([](const QJsonObject& s) { return s.value("focusName").toString() == "Find"; }))
                << QJsonDocument(editor.state()).toJson().toStdString();
            ASSERT_TRUE(editor.key("Ctrl+A"));
            ASSERT_TRUE(editor.type("needle"));
            ASSERT_TRUE(editor.key("Tab"));
            ASSERT_TRUE(editor.type("pin"));
            ASSERT_TRUE(editor.key("Return"));
            // Replace All takes the keyboard once the search has ended and enabled it.
            ASSERT_TRUE(editor.waitForState([&](const QJsonObject& s) {
                return s.value("focusName").toString() == "Replace All" || !editor.key("Tab");
            })) << QJsonDocument(editor.state()).toJson().toStdString();
            editor.post("key", {{"keys", "Space"}});
            ASSERT_TRUE(everyPageReplaced(editor)) << texts(editor);
            // Pages opened for the replace have no window: their side files are all that names them.
            ASSERT_TRUE(editor.waitForState([&](const QJsonObject&) {
                for (const QString& page : pages)
                    if (!readFile(editor.document(page).value("sideFile").toString()).contains("pin"))
                        return false;
                return true;
            })) << texts(editor);
            editor.kill9();
        }
        {
            EditorProcess again(home, "again");
            again.setAlertPolicy(EditorProcess::firstButton());
            ASSERT_TRUE(again.start());
            ASSERT_TRUE(again.waitForLaunch()) << again.log().toStdString();
            EXPECT_TRUE(again.sawAlertWith({"recovered"})) << again.alertTexts().toStdString();
            if (!atOnce) {
                ASSERT_TRUE(everyPageReplaced(again)) << texts(again);
            }
            again.kill9();
        }
        EditorProcess last(home, "last");
        last.setAlertPolicy(EditorProcess::firstButton());
        ASSERT_TRUE(last.start());
        ASSERT_TRUE(last.waitForLaunch()) << last.log().toStdString();
        // The project window is back with a page in front: the one its restoration opened
        // before the side files were read.
        QString inFront;
        ASSERT_TRUE(last.waitForState([&](const QJsonObject& s) {
            for (const QJsonValue& w : windowsOfKind(s, "ProjectDocumentController"))
                inFront = w.toObject().value("current").toString();
            return pages.contains(inFront);
        })) << QJsonDocument(last.state().value("windows").toArray()).toJson().toStdString();
        EXPECT_TRUE(everyPageReplaced(last)) << "in front: " << inFront.toStdString() << "; " << texts(last) << "\n"
                                             << last.log().toStdString();
        EXPECT_EQ(strayInSideFileFolder(last, home), QStringList()) << last.log().toStdString();
        ASSERT_TRUE(last.waitForKeyboardIn(inFront));
        last.post("command", {{"action", "saveAll:"}});
        EXPECT_TRUE(last.waitForState([&](const QJsonObject&) {
            for (const QString& page : pages)
                if (last.document(page).value("edited").toBool())
                    return false;
            return true;
        })) << last.alertTexts().toStdString();
        for (int i = 0; i < pages.size(); ++i)
            EXPECT_EQ(readFile(pages[i]), replaced(i).toUtf8()) << pages[i].toStdString();
        EXPECT_TRUE(last.waitForState([&](const QJsonObject&) { return namesIn(home.sideFileFolder()).isEmpty(); }))
            << namesIn(home.sideFileFolder()).join(", ").toStdString();
    }
}
