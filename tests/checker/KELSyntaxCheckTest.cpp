#include "CheckerTestSupport.h"

#include "checker/KELSyntaxCheckType.h"
#include "checker/KELSyntaxCheckTypeHTML.h"
#include "checker/KELSyntaxCheckTypeJavaScript.h"
#include "css/KELParsedCSSValue.h"
#include "css/KELSyntaxCheckTypeCSS.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <dlfcn.h>
#include <functional>
#include <random>

TEST(KELSyntaxCheckTest, TypeResultsAreOrderedForDisplay)
{
    KELSyntaxCheckResult result;
    for (const char* name : { "Zed", "JavaScript", "CSS", "HTML", "PHP" })
        result.establishType(QString::fromLatin1(name), false);
    QStringList order;
    for (const KELSyntaxCheckTypeResult& r : result.orderedTypeResults())
        order << r.typeName();
    EXPECT_EQ(order, QStringList({ "PHP", "HTML", "CSS", "JavaScript", "Zed" }));

    // Establishing again overwrites the flag and keeps the errors.
    KELSyntaxCheckError e = KELSyntaxCheckError::error();
    e.setLevel(KELSyntaxCheckError::Warning);
    result.addError(e, QStringLiteral("CSS"));
    result.establishType(QStringLiteral("CSS"), true);
    EXPECT_TRUE(result.typeResultForType(QStringLiteral("CSS"))->usesGeneratedSourceText());
    EXPECT_EQ(result.typeResultForType(QStringLiteral("CSS"))->errorsWithLevel(KELSyntaxCheckError::Warning).size(), 1);
    EXPECT_EQ(result.errorsFromSourceText(true).size(), 1);
    EXPECT_TRUE(result.errorsFromSourceText(false).isEmpty());
    EXPECT_FALSE(result.typeResultForType(QStringLiteral("SHTML")));
}

