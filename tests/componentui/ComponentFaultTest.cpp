// Components whose files are broken, chosen as a user would: a definition that is
// missing, not UTF-8, not well-formed or without variables, a description that
// cannot be read, a name no component has. Choosing one tells the user why it does
// not open; a definition that opens with a broken piece (an expression that does
// not parse, a tag nobody knows) says so in the component's window.
#include "ComponentUITestSupport.h"
#include "componentui/KELComponentController.h"
#include "components/KELComponentManager.h"
#include "kit/Alert.h"
#include "kit/UserDefaults.h"

#include <gtest/gtest.h>

#include <QLabel>

using namespace componentuitest;

namespace {

class ComponentFaultTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kit::UserDefaults::standard().resetForTesting();
        kit::Alert::setResponderForTesting([this](const kit::Alert& alert) {
            alerts << alert.messageText() + QStringLiteral(" | ") + alert.informativeText();
            return kit::Alert::FirstButtonReturn;
        });
    }
    void TearDown() override { kit::Alert::setResponderForTesting(nullptr); }

    QTemporaryDir dir;
    QStringList alerts;
};

TEST_F(ComponentFaultTest, AComponentThatCannotOpenSaysWhy)
{
    const struct Case {
        const char* name;
        QByteArray definition; // empty: no file
        const char* says;
    } cases[] = {
        {"Missing", QByteArray(), "Its definition (Definition.tcml) could not be read: “Definition.tcml” does not exist"},
        {"Latin", "<c:component xmlns:c=\"urn:x\"><c:varGroup><c:text var=\"t\" name=\"caf\xe9\"/></c:varGroup></c:component>",
         "Its definition (Definition.tcml) could not be read: it is not UTF-8 text."},
        {"Unclosed", "<c:component xmlns:c=\"urn:x\">\n<c:varGroup>\n<c:text var=\"t\" name=\"T\">\n</c:varGroup>\n</c:component>",
         "Its definition (Definition.tcml) could not be read: line 5: "},
        {"Empty", "<c:component xmlns:c=\"urn:x\"><c:insert><p>x</p></c:insert></c:component>",
         "Its definition (Definition.tcml) has no variables to fill in"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        alerts.clear();
        const QString folder = dir.filePath(QString::fromLatin1(c.name));
        std::shared_ptr<KELComponent> component = componenttest::makeComponent(folder, QString::fromLatin1(c.name), QStringLiteral("<c:varGroup/>"));
        ASSERT_TRUE(component);
        QFile::remove(folder + QStringLiteral("/Definition.tcml"));
        if (!c.definition.isEmpty()) {
            QFile file(folder + QStringLiteral("/Definition.tcml"));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.definition);
        }
        EXPECT_EQ(KELOpenComponentWindow(component), nullptr);
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_TRUE(alerts.first().startsWith(QStringLiteral("The component “%1” can’t be opened. | %2").arg(QLatin1String(c.name), QString::fromUtf8(c.says))))
            << alerts.first().toStdString();
    }

    // A description that cannot be read gives no component, and says why.
    const QString broken = dir.filePath(QStringLiteral("Broken"));
    componenttest::writeText(broken + QStringLiteral("/Component.xml"), QStringLiteral("<component><name>Broken</name>"));
    QString problem;
    EXPECT_EQ(KELComponent::componentWithDirectoryPath(broken, &problem), nullptr);
    EXPECT_TRUE(problem.startsWith(QStringLiteral("Its description (Component.xml) could not be read: line 1: "))) << problem.toStdString();
    KELComponentManager library({dir.path()});
    EXPECT_TRUE(library.whyNoComponentNamed(QStringLiteral("Broken")).contains(problem.mid(1))) << library.whyNoComponentNamed(QStringLiteral("Broken")).toStdString();

    // A name no component has, chosen from a menu.
    alerts.clear();
    EXPECT_EQ(KELOpenComponentWindowNamed(QStringLiteral("No Such Thing")), nullptr);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts.first().startsWith(QStringLiteral("The component “No Such Thing” can’t be opened. | The component library has no component of that name.")))
        << alerts.first().toStdString();
}

TEST_F(ComponentFaultTest, BrokenPiecesOfADefinitionAreShownInItsWindow)
{
    const QString templ = FixtureTemplate
        + QStringLiteral("<c:insert><p><c:print value=\"${title.value +* }\"/></p><c:nosuchtag/></c:insert>");
    QPointer<KELComponentController> controller = KELOpenComponentWindow(fixtureComponent(dir, FixtureVariables, templ));
    ASSERT_TRUE(controller);
    QLabel* note = controller->problemsLabel();
    ASSERT_TRUE(note);
    EXPECT_FALSE(note->isHidden());
    EXPECT_TRUE(note->text().contains(QStringLiteral("Expression could not be parsed"))) << note->text().toStdString();
    EXPECT_TRUE(note->text().contains(QStringLiteral("nosuchtag"))) << note->text().toStdString();
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join(QLatin1Char('\n')).toStdString();
    controller->window()->setWindowModified(false);
    delete controller->window();

    // A sound one shows no such note.
    controller = KELOpenComponentWindow(fixtureComponent(dir, FixtureVariables, FixtureTemplate, QStringLiteral("Sound")));
    ASSERT_TRUE(controller);
    EXPECT_TRUE(controller->problemsLabel()->isHidden());
    controller->window()->setWindowModified(false);
    delete controller->window();
}

} // namespace
