/*
 * Checks a JavaScript script's syntax without running it and turns the first error into one record
 * on the line it names. The engine's library is opened once, lazily and under a lock, with each
 * needed function looked up by name. checkSyntax picks the classic or module path and remembers
 * the verdicts on recent scripts. Each path reuses one engine context per thread. check cuts the
 * script out of the page text and maps the verdict's script-relative line back to a page range.
 * The test setters reset the loaded engine and the remembered verdicts, and take effect at the
 * next check.
 */
#include "checker/KELSyntaxCheckTypeJavaScript.h"

#include "checker/KELRecentChecks.h"
#include "support/StringAdditions.h"

#include <JavaScriptCore/JavaScript.h>
#include <jsc/jsc.h>

#include <dlfcn.h>
#include <memory>
#include <mutex>
#include <type_traits>

// A function-local static is built once, on first call, and the language makes that first
// construction safe across threads.
KELSyntaxCheckTypeJavaScript& KELSyntaxCheckTypeJavaScript::sharedInstance()
{
    static KELSyntaxCheckTypeJavaScript instance;
    return instance;
}

namespace {

// The engine's functions the check calls, each found in the library by its name.
#define KEL_SCRIPT_ENGINE_FUNCTIONS(X) \
    X(JSGlobalContextCreate) \
    X(JSCheckScriptSyntax) \
    X(JSStringCreateWithCharacters) \
    X(JSStringCreateWithUTF8CString) \
    X(JSStringGetCharactersPtr) \
    X(JSStringGetLength) \
    X(JSStringRelease) \
    X(JSValueToStringCopy) \
    X(JSValueToObject) \
    X(JSValueIsUndefined) \
    X(JSObjectGetProperty) \
    X(jsc_context_new) \
    X(jsc_context_check_syntax) \
    X(jsc_context_clear_exception) \
    X(jsc_exception_get_name) \
    X(jsc_exception_get_message) \
    X(jsc_exception_get_line_number)

// The script engine is loaded the first time a script is checked, not with the
// program: its library would otherwise take a couple of megabytes of every editor's
// memory, whether or not a page with a script is ever checked.
struct Engine
{
// Each pointer takes its exact type from the declaration in the included engine headers, so calls
// through it are checked against those signatures.
#define KEL_SCRIPT_ENGINE_POINTER(name) decltype(&::name) name = nullptr;
    KEL_SCRIPT_ENGINE_FUNCTIONS(KEL_SCRIPT_ENGINE_POINTER)
#undef KEL_SCRIPT_ENGINE_POINTER
    QString error; // why it could not be loaded; empty once it is
};

constexpr const char* EngineLibrary = "libjavascriptcoregtk-4.1.so.0";

Engine loadEngine(const QByteArray& library)
{
    Engine e;
    // RTLD_NOW resolves all of the library's own dependencies here, so a broken install fails at
    // load and not in the middle of a check. RTLD_LOCAL keeps its symbols out of the global
    // lookup.
    void* handle = dlopen(library.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        // dlerror may return null; the library name then stands as the reason.
        e.error = why ? QString::fromLocal8Bit(why) : QString::fromLatin1(library);
        return e;
    }
    QStringList missing;
    // pointer is a reference to a member of e; removing the reference gives the function-pointer
    // type that dlsym's result is cast to.
    auto resolve = [&](auto& pointer, const char* name) {
        pointer = reinterpret_cast<std::remove_reference_t<decltype(pointer)>>(dlsym(handle, name));
        if (!pointer)
            missing.append(QString::fromLatin1(name));
    };
#define KEL_SCRIPT_ENGINE_RESOLVE(name) resolve(e.name, #name);
    KEL_SCRIPT_ENGINE_FUNCTIONS(KEL_SCRIPT_ENGINE_RESOLVE)
#undef KEL_SCRIPT_ENGINE_RESOLVE
    if (!missing.isEmpty())
        e.error = QStringLiteral("%1 lacks %2").arg(QString::fromLatin1(library), missing.join(QStringLiteral(", ")));
    // Never unloaded: the threads' contexts below belong to it.
    return e;
}

// The verdicts on the scripts checked last, classic and module apart: a page's scripts
// are checked again whole at each check of the page, mostly unchanged.
using RecentVerdicts = KELRecentChecks<QString, std::optional<KELSyntaxCheckTypeJavaScript::SyntaxError>>;
// 2 << 20 is 2,097,152 characters and 1 << 20 is 1,048,576; keep is given each script's length in
// characters as its size.
constexpr qsizetype VerdictCharacters = 2 << 20;
constexpr qsizetype LongestScriptKept = 1 << 20;
RecentVerdicts& recentVerdicts(bool module)
{
    static RecentVerdicts classic(VerdictCharacters, LongestScriptKept);
    static RecentVerdicts modules(VerdictCharacters, LongestScriptKept);
    return module ? modules : classic;
}

std::mutex g_engineMutex;
QByteArray g_engineLibrary = EngineLibrary;
std::shared_ptr<const Engine> g_engine;

// Loading is tried only once: a failed load is kept as well, with its error, until
// setEngineLibraryForTesting resets it. The returned copy keeps this Engine alive for the whole
// check even if a test resets g_engine meanwhile.
std::shared_ptr<const Engine> engine()
{
    const std::lock_guard lock(g_engineMutex);
    if (!g_engine)
        g_engine = std::make_shared<const Engine>(loadEngine(g_engineLibrary));
    return g_engine;
}

// Null gives an empty string. Engine strings are UTF-16 and not terminated, so the length is read
// separately and the units are copied.
QString fromJSString(const Engine& js, JSStringRef s)
{
    if (!s)
        return {};
    return QString(reinterpret_cast<const QChar*>(js.JSStringGetCharactersPtr(s)), qsizetype(js.JSStringGetLength(s)));
}

// One engine context for every check of a thread: making one costs far more than a
// check, and a syntax check runs nothing, so checks cannot affect each other. Each
// thread that checks (the checker's worker; tests on the main thread) has its own:
// the engine's contexts belong to the thread that uses them.
JSGlobalContextRef classicContext(const Engine& js)
{
    // Created on the thread's first call, from that call's engine; every later call on the thread
    // returns the same context.
    thread_local JSGlobalContextRef context = js.JSGlobalContextCreate(nullptr);
    return context;
}

JSCContext* moduleContext(const Engine& js)
{
    thread_local JSCContext* context = js.jsc_context_new();
    return context;
}

std::optional<KELSyntaxCheckTypeJavaScript::SyntaxError> checkClassicScript(const Engine& js, const QString& script)
{
    JSGlobalContextRef context = classicContext(js);
    // QString and JSChar both hold UTF-16 code units, so the script is passed without conversion;
    // its size counts units, not characters.
    JSStringRef source = js.JSStringCreateWithCharacters(reinterpret_cast<const JSChar*>(script.utf16()), size_t(script.size()));
    JSValueRef exception = nullptr;
    const bool valid = js.JSCheckScriptSyntax(context, source, nullptr, 0, &exception);
    std::optional<KELSyntaxCheckTypeJavaScript::SyntaxError> error;
    if (!valid && exception) {
        JSValueRef conversionException = nullptr;
        JSStringRef message = js.JSValueToStringCopy(context, exception, &conversionException);
        if (message && !conversionException) {
            KELSyntaxCheckTypeJavaScript::SyntaxError e;
            e.message = fromJSString(js, message);
            JSObjectRef object = js.JSValueToObject(context, exception, nullptr);
            if (object) {
                JSStringRef lineName = js.JSStringCreateWithUTF8CString("line");
                JSValueRef lineValue = js.JSObjectGetProperty(context, object, lineName, nullptr);
                js.JSStringRelease(lineName);
                if (lineValue && !js.JSValueIsUndefined(context, lineValue)) {
                    JSStringRef lineText = js.JSValueToStringCopy(context, lineValue, nullptr);
                    e.line = fromJSString(js, lineText).toLongLong();
                    if (lineText)
                        js.JSStringRelease(lineText);
                }
            }
            error = e;
        }
        if (message)
            js.JSStringRelease(message);
    }
    js.JSStringRelease(source);
    return error;
}

std::optional<KELSyntaxCheckTypeJavaScript::SyntaxError> checkModuleScript(const Engine& js, const QString& script)
{
    JSCContext* context = moduleContext(js);
    const QByteArray utf8 = script.toUtf8();
    JSCException* exception = nullptr;
    const JSCCheckSyntaxResult verdict
        = js.jsc_context_check_syntax(context, utf8.constData(), utf8.size(), JSC_CHECK_SYNTAX_MODE_MODULE, nullptr, 1, &exception);
    std::optional<KELSyntaxCheckTypeJavaScript::SyntaxError> error;
    if (verdict != JSC_CHECK_SYNTAX_RESULT_SUCCESS && exception) {
        KELSyntaxCheckTypeJavaScript::SyntaxError e;
        const char* name = js.jsc_exception_get_name(exception);
        const char* message = js.jsc_exception_get_message(exception);
        // A name "SyntaxError" with the message "Unexpected token" gives "SyntaxError: Unexpected
        // token"; with a missing or empty name, the message stands alone.
        e.message = name && *name ? QString::fromUtf8(name) + QStringLiteral(": ") + QString::fromUtf8(message) : QString::fromUtf8(message);
        e.line = js.jsc_exception_get_line_number(exception);
        error = e;
    }
    if (exception)
        g_object_unref(exception);
    // Clears any exception left on the thread's shared context, so the next check on this thread
    // starts without it.
    js.jsc_context_clear_exception(context);
    return error;
}

} // namespace