// What the window and the gutters show is worked out once with the result; it must be
// what sorting and filtering the errors the plain way gives: the own-text languages'
// errors one after the other in display order, sorted stably by location, as copies;
// a language's rows its errors sorted the same way, warnings left out when hidden; and
// each row's place among the document's errors.
TEST(KELSyntaxCheckTest, PreparedDisplayListsAreThePlainSortAndFilter)
{
    std::mt19937 random(62);
    const QStringList names = { "PHP", "HTML", "CSS", "JavaScript", "Zed" }; // display order
    auto pick = [&](int n) { return int(random() % unsigned(n)); };
    auto byLocation = [](const KELSyntaxCheckError& a, const KELSyntaxCheckError& b) {
        return KELSyntaxCheckError::compareByTextLocation(a, b) < 0;
    };
    for (int round = 0; round < 300; ++round) {
        KELSyntaxCheckResult result;
        QStringList present;
        for (const QString& name : names) {
            if (pick(10) < 3)
                continue;
            present << name;
            result.establishType(name, pick(3) == 0);
            const int count = pick(4) == 0 ? 0 : pick(60);
            for (int i = 0; i < count; ++i) {
                KELSyntaxCheckError e = KELSyntaxCheckError::error();
                e.setTitle(QStringLiteral("%1 %2").arg(name).arg(i));
                e.setLevel(pick(3) == 0 ? KELSyntaxCheckError::Warning : KELSyntaxCheckError::Error);
                // Few places, so that many errors share one; some have none.
                e.setTextRange(pick(8) == 0 ? kit::Range(kit::NotFound, 0) : kit::Range(pick(25), pick(4)));
                e.setNonInvalidatingError(pick(2) == 0);
                if (pick(2) == 0)
                    e.setDocumentPath(QStringLiteral("/site/page.html"));
                result.addError(e, name);
            }
        }
        const KELSyntaxCheckResult plain = result;
        result.prepareForDisplay();
        const KELSyntaxCheckResult& shown = result; // looked at, never changed

        // The plain way.
        QList<std::pair<QString, qsizetype>> own, generated;
        for (const QString& name : present) {
            const KELSyntaxCheckTypeResult* r = shown.typeResultForType(name);
            for (qsizetype i = 0; i < r->errors().size(); ++i)
                (r->usesGeneratedSourceText() ? generated : own).append({ name, i });
        }
        auto at = [&](const std::pair<QString, qsizetype>& p) -> const KELSyntaxCheckError& {
            return plain.typeResultForType(p.first)->errors().at(p.second);
        };
        auto byLocationOf = [&](const std::pair<QString, qsizetype>& a, const std::pair<QString, qsizetype>& b) { return byLocation(at(a), at(b)); };
        std::stable_sort(own.begin(), own.end(), byLocationOf);
        std::stable_sort(generated.begin(), generated.end(), byLocationOf);
        QList<KELSyntaxCheckError> documentErrors, sourceErrors;
        for (const auto& p : own)
            documentErrors.append(at(p).copy());
        for (const auto& p : generated)
            sourceErrors.append(at(p));

        SCOPED_TRACE(round);
        EXPECT_EQ(shown.documentErrorsByLocation(), documentErrors);
        EXPECT_EQ(plain.documentErrorsByLocation(), documentErrors);
        EXPECT_EQ(shown.sourceErrorsByLocation(), sourceErrors);
        EXPECT_EQ(plain.sourceErrorsByLocation(), sourceErrors);
        for (const QString& name : present) {
            SCOPED_TRACE(name.toStdString());
            const KELSyntaxCheckTypeResult* prepared = shown.typeResultForType(name);
            const KELSyntaxCheckTypeResult* unprepared = plain.typeResultForType(name);
            const QList<KELSyntaxCheckError>& errors = unprepared->errors();
            QList<qsizetype> order;
            for (qsizetype i = 0; i < errors.size(); ++i)
                order.append(i);
            std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) { return byLocation(errors.at(a), errors.at(b)); });
            QList<qsizetype> withoutWarnings;
            for (qsizetype i : order)
                if (errors.at(i).level() != KELSyntaxCheckError::Warning)
                    withoutWarnings.append(i);
            for (const KELSyntaxCheckTypeResult* r : { prepared, unprepared }) {
                EXPECT_EQ(r->rowsForDisplay(true), order);
                EXPECT_EQ(r->rowsForDisplay(false), withoutWarnings);
                EXPECT_EQ(r->countWithLevel(KELSyntaxCheckError::Error), withoutWarnings.size());
                EXPECT_EQ(r->countWithLevel(KELSyntaxCheckError::Warning), order.size() - withoutWarnings.size());
            }
            QList<qsizetype> places;
            if (!unprepared->usesGeneratedSourceText())
                for (qsizetype i = 0; i < errors.size(); ++i)
                    places.append(own.indexOf(std::pair<QString, qsizetype>(name, i)));
            EXPECT_EQ(shown.documentErrorIndexes(name), places);
            EXPECT_EQ(plain.documentErrorIndexes(name), places);
            // Each place names the very error the row shows.
            for (qsizetype i = 0; i < places.size(); ++i)
                EXPECT_EQ(documentErrors.at(places[i]), errors.at(i).copy());
        }
    }
}

