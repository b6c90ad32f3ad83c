/*
 * Opens every component in the shipped components directory the way the library does and checks
 * each window as a whole. One test checks that each window opens, previews its component, has key
 * paths and starts unmodified; another that keys typed right after opening land in the first field
 * and set the expected key path; a third that Simple Image's text alternative follows the chosen
 * picture in both the field and the preview. Each test first resets the stored user defaults, so
 * settings left by earlier runs cannot change what opens. Each window has its modified flag
 * cleared where needed and is deleted before the next one opens.
 */
#include "componentui/KELComponentController.h"
#include "componentui/KELImageMapController.h"

#include "ComponentUITestSupport.h"
#include "components/KELComponentManager.h"
#include "kit/UserDefaults.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace componentuitest;

// Every component the program ships opens with its editors and previews itself.
TEST(ShippedComponentWindowTest, EveryShippedComponentOpensAndPreviews)
{
    kit::UserDefaults::standard().resetForTesting();
    KELComponentManager library({ KELComponentManager::componentsDirectory() });
    // At least 10 components must load, so an empty or wrong directory cannot pass the loop with
    // no checks at all.
    ASSERT_GE(library.components().size(), 10);
    for (const auto& component : library.components()) {
        // The name only labels failure messages; a component without a name is labelled with an
        // empty string.
        const QString name = component->name().value_or(QString());
        // A QPointer turns null when the controller is destroyed, so the check catches both a
        // failed open and a controller that is gone.
        QPointer<KELComponentController> controller = KELOpenComponentWindow(component);
        ASSERT_TRUE(controller) << name.toStdString();
        // The image map previews on its canvas, not as a page.
        if (auto* imageMap = qobject_cast<KELImageMapController*>(controller.data()))
            EXPECT_EQ(imageMap->imageMapView()->shapes().size(), 1u) << name.toStdString();
        else
            EXPECT_TRUE(controller->previewHtmlContent().contains(QStringLiteral("BEGIN COMPONENT"))) << name.toStdString();
        EXPECT_FALSE(controller->rootController()->rootKeyPaths().isEmpty()) << name.toStdString();
        // Opening alone must not count as an edit, so a new window starts unmodified.
        EXPECT_FALSE(controller->window()->isWindowModified()) << name.toStdString();
        delete controller->window();
    }
}

// Every shipped component, opened as the library opens it, takes the keys typed at once
// in its first field: its text replaced by what is typed, or its choice made by a letter.
TEST(ShippedComponentWindowTest, KeysTypedAtOnceReachTheFirstField)
{
    kit::UserDefaults::standard().resetForTesting();
    KELImageMapController::registerImageMapWindow();
    KELComponentManager library({ KELComponentManager::componentsDirectory() });
    // Each case holds the component's name, the keys typed, the key path read back and the value
    // expected. For a choice field one letter picks the item: "A" gives "audio", "N" gives "ol",
    // and "U" gives view index 1.
    const struct {
        const char* component;
        const char* keys;
        const char* keyPath;
        QVariant value;
    } cases[] = {
        { "Audio and Video", "A", "kind.value", QStringLiteral("audio") },
        { "Centred Box", "Abc", "heading.value", QStringLiteral("Abc") },
        { "Coloured Button", "Abc", "label.value", QStringLiteral("Abc") },
        { "Drop-down Menu", "nav", "menuId.value", QStringLiteral("nav") },
        { "Image Gallery", "pics", "galleryId.value", QStringLiteral("pics") },
        { "Image Map", "U", "image.selectedViewIndex", 1 },
        { "Simple Font", "Abc", "text.value", QStringLiteral("Abc") },
        { "Simple Image", "U", "image.selectedViewIndex", 1 },
        { "Simple Link", "Abc", "text.value", QStringLiteral("Abc") },
        { "Simple List", "N", "listType.value", QStringLiteral("ol") },
        { "Simple Table", "Abc", "caption.value", QStringLiteral("Abc") },
        { "Tabs", "pane", "tabsId.value", QStringLiteral("pane") },
    };
    QStringList shipped;
    for (const auto& component : library.components())
        shipped << component->name().value_or(QString());
    // The list of cases must match the shipped count, so a new component with no case fails here
    // and names every component.
    ASSERT_EQ(shipped.size(), int(std::size(cases))) << shipped.join(", ").toStdString();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.component);
        const auto component = library.componentWithName(QString::fromLatin1(c.component));
        ASSERT_TRUE(component);
        QPointer<KELComponentController> controller = KELOpenComponentWindow(component);
        ASSERT_TRUE(controller);
        QWidget* window = controller->window();
        // Focus only exists in the active window, so the test waits for activation before asking
        // where the keyboard is.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        QWidget* focus = QApplication::focusWidget();
        // Focus outside the root controller's view would send the typed keys somewhere other than
        // the component's first field.
        ASSERT_TRUE(focus && controller->rootController()->view()->isAncestorOf(focus))
            << "the keyboard is in " << (focus ? focus->metaObject()->className() : "no widget");
        QTest::keyClicks(focus, QString::fromLatin1(c.keys));
        endOfEvent();
        EXPECT_EQ(controller->rootController()->valueForKeyPath(QString::fromLatin1(c.keyPath)), c.value);
        // The typed keys must mark the window as modified.
        EXPECT_TRUE(window->isWindowModified());
        window->setWindowModified(false);
        delete window;
    }
}