void KELSyntaxCheckTypeJavaScript::setEngineLibraryForTesting(const QByteArray& library)
{
    const std::lock_guard lock(g_engineMutex);
    // An empty argument restores the default library. Dropping g_engine makes the next engine()
    // call load again. The verdicts are cleared because they came from the previous engine.
    g_engineLibrary = library.isEmpty() ? QByteArray(EngineLibrary) : library;
    g_engine.reset();
    recentVerdicts(false).clear();
    recentVerdicts(true).clear();
}

void KELSyntaxCheckTypeJavaScript::forgetRecentChecksForTesting()
{
    recentVerdicts(false).clear();
    recentVerdicts(true).clear();
}

std::optional<KELSyntaxCheckTypeJavaScript::SyntaxError> KELSyntaxCheckTypeJavaScript::checkSyntax(const QString& script, bool module)
{
    const std::shared_ptr<const Engine> js = engine();
    if (!js->error.isEmpty())
        return SyntaxError {QStringLiteral("The script could not be checked: the JavaScript engine did not load (%1).").arg(js->error), 0};
    RecentVerdicts& recent = recentVerdicts(module);
    // The outer optional tells whether the script is known; the inner one is the verdict itself.
    // Valid scripts are remembered too, as an empty inner verdict.
    if (std::optional<std::optional<SyntaxError>> known = recent.find(script))
        return *known;
    const std::optional<SyntaxError> verdict = module ? checkModuleScript(*js, script) : checkClassicScript(*js, script);
    recent.keep(script, verdict, script.size());
    return verdict;
}