// The document keeps its errors as copies (no path, never validated again), sorted by
// location, whoever gives them; a check's list, prepared that way, is taken as it is.
TEST(KELSyntaxCheckTest, TheDocumentKeepsSortedCopiesAndTakesACheckListAsItIs)
{
    auto error = [](qsizetype location, const char* title, bool withPath) {
        KELSyntaxCheckError e = KELSyntaxCheckError::error();
        e.setTitle(QString::fromLatin1(title));
        e.setTextRange(kit::Range(location, 1));
        if (withPath) {
            e.setDocumentPath(QStringLiteral("/site/page.html"));
            e.setNonInvalidatingError(true);
        }
        return e;
    };
    FakeDocument document(QStringLiteral("<p>"), QStringLiteral("HTML"));
    document.setDocumentErrors(QList<KELSyntaxCheckError>{ error(9, "b", true), error(2, "a", false), error(9, "c", false) });
    ASSERT_EQ(document.documentErrors().size(), 3);
    EXPECT_EQ(document.documentErrors()[0].title(), QStringLiteral("a"));
    EXPECT_EQ(document.documentErrors()[1], error(9, "b", true).copy());
    EXPECT_EQ(document.documentErrors()[2].title(), QStringLiteral("c"));

    KELSyntaxCheckResult result;
    result.addErrors({ error(9, "b", true), error(2, "a", false) }, QStringLiteral("HTML"));
    result.prepareForDisplay();
    const QList<KELSyntaxCheckError> prepared = result.documentErrorsByLocation();
    document.setDocumentErrors(prepared);
    EXPECT_EQ(document.documentErrors(), QList<KELSyntaxCheckError>({ error(2, "a", false), error(9, "b", true).copy() }));
    EXPECT_EQ(document.documentErrors().constData(), prepared.constData()) << "a long list is not copied again";
    document.setDocumentErrors(std::nullopt);
    EXPECT_TRUE(document.documentErrors().isEmpty());
}

