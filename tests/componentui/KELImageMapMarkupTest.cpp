// The map markup the "Image Map" component generates after canvas edits, checked
// by our HTML check.
#include "checker/CheckerTestSupport.h"
#include "checker/KELSyntaxCheckResult.h"
#include "checker/KELSyntaxCheckTypeHTML.h"
#include "components/ComponentTestSupport.h"
#include "components/KELComponentCodeGenerator.h"
#include "components/KELComponentManager.h"
#include "componentui/KELImageMapView.h"

#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace componenttest;

TEST(KELImageMapMarkupTest, CanvasEditsReachTheGeneratedMapWhichPassesTheHTMLCheck)
{
    // Registers the checkers the HTML check below needs before any check runs.
    registerCheckerDefaults();
    const KELComponentManager manager({ KELComponentManager::componentsDirectory() });
    // Definition of the "Image Map" component from the stock components directory; the cases edit
    // its default values only.
    std::shared_ptr<KELComponentDefinition> definition = KELComponentDefinition::definitionWithComponent(manager.componentWithName(QStringLiteral("Image Map")));
    ASSERT_TRUE(definition);
    const struct {
        const char* shape;
        QPointF from;
        QPointF to;
        const char* area;
    } cases[] = {
        // The definition's defaults: a rectangle (20,20)-(140,120), a circle at
        // (100,100) with radius 50, a triangle (20,140), (80,20), (140,140).
        { "rectangle", QPointF(60, 60), QPointF(70, 75), "<area shape=\"rect\" coords=\"30,35,150,135\"" },
        { "circle", QPointF(100, 100), QPointF(90, 120), "<area shape=\"circle\" coords=\"90,120,50\"" },
        { "polygon", QPointF(80, 100), QPointF(85, 90), "<area shape=\"poly\" coords=\"25,130,85,10,145,130\"" },
    };
    // Each case drags one default shape: rectangle by (10,15) to 30,35,150,135; circle by (-10,20)
    // to centre (90,120) with radius 50 kept; triangle by (5,-10) to 25,130 85,10 145,130.
    for (const auto& c : cases) {
        // Fresh default values for each case, so no case sees another's edits.
        auto root = makeDefaultValues(definition->variableGroup());
        // No region selected at the start, so the press has to select region 0 by hit-testing
        // before it moves it.
        root->setValueForKeyPath(QStringLiteral("regions.selectedIndex"), qlonglong(-1));
        // Switches the first region to the case's shape; the other stored coordinates are left as
        // the defaults.
        kit::KeyValueObject::toObject(dynamic_cast<KELExpressionIndexed*>(kit::KeyValueObject::toObject(root->value(QStringLiteral("regions"))).get())->objectAtIndex(0))
            ->setValueForKeyPath(QStringLiteral("shape.value"), QString::fromLatin1(c.shape));
        QScrollArea area;
        auto* view = new KELImageMapView;
        view->setRootController(root);
        area.setWidget(view);
        area.resize(900, 700);
        area.show();
        // The view builds its shapes and starts fetching the image; the wait below lets the fetch
        // finish before any input.
        view->updateImageMap();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isFetchingImage(); }, 60000)) << c.shape;
        ASSERT_FALSE(view->image().isNull()) << c.shape; // the stock picture
        // Press, one move and release, with each point mapped from canvas coordinates to widget
        // pixels.
        QTest::mousePress(view, Qt::LeftButton, {}, view->widgetPointForCanvasPoint(c.from).toPoint());
        QTest::mouseMove(view, view->widgetPointForCanvasPoint(c.to).toPoint());
        QTest::mouseRelease(view, Qt::LeftButton, {}, view->widgetPointForCanvasPoint(c.to).toPoint());
        // The drag must leave region 0 selected both on the canvas and in the root's
        // "regions.selectedIndex".
        EXPECT_EQ(view->selectedShape(), 0) << c.shape;
        EXPECT_EQ(KELExpression::integerValue(root->valueForKeyPath(QStringLiteral("regions.selectedIndex"))), 0) << c.shape;

        KELComponentCodeGenerator generator(root, definition);
        QTemporaryDir site;
        QString page = barePage();
        // The page string is filled in place with the preview markup, which is then searched for
        // the case's area tag.
        generator.generateCodeWithHtmlTemplate(page, site.filePath(QStringLiteral("index.html")), KELComponentCodeGeneratorResourcePaths(site.path()), KELInsertType::Preview);
        EXPECT_TRUE(page.contains(QString::fromLatin1(c.area))) << page.toStdString();

        KELSyntaxCheckResult result;
        // Runs the HTML check on the whole generated page; the HTML type result must exist and
        // hold no errors.
        KELSyntaxCheckTypeHTML::sharedInstance().checkForErrors(result, page, false);
        const KELSyntaxCheckTypeResult* html = result.typeResultForType(QStringLiteral("HTML"));
        ASSERT_TRUE(html) << c.shape;
        QStringList messages;
        for (const KELSyntaxCheckError& e : html->errors())
            messages.append(QStringLiteral("%1: %2 %3").arg(e.lineNumber()).arg(e.title(), e.description()));
        EXPECT_TRUE(messages.isEmpty()) << c.shape << "\n" << messages.join(QLatin1Char('\n')).toStdString() << "\n" << page.toStdString();
    }
}