void KELSyntaxCheckTypeJavaScript::checkForErrors(KELSyntaxCheckResult& result, const QString& text, kit::Range range, bool generatedSource)
{
    check(result, text, range, generatedSource, false);
}

void KELSyntaxCheckTypeJavaScript::checkModuleForErrors(KELSyntaxCheckResult& result, const QString& text, kit::Range range,
    bool generatedSource)
{
    check(result, text, range, generatedSource, true);
}

// Classic and module checks share this body; the two public methods differ only in the flag they
// pass.
void KELSyntaxCheckTypeJavaScript::check(KELSyntaxCheckResult& result, const QString& text, kit::Range range, bool generatedSource,
    bool module)
{
    // The result is marked with this check's type before anything else, so it is marked even when
    // the script is empty or valid.
    result.establishType(typeName(), generatedSource);
    const qsizetype start = qBound<qsizetype>(0, range.location, text.size());
    // Both bounds are clamped to the text. For a 10-character text with a range at 4 of length 20,
    // start is 4 and length is 6. A range at 12 gives start 10 and an empty script.
    const qsizetype length = qBound<qsizetype>(0, range.length, text.size() - start);
    const QString script = text.mid(start, length);
    const std::optional<SyntaxError> verdict = checkSyntax(script, module);
    if (!verdict)
        return;
    KELSyntaxCheckError error = KELSyntaxCheckError::error();
    error.setTitle(QStringLiteral("JavaScript Error"));
    error.setDescription(verdict->message);
    if (verdict->line > 0) {
        const kit::Range line = rangeForLineNumber(script, verdict->line);
        if (!line.isNotFound())
            error.setTextRange(kit::Range(line.location + start, line.length));
        else // the empty line after the last line break: the script ended too early
            error.setTextRange(kit::Range(start + length, 0));
    }
    result.addError(error, typeName());
}