// The editor moves its errors in place as the text is edited. A check hands them to it
// in a list no one else holds, made with the result, so its first edit copies nothing;
// the window's list stays shared with the result. Taken once: showing the same result
// again, or a list that is not the same errors, gives the editor the shared list.
TEST(KELSyntaxCheckTest, TheEditorGetsACheckErrorsInAListOfItsOwn)
{
    QObject object;
    QList<KELSyntaxCheckError> told;
    int tellings = 0;
    KELSyntaxCheckDocumentAdapter::Functions functions;
    functions.errorsChanged = [&](QList<KELSyntaxCheckError> errors) {
        told = std::move(errors);
        ++tellings;
    };
    KELSyntaxCheckDocumentAdapter* document = KELSyntaxCheckDocumentAdapter::adapterForDocument(&object, functions);
    ASSERT_TRUE(document);

    KELSyntaxCheckResult result;
    for (qsizetype location : { 30, 4, 17 }) {
        KELSyntaxCheckError e = KELSyntaxCheckError::error();
        e.setTitle(QStringLiteral("at %1").arg(location));
        e.setTextRange(kit::Range(location, 2));
        result.addError(e, QStringLiteral("HTML"));
    }
    result.prepareForDisplay();
    const QList<KELSyntaxCheckError> shown = result.documentErrorsByLocation();
    ASSERT_EQ(shown.size(), 3);

    document->setDocumentErrors(shown, result.takeDocumentErrorsToEdit());
    EXPECT_EQ(told, shown);
    EXPECT_TRUE(told.isDetached()) << "the editor's list is shared";
    EXPECT_EQ(document->documentErrors().constData(), shown.constData());

    struct Case {
        const char* name;
        std::function<QList<KELSyntaxCheckError>()> toEdit;
    };
    const Case cases[] = {
        { "taken again", [&] { return result.takeDocumentErrorsToEdit(); } },
        { "other errors", [&] { return QList<KELSyntaxCheckError>{ shown[0] }; } },
        { "none", [] { return QList<KELSyntaxCheckError>(); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = tellings;
        document->setDocumentErrors(shown, c.toEdit());
        EXPECT_EQ(tellings, before + 1);
        EXPECT_EQ(told, shown);
        EXPECT_EQ(told.constData(), shown.constData());
    }
    document->setDocumentErrors(std::nullopt, result.takeDocumentErrorsToEdit());
    EXPECT_TRUE(told.isEmpty());
}

TEST(KELSyntaxCheckTest, AvailableTypes)
{
    for (const char* name : { "HTML", "PHP", "SHTML", "CSS", "JavaScript" })
        EXPECT_TRUE(KELSyntaxCheck::isSyntaxCheckAvailableForTypeName(QString::fromLatin1(name))) << name;
    for (const char* name : { "", "Plain Text", "html" })
        EXPECT_FALSE(KELSyntaxCheck::isSyntaxCheckAvailableForTypeName(QString::fromLatin1(name))) << name;
}

TEST(KELSyntaxCheckTest, ARunPerFileType)
{
    registerCheckerDefaults();
    struct Case {
        const char* type;
        const char* text;
        const char* page; // null: the text itself
        QStringList types;
        QList<bool> generated;
    } cases[] = {
        { "HTML", "<p>clean</p>", nullptr, { "HTML" }, { false } },
        { "PHP", "<?php echo '<p>x</p>'; ?>", "<p>x</p>", { "PHP", "HTML" }, { false, true } },
        { "SHTML", "<!--#include file=\"a\" -->", "<p>x</p>", { "HTML" }, { true } },
        { "CSS", "a { color: red; }", nullptr, { "CSS" }, { false } },
        { "JavaScript", "var a = 1;", nullptr, { "JavaScript" }, { false } },
        { "Plain Text", "<div>", nullptr, {}, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        FakeDocument document(QString::fromUtf8(c.text), QString::fromLatin1(c.type));
        if (c.page)
            document.page = QString::fromUtf8(c.page);
        const std::shared_ptr<KELSyntaxCheckResult> result = runCheck(document);
        ASSERT_TRUE(result);
        QStringList types;
        QList<bool> generated;
        for (const KELSyntaxCheckTypeResult& r : result->orderedTypeResults()) {
            types << r.typeName();
            generated << r.usesGeneratedSourceText();
            EXPECT_TRUE(r.errors().isEmpty());
        }
        EXPECT_EQ(types, c.types);
        EXPECT_EQ(generated, c.generated);
        EXPECT_EQ(result->generatedSourceText(), c.page ? QString::fromUtf8(c.page) : QString::fromUtf8(c.text));
    }
}

TEST(KELSyntaxCheckTest, PHPErrorsGetTheirLineInTheDocument)
{
    registerCheckerDefaults();
    FakeDocument document(QStringLiteral("<?php\n$a = 1;\nfoo();\n?>\n<p>text"), QStringLiteral("PHP"));
    document.page = QStringLiteral("<kelphperror>Fatal error: Call to undefined function foo() in /tmp/x.php on line 3</kelphperror>\n<p>text<div>");
    const std::shared_ptr<KELSyntaxCheckResult> result = runCheck(document);
    ASSERT_TRUE(result);
    const QList<KELSyntaxCheckError> php = result->typeResultForType(QStringLiteral("PHP"))->errors();
    ASSERT_EQ(php.size(), 1);
    EXPECT_EQ(php[0].lineNumber(), 3u);
    EXPECT_EQ(php[0].textRange(), kit::Range(14, 7)); // "foo();\n" in the document's own text
    const QList<KELSyntaxCheckError> html = result->errorsFromSourceText(true);
    ASSERT_EQ(html.size(), 1);
    EXPECT_EQ(html[0].lineNumber(), 2u); // the unclosed div, on line 2 of the page
    EXPECT_EQ(result->errorsFromSourceText(false).size(), 1);
}

TEST(KELSyntaxCheckTest, Lifecycle)
{
    registerCheckerDefaults();

    // The analysis never runs inside performCheck, even when the page comes at once.
    {
        FakeDocument document(QStringLiteral("<div>"), QStringLiteral("HTML"));
        KELSyntaxCheck check(&document);
        int calls = 0;
        check.setCompletionHandler([&](KELSyntaxCheck* c, std::shared_ptr<KELSyntaxCheckResult> r) {
            ++calls;
            EXPECT_FALSE(c->isRunning());
            EXPECT_EQ(r->errorsFromSourceText(false).size(), 1);
        });
        const std::shared_ptr<KELSyntaxCheckResult> filling = check.performCheck();
        EXPECT_TRUE(check.isRunning());
        EXPECT_EQ(calls, 0);
        EXPECT_TRUE(filling->typeResults().isEmpty());
        (void)QTest::qWaitFor([&] { return calls > 0; }, 60000);
        EXPECT_EQ(calls, 1);
        EXPECT_TRUE(filling->typeResultForType(QStringLiteral("HTML")));
    }
    // A failure at once still ends in one error on line 1, after performCheck returned.
    for (const char* text : { "<?php echo 1; ?>", "" }) {
        FakeDocument document(QString::fromLatin1(text), QStringLiteral("PHP"));
        document.mode = FakePreview::FailImmediately;
        const std::shared_ptr<KELSyntaxCheckResult> result = runCheck(document);
        ASSERT_TRUE(result);
        ASSERT_EQ(result->typeResults().size(), 1);
        const QList<KELSyntaxCheckError> errors = result->typeResultForType(QStringLiteral("PHP"))->errors();
        ASSERT_EQ(errors.size(), 1);
        EXPECT_EQ(errors[0].title(), QStringLiteral("Could Not Perform Syntax Check"));
        EXPECT_EQ(errors[0].textRange(), kit::Range(0, 0));
        EXPECT_EQ(errors[0].lineNumber(), *text ? 1u : 0u);
    }
    // Stopping a run whose page is still being made tells nobody, and a new run
    // started meanwhile gets only its own answer.
    {
        FakeDocument document(QStringLiteral("<p>"), QStringLiteral("PHP"));
        document.mode = FakePreview::Later;
        KELSyntaxCheck check(&document);
        int calls = 0;
        check.setCompletionHandler([&](KELSyntaxCheck*, std::shared_ptr<KELSyntaxCheckResult>) { ++calls; });
        check.performCheck();
        ASSERT_TRUE(FakePreview::s_pending);
        auto stale = FakePreview::s_pending;
        check.stopCheck();
        EXPECT_EQ(document.terminations, 1);
        EXPECT_FALSE(check.isRunning());
        check.performCheck();
        stale(true, QStringLiteral("<div>stale"));
        QTest::qWait(20);
        EXPECT_EQ(calls, 0);
        auto pending = FakePreview::s_pending;
        FakePreview::s_pending = nullptr;
        pending(true, QStringLiteral("<p>fresh"));
        (void)QTest::qWaitFor([&] { return calls > 0; }, 60000);
        EXPECT_EQ(calls, 1);
    }
    // Destroying the run object stops it.
    {
        FakeDocument document(QStringLiteral("<p>"), QStringLiteral("PHP"));
        document.mode = FakePreview::Later;
        int calls = 0;
        {
            KELSyntaxCheck check(&document);
            check.setCompletionHandler([&](KELSyntaxCheck*, std::shared_ptr<KELSyntaxCheckResult>) { ++calls; });
            check.performCheck();
        }
        EXPECT_EQ(document.terminations, 1);
        QTest::qWait(20);
        EXPECT_EQ(calls, 0);
    }
}

// A long page is walked off the main thread: the event loop turns while it is checked
// (before, the whole walk was one step of the main thread), and the result is the same
// as a check on the main thread, the vocabulary setting of the moment included.
TEST(KELSyntaxCheckTest, ALongPageIsCheckedWhileTheWindowGoesOn)
{
    for (const bool html5 : {true, false}) {
        SCOPED_TRACE(html5);
        registerCheckerDefaults(html5);
        QString page = QStringLiteral("<html><body>\n");
        for (int i = 0; page.size() < 2'000'000; ++i)
            page += QStringLiteral("<section data-n=\"%1\"><p style=\"color: red; bogus: 1\">text <b>%1</b></p>"
                                   "<script>var a%1 = 1;</script></section>\n").arg(i);
        page += QStringLiteral("<p>unclosed\n</body></html>\n");
        FakeDocument document(page, QStringLiteral("HTML"));
        KELSyntaxCheck check(&document);
        bool turned = false;
        bool turnedBeforeTheResult = false;
        std::shared_ptr<KELSyntaxCheckResult> delivered;
        check.setCompletionHandler([&](KELSyntaxCheck*, std::shared_ptr<KELSyntaxCheckResult> result) {
            turnedBeforeTheResult = turned;
            delivered = result;
        });
        check.performCheck();
        // Posted after the check's own start: it fires once the check has been handed on.
        QTimer::singleShot(0, [&] { QTimer::singleShot(0, [&] { turned = true; }); });
        // A bound for a machine with every core busy (the walk allocates much): the
        // check is waited for, not timed.
        ASSERT_TRUE(QTest::qWaitFor([&] { return delivered != nullptr; }, 240000));
        EXPECT_TRUE(turnedBeforeTheResult);

        KELSyntaxCheckResult here;
        KELSyntaxCheckTypeHTML::sharedInstance().checkForErrors(here, page, false);
        here.populateLocations(page);
        ASSERT_EQ(delivered->typeResults().keys(), here.typeResults().keys());
        for (const QString& type : here.typeResults().keys()) {
            const QList<KELSyntaxCheckError>& expected = here.typeResultForType(type)->errors();
            const QList<KELSyntaxCheckError>& got = delivered->typeResultForType(type)->errors();
            ASSERT_EQ(got.size(), expected.size()) << type.toStdString();
            for (qsizetype k = 0; k < got.size(); ++k) {
                EXPECT_EQ(got[k].description(), expected[k].description());
                EXPECT_EQ(got[k].lineNumber(), expected[k].lineNumber());
            }
        }
        // data- attributes are known to HTML5 only: the setting reached the check.
        EXPECT_EQ(delivered->typeResultForType(QStringLiteral("HTML"))->errors().size() > 100, !html5);
    }
    registerCheckerDefaults();
}

// The outline reads tokens of style sheets on the main thread with the CSS reader
// while a check reads whole style sheets with it on the checker's thread: each thread
// has a reader of its own, so neither disturbs the other's read.
TEST(KELSyntaxCheckTest, StyleSheetsAreReadOnTheMainThreadWhileACheckRuns)
{
    registerCheckerDefaults();
    QString sheet;
    for (int i = 0; sheet.size() < 20000; ++i)
        sheet += QStringLiteral(".c%1 { color: red; -webkit-box-flex: 1; width: calc(100% - %1px); background: url(\"p%1.png\") }\n").arg(i);
    QString page = QStringLiteral("<html><head>\n");
    for (int i = 0; i < 100; ++i)
        page += QStringLiteral("<style>\n") + sheet + QStringLiteral("</style>\n");
    page += QStringLiteral("</head><body></body></html>\n");
    KELSyntaxCheckResult alone;
    KELSyntaxCheckTypeHTML::sharedInstance().checkForErrors(alone, page, false);
    alone.populateLocations(page);

    FakeDocument document(page, QStringLiteral("HTML"));
    KELSyntaxCheck check(&document);
    std::shared_ptr<KELSyntaxCheckResult> delivered;
    check.setCompletionHandler([&](KELSyntaxCheck*, std::shared_ptr<KELSyntaxCheckResult> result) { delivered = result; });
    check.performCheck();
    const QString tokens = QStringLiteral("url(\"photo.png\") calc(1px + 2px) 'quoted' name");
    int reads = 0;
    bool allRight = true;
    QElapsedTimer clock;
    clock.start();
    while (!delivered && clock.elapsed() < 60000) {
        qsizetype index = 0;
        const auto url = KELSyntaxCheckTypeCSS::sharedInstance().parseAnyValueAtIndex(index, tokens.size(), tokens, nullptr);
        allRight = allRight && url && url->name() == QStringLiteral("photo.png");
        ++index;
        const auto calc = KELSyntaxCheckTypeCSS::sharedInstance().parseAnyValueAtIndex(index, tokens.size(), tokens, nullptr);
        allRight = allRight && calc && calc->type() == KELParsedCSSValue::Function;
        ++reads;
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(delivered);
    EXPECT_GT(reads, 0);
    EXPECT_TRUE(allRight);
    const KELSyntaxCheckTypeResult* css = delivered->typeResultForType(QStringLiteral("CSS"));
    ASSERT_TRUE(css);
    ASSERT_EQ(css->errors().size(), alone.typeResultForType(QStringLiteral("CSS"))->errors().size());
}

TEST(KELSyntaxCheckTest, JavaScriptDocument)
{
    FakeDocument document(QStringLiteral("var a = 1;\nvar b = 2;\nvar c = ;\n"), QStringLiteral("JavaScript"));
    const std::shared_ptr<KELSyntaxCheckResult> result = runCheck(document);
    ASSERT_TRUE(result);
    const QList<KELSyntaxCheckError> errors = result->errorsFromSourceText(false);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0].title(), QStringLiteral("JavaScript Error"));
    EXPECT_EQ(errors[0].lineNumber(), 3u);
    EXPECT_EQ(errors[0].textRange(), kit::Range(22, 10));
}

// The script engine is loaded by the first check of a script, not with the program; an
// engine that cannot be loaded is said in the check's one error, and checks work again
// once it can.
TEST(KELSyntaxCheckTest, TheScriptEngineLoadsWithTheFirstScriptChecked)
{
    constexpr const char* Library = "libjavascriptcoregtk-4.1.so.0";
    const QString probing = qEnvironmentVariable("KELP_TEST_ENGINE_PROBE");
    if (!probing.isEmpty()) {
        // A process of its own, which has checked nothing yet; a classic script or a
        // module first.
        if (dlopen(Library, RTLD_NOW | RTLD_NOLOAD))
            return ADD_FAILURE() << "loaded with the program";
        const bool module = probing == QLatin1String("module");
        EXPECT_TRUE(KELSyntaxCheckTypeJavaScript::checkSyntax(QStringLiteral("var a = ;"), module));
        EXPECT_TRUE(dlopen(Library, RTLD_NOW | RTLD_NOLOAD)) << "not loaded by a check";
        EXPECT_FALSE(KELSyntaxCheckTypeJavaScript::checkSyntax(QStringLiteral("var a = 1;"), !module))
            << "the other kind of script, after";
        return;
    }
    for (const char* first : {"classic", "module"}) {
        SCOPED_TRACE(first);
        QProcess probe;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("KELP_TEST_ENGINE_PROBE"), QString::fromLatin1(first));
        probe.setProcessEnvironment(environment);
        probe.start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("--gtest_filter=KELSyntaxCheckTest.TheScriptEngineLoadsWithTheFirstScriptChecked")});
        ASSERT_TRUE(probe.waitForFinished(60000));
        EXPECT_EQ(probe.exitCode(), 0) << probe.readAll().toStdString();
    }

    KELSyntaxCheckTypeJavaScript::setEngineLibraryForTesting("libkelp-no-such-engine.so.0");
    FakeDocument document(QStringLiteral("var a = 1;\nvar c = ;\n"), QStringLiteral("JavaScript"));
    std::shared_ptr<KELSyntaxCheckResult> result = runCheck(document);
    ASSERT_TRUE(result);
    QList<KELSyntaxCheckError> errors = result->errorsFromSourceText(false);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].description().contains(QStringLiteral("JavaScript engine did not load")))
        << errors[0].description().toStdString();
    EXPECT_TRUE(errors[0].description().contains(QStringLiteral("libkelp-no-such-engine")));
    const auto moduleVerdict = KELSyntaxCheckTypeJavaScript::checkSyntax(QStringLiteral("export const a = 1;"), true);
    ASSERT_TRUE(moduleVerdict) << "a module is not passed unchecked either";
    EXPECT_TRUE(moduleVerdict->message.contains(QStringLiteral("did not load")));

    KELSyntaxCheckTypeJavaScript::setEngineLibraryForTesting({});
    result = runCheck(document);
    ASSERT_TRUE(result);
    errors = result->errorsFromSourceText(false);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0].lineNumber(), 2u);
    EXPECT_FALSE(errors[0].description().contains(QStringLiteral("did not load")));
}
