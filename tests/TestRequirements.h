#pragma once
// What a test needs of the machine it runs on (a sandbox, an X screen, root, ...).
// Where it is missing the test is skipped; but where it is meant to be there, as on
// the CI machine, a skip would hide a broken machine or a broken test. The variable
// KELP_TESTS_REQUIRE names such capabilities, separated by commas ("sandbox,x11"), and
// a test that would skip for one of them fails instead:
//
//     testsupport::VirtualDisplay display;
//     if (!display.isRunning())
//         KELP_REQUIRE_OR_SKIP("x11", display.problem());
//
// Every skip for a missing capability goes through KELP_REQUIRE_OR_SKIP;
// scripts/x11-test reads the same variable for the screen, window manager and
// accessibility bus it starts.

#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include <string>

namespace testsupport {

/// The capabilities a test may need, and what each stands for.
inline const QList<std::pair<QString, QString>>& capabilities()
{
    static const QList<std::pair<QString, QString>> all {
        {QStringLiteral("sandbox"), QStringLiteral("bubblewrap can make the PHP preview's sandbox")},
        {QStringLiteral("x11"), QStringLiteral("a virtual X screen (Xvfb, xvfb-run)")},
        {QStringLiteral("openbox"), QStringLiteral("the openbox window manager")},
        {QStringLiteral("xdotool"), QStringLiteral("real key events on the X screen (xdotool)")},
        {QStringLiteral("atspi"), QStringLiteral("the accessibility bus (at-spi2-core)")},
        {QStringLiteral("root"), QStringLiteral("the tests run as root (files and peers of other users)")},
        {QStringLiteral("unprivileged"), QStringLiteral("a run as the unprivileged user nobody (setpriv)")},
        {QStringLiteral("mounts"), QStringLiteral("mounts of a test's own (a mount namespace)")},
        {QStringLiteral("php"), QStringLiteral("the PHP interpreter")},
        {QStringLiteral("dictionary"), QStringLiteral("the en_US spelling dictionary")},
        {QStringLiteral("dbus"), QStringLiteral("a session bus")},
        {QStringLiteral("immutable"), QStringLiteral("files made immutable (chattr +i, as root on a file system with the flag)")},
        {QStringLiteral("attributes"), QStringLiteral("user extended attributes and access lists on the temporary folder")},
        {QStringLiteral("memory"), QStringLiteral("the process's memory figures (/proc)")},
    };
    return all;
}

inline bool isKnownCapability(const QString& name)
{
    for (const auto& [known, meaning] : capabilities())
        if (known == name)
            return true;
    return false;
}

/// The capabilities KELP_TESTS_REQUIRE names; `unknown` receives the names it gives
/// that are none (a slip of the pen would otherwise require nothing).
inline QStringList requiredCapabilities(QStringList* unknown = nullptr)
{
    QStringList required;
    for (const QString& part : qEnvironmentVariable("KELP_TESTS_REQUIRE").split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString name = part.trimmed();
        if (name.isEmpty())
            continue;
        if (isKnownCapability(name))
            required << name;
        else if (unknown)
            *unknown << name;
    }
    return required;
}

/// "" when KELP_TESTS_REQUIRE names only known capabilities, else what is wrong with it.
inline QString requirementsProblem()
{
    QStringList unknown;
    requiredCapabilities(&unknown);
    if (unknown.isEmpty())
        return QString();
    QStringList known;
    for (const auto& [name, meaning] : capabilities())
        known << name;
    return QStringLiteral("KELP_TESTS_REQUIRE names no such capability: %1 (there are %2)")
        .arg(unknown.join(QStringLiteral(", ")), known.join(QStringLiteral(", ")));
}

inline std::string skipReasonText(const QString& reason) { return reason.toStdString(); }
inline std::string skipReasonText(const std::string& reason) { return reason; }
inline std::string skipReasonText(const char* reason) { return reason; }

/// What a test that lacks the capability reports: "" to skip, else why it fails.
inline std::string failureForMissing(const QString& capability, const std::string& reason)
{
    if (!isKnownCapability(capability))
        return "the test asks for an unknown capability \"" + capability.toStdString() + "\" (" + reason + ")";
    if (const QString problem = requirementsProblem(); !problem.isEmpty())
        return problem.toStdString() + "; this test lacks \"" + capability.toStdString() + "\": " + reason;
    if (requiredCapabilities().contains(capability))
        return "KELP_TESTS_REQUIRE requires \"" + capability.toStdString() + "\", but it is missing here: " + reason;
    return std::string();
}

} // namespace testsupport

/// Skips the test for a capability the machine lacks, or fails it where
/// KELP_TESTS_REQUIRE says the machine has it. `reason` is a QString, std::string or
/// text; like GTEST_SKIP it returns from the function it is written in.
#define KELP_REQUIRE_OR_SKIP(capability, reason)                                                                       \
    do {                                                                                                               \
        const std::string kelpSkipReason = testsupport::skipReasonText(reason);                                       \
        const std::string kelpFailure = testsupport::failureForMissing(QStringLiteral(capability), kelpSkipReason);    \
        if (!kelpFailure.empty())                                                                                      \
            GTEST_FAIL() << kelpFailure;                                                                               \
        GTEST_SKIP() << kelpSkipReason << " (needs " << capability << ")";                                             \
    } while (false)

/// For a test that needs what only an X screen gives (real key events, the primary
/// selection, a window drawn through the graphics card): in the offscreen runs it is
/// skipped, since it runs again on a virtual X screen (scripts/x11-test); on an X screen
/// that lacks it, as KELP_REQUIRE_OR_SKIP(capability, reason).
#define KELP_SKIP_UNLESS_ON_X11(capability, reason)                                                                    \
    do {                                                                                                               \
        if (qEnvironmentVariable("QT_QPA_PLATFORM") != QLatin1String("xcb"))                                           \
            GTEST_SKIP() << testsupport::skipReasonText(reason) << " (it runs on a virtual X screen)";                 \
        KELP_REQUIRE_OR_SKIP(capability, reason);                                                                      \
    } while (false)