// Simple Image's text alternative describes the picture shown: the default picture's
// description goes when another picture is chosen and comes back with the default
// picture; what the user typed stays. What the preview puts in is what the field says.
TEST(ShippedComponentWindowTest, SimpleImagesTextAlternativeFollowsThePicture)
{
    kit::UserDefaults::standard().resetForTesting();
    KELComponentManager library({ KELComponentManager::componentsDirectory() });
    const auto component = library.componentWithName(QStringLiteral("Simple Image"));
    ASSERT_TRUE(component);
    // The temporary directory is removed at the end of the test. Both pictures are 40×30 and
    // green; the steps need two separate paths, not two different images.
    QTemporaryDir pictures;
    QStringList paths;
    for (const char* name : {"green.png", "blue.png"}) {
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::green);
        paths << pictures.filePath(QString::fromLatin1(name));
        ASSERT_TRUE(image.save(paths.last()));
    }
    QPointer<KELComponentController> controller = KELOpenComponentWindow(component);
    ASSERT_TRUE(controller);
    const KELVariableControllerPtr& root = controller->rootController();
    const QString sunset = QStringLiteral("A sunset over the sea");
    auto alt = [&] { return root->valueForKeyPath(QStringLiteral("alt.value")).toString(); };
    // shownAlt rebuilds the preview and pulls the alt attribute of its first img tag. A missing
    // tag yields "(no img)", so it fails the comparison instead of matching an empty description.
    auto shownAlt = [&] {
        controller->refresh();
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("<img [^>]*alt=\"([^\"]*)\"")).match(controller->previewHtmlContent());
        return m.hasMatch() ? m.captured(1) : QStringLiteral("(no img)");
    };
    struct Step {
        const char* what;
        const char* keyPath;
        QString value;
        QString alt;
    };
    // A null key path checks the window as it opened. An empty localPath brings back the default
    // picture, and with it the sunset description. A description the user typed survives when
    // another picture is chosen.
    const Step steps[] = {
        {"the default picture", nullptr, QString(), sunset},
        {"a picture chosen", "image.localPath", paths.at(0), QString()},
        {"back to the default picture", "image.localPath", QString(), sunset},
        {"a picture chosen again", "image.localPath", paths.at(0), QString()},
        {"a description typed", "alt.value", QStringLiteral("A green field"), QStringLiteral("A green field")},
        {"another picture chosen", "image.localPath", paths.at(1), QStringLiteral("A green field")},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.keyPath)
            root->setValueForKeyPath(QString::fromLatin1(step.keyPath), step.value);
        endOfEvent();
        // Each step is checked twice: in the field's stored value and in the rendered preview.
        EXPECT_EQ(alt(), step.alt);
        EXPECT_EQ(shownAlt(), step.alt);
    }
    controller->window()->setWindowModified(false);
    delete controller->window();
}
