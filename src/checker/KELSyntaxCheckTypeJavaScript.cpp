#include "checker/KELSyntaxCheckTypeJavaScript.h"

#include "support/StringAdditions.h"

#include <JavaScriptCore/JavaScript.h>
#include <jsc/jsc.h>

#include <dlfcn.h>
#include <memory>
#include <mutex>
#include <type_traits>

KELSyntaxCheckTypeJavaScript& KELSyntaxCheckTypeJavaScript::sharedInstance()
{
    static KELSyntaxCheckTypeJavaScript instance;
    return instance;
}

namespace {

// The script engine is loaded the first time a script is checked, not with the
// program: its library would otherwise take a couple of megabytes of every editor's
// memory, whether or not a page with a script is ever checked.
struct Engine
{
    decltype(&JSGlobalContextCreate) globalContextCreate = nullptr;
    decltype(&JSCheckScriptSyntax) checkScriptSyntax = nullptr;
    decltype(&JSStringCreateWithCharacters) stringCreateWithCharacters = nullptr;
    decltype(&JSStringCreateWithUTF8CString) stringCreateWithUTF8CString = nullptr;
    decltype(&JSStringGetCharactersPtr) stringGetCharactersPtr = nullptr;
    decltype(&JSStringGetLength) stringGetLength = nullptr;
    decltype(&JSStringRelease) stringRelease = nullptr;
    decltype(&JSValueToStringCopy) valueToStringCopy = nullptr;
    decltype(&JSValueToObject) valueToObject = nullptr;
    decltype(&JSValueIsUndefined) valueIsUndefined = nullptr;
    decltype(&JSObjectGetProperty) objectGetProperty = nullptr;
    decltype(&jsc_context_new) contextNew = nullptr;
    decltype(&jsc_context_check_syntax) contextCheckSyntax = nullptr;
    decltype(&jsc_context_clear_exception) contextClearException = nullptr;
    decltype(&jsc_exception_get_name) exceptionGetName = nullptr;
    decltype(&jsc_exception_get_message) exceptionGetMessage = nullptr;
    decltype(&jsc_exception_get_line_number) exceptionGetLineNumber = nullptr;
    QString error; // why it could not be loaded; empty once it is
};

constexpr const char* EngineLibrary = "libjavascriptcoregtk-4.1.so.0";

Engine loadEngine(const QByteArray& library)
{
    Engine e;
    void* handle = dlopen(library.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        e.error = why ? QString::fromLocal8Bit(why) : QString::fromLatin1(library);
        return e;
    }
    QStringList missing;
    auto resolve = [&](auto& pointer, const char* name) {
        pointer = reinterpret_cast<std::remove_reference_t<decltype(pointer)>>(dlsym(handle, name));
        if (!pointer)
            missing.append(QString::fromLatin1(name));
    };
    resolve(e.globalContextCreate, "JSGlobalContextCreate");
    resolve(e.checkScriptSyntax, "JSCheckScriptSyntax");
    resolve(e.stringCreateWithCharacters, "JSStringCreateWithCharacters");
    resolve(e.stringCreateWithUTF8CString, "JSStringCreateWithUTF8CString");
    resolve(e.stringGetCharactersPtr, "JSStringGetCharactersPtr");
    resolve(e.stringGetLength, "JSStringGetLength");
    resolve(e.stringRelease, "JSStringRelease");
    resolve(e.valueToStringCopy, "JSValueToStringCopy");
    resolve(e.valueToObject, "JSValueToObject");
    resolve(e.valueIsUndefined, "JSValueIsUndefined");
    resolve(e.objectGetProperty, "JSObjectGetProperty");
    resolve(e.contextNew, "jsc_context_new");
    resolve(e.contextCheckSyntax, "jsc_context_check_syntax");
    resolve(e.contextClearException, "jsc_context_clear_exception");
    resolve(e.exceptionGetName, "jsc_exception_get_name");
    resolve(e.exceptionGetMessage, "jsc_exception_get_message");
    resolve(e.exceptionGetLineNumber, "jsc_exception_get_line_number");
    if (!missing.isEmpty())
        e.error = QStringLiteral("%1 lacks %2").arg(QString::fromLatin1(library), missing.join(QStringLiteral(", ")));
    // Never unloaded: the threads' contexts below belong to it.
    return e;
}

std::mutex g_engineMutex;
QByteArray g_engineLibrary = EngineLibrary;
std::shared_ptr<const Engine> g_engine;

std::shared_ptr<const Engine> engine()
{
    const std::lock_guard lock(g_engineMutex);
    if (!g_engine)
        g_engine = std::make_shared<const Engine>(loadEngine(g_engineLibrary));
    return g_engine;
}

QString fromJSString(const Engine& js, JSStringRef s)
{
    if (!s)
        return {};
    return QString(reinterpret_cast<const QChar*>(js.stringGetCharactersPtr(s)), qsizetype(js.stringGetLength(s)));
}

// One engine context for every check of a thread: making one costs far more than a
// check, and a syntax check runs nothing, so checks cannot affect each other. Each
// thread that checks (the checker's worker; tests on the main thread) has its own:
// the engine's contexts belong to the thread that uses them.
JSGlobalContextRef classicContext(const Engine& js)
{
    thread_local JSGlobalContextRef context = js.globalContextCreate(nullptr);
    return context;
}

JSCContext* moduleContext(const Engine& js)
{
    thread_local JSCContext* context = js.contextNew();
    return context;
}

std::optional<KELSyntaxCheckTypeJavaScript::SyntaxError> checkClassicScript(const Engine& js, const QString& script)
{
    JSGlobalContextRef context = classicContext(js);
    JSStringRef source = js.stringCreateWithCharacters(reinterpret_cast<const JSChar*>(script.utf16()), size_t(script.size()));
    JSValueRef exception = nullptr;
    const bool valid = js.checkScriptSyntax(context, source, nullptr, 0, &exception);
    std::optional<KELSyntaxCheckTypeJavaScript::SyntaxError> error;
    if (!valid && exception) {
        JSValueRef conversionException = nullptr;
        JSStringRef message = js.valueToStringCopy(context, exception, &conversionException);
        if (message && !conversionException) {
            KELSyntaxCheckTypeJavaScript::SyntaxError e;
            e.message = fromJSString(js, message);
            JSObjectRef object = js.valueToObject(context, exception, nullptr);
            if (object) {
                JSStringRef lineName = js.stringCreateWithUTF8CString("line");
                JSValueRef lineValue = js.objectGetProperty(context, object, lineName, nullptr);
                js.stringRelease(lineName);
                if (lineValue && !js.valueIsUndefined(context, lineValue)) {
                    JSStringRef lineText = js.valueToStringCopy(context, lineValue, nullptr);
                    e.line = fromJSString(js, lineText).toLongLong();
                    if (lineText)
                        js.stringRelease(lineText);
                }
            }
            error = e;
        }
        if (message)
            js.stringRelease(message);
    }
    js.stringRelease(source);
    return error;
}

std::optional<KELSyntaxCheckTypeJavaScript::SyntaxError> checkModuleScript(const Engine& js, const QString& script)
{
    JSCContext* context = moduleContext(js);
    const QByteArray utf8 = script.toUtf8();
    JSCException* exception = nullptr;
    const JSCCheckSyntaxResult verdict
        = js.contextCheckSyntax(context, utf8.constData(), utf8.size(), JSC_CHECK_SYNTAX_MODE_MODULE, nullptr, 1, &exception);
    std::optional<KELSyntaxCheckTypeJavaScript::SyntaxError> error;
    if (verdict != JSC_CHECK_SYNTAX_RESULT_SUCCESS && exception) {
        KELSyntaxCheckTypeJavaScript::SyntaxError e;
        const char* name = js.exceptionGetName(exception);
        const char* message = js.exceptionGetMessage(exception);
        e.message = name && *name ? QString::fromUtf8(name) + QStringLiteral(": ") + QString::fromUtf8(message) : QString::fromUtf8(message);
        e.line = js.exceptionGetLineNumber(exception);
        error = e;
    }
    if (exception)
        g_object_unref(exception);
    js.contextClearException(context);
    return error;
}

} // namespace

void KELSyntaxCheckTypeJavaScript::setEngineLibraryForTesting(const QByteArray& library)
{
    const std::lock_guard lock(g_engineMutex);
    g_engineLibrary = library.isEmpty() ? QByteArray(EngineLibrary) : library;
    g_engine.reset();
}

std::optional<KELSyntaxCheckTypeJavaScript::SyntaxError> KELSyntaxCheckTypeJavaScript::checkSyntax(const QString& script, bool module)
{
    const std::shared_ptr<const Engine> js = engine();
    if (!js->error.isEmpty())
        return SyntaxError {QStringLiteral("The script could not be checked: the JavaScript engine did not load (%1).").arg(js->error), 0};
    return module ? checkModuleScript(*js, script) : checkClassicScript(*js, script);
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

void KELSyntaxCheckTypeJavaScript::check(KELSyntaxCheckResult& result, const QString& text, kit::Range range, bool generatedSource,
    bool module)
{
    result.establishType(typeName(), generatedSource);
    const qsizetype start = qBound<qsizetype>(0, range.location, text.size());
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
