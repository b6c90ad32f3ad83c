#include "TestRequirements.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace {

// Sets KELP_TESTS_REQUIRE for one case and puts back what was there.
struct Required {
    explicit Required(const char* value) : m_before(qgetenv("KELP_TESTS_REQUIRE")), m_had(qEnvironmentVariableIsSet("KELP_TESTS_REQUIRE"))
    {
        qputenv("KELP_TESTS_REQUIRE", value);
    }
    ~Required()
    {
        if (m_had)
            qputenv("KELP_TESTS_REQUIRE", m_before);
        else
            qunsetenv("KELP_TESTS_REQUIRE");
    }
    QByteArray m_before;
    bool m_had;
};

bool g_wentOn = false;

// A test body that lacks the sandbox.
void lacksTheSandbox()
{
    g_wentOn = false;
    KELP_REQUIRE_OR_SKIP("sandbox", "no bubblewrap here");
    g_wentOn = true;
}

// A capability the run requires turns the skip for its absence into a failure that
// names it; one it does not require, or none required, still skips; a misspelt or
// unknown name is an error, never a quiet skip.
TEST(TestRequirementsTest, ASkipForARequiredCapabilityFails)
{
    const struct {
        const char* required;
        const char* capability;
        bool fails;
    } cases[] = {
        {"", "sandbox", false},
        {"x11", "sandbox", false},
        {"sandbox", "sandbox", true},
        {"x11, sandbox ,root", "sandbox", true},
        {"x11,sandbx", "x11", true},   // a slip of the pen in the setting
        {"", "sandbx", true},          // a slip of the pen in the test
        {"sandboxes", "sandbox", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.required) + " / " + c.capability);
        const Required required(c.required);
        const std::string failure = testsupport::failureForMissing(QString::fromUtf8(c.capability), "why");
        EXPECT_EQ(!failure.empty(), c.fails) << failure;
        if (c.fails) {
            EXPECT_NE(failure.find(c.capability), std::string::npos) << failure;
        }
    }

    // The macro: a fatal failure that stops the test where it is required.
    {
        const Required required("x11,sandbox");
        EXPECT_FATAL_FAILURE(lacksTheSandbox(), "requires \"sandbox\"");
        EXPECT_FALSE(g_wentOn);
    }
}

} // namespace
