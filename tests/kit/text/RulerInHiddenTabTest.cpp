// A scroll view's ruler runs the height of its view whatever the order of turning it
// on, resizing the window and showing the view: in a tab behind others too, where the
// ruler is not visible yet when the view is sized.

#include "kit/text/RulerView.h"
#include "kit/text/ScrollView.h"
#include "kit/text/TextView.h"

#include <QApplication>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

enum class Step { RulerOn, Resize, ShowTab };

} // namespace

TEST(RulerInHiddenTab, TheRulerRunsTheViewsHeightInEveryOrder)
{
    const Step orders[][3] = {
        { Step::RulerOn, Step::Resize, Step::ShowTab },
        { Step::Resize, Step::RulerOn, Step::ShowTab },
        { Step::RulerOn, Step::ShowTab, Step::Resize },
        { Step::ShowTab, Step::RulerOn, Step::Resize },
        { Step::ShowTab, Step::Resize, Step::RulerOn },
    };
    for (const auto& order : orders) {
        QStackedWidget tabs;
        auto* front = new QWidget;
        auto* scroll = new kit::ScrollView;
        auto* view = new kit::TextView;
        scroll->setDocumentView(view);
        view->setString(QString(QStringLiteral("line\n")).repeated(400));
        auto* ruler = new kit::RulerView(scroll);
        ruler->setRuleThickness(30);
        scroll->setVerticalRulerView(ruler);
        tabs.addWidget(front);
        tabs.addWidget(scroll);
        tabs.setCurrentWidget(front);
        tabs.resize(400, 200);
        tabs.show();
        QApplication::processEvents();
        std::string steps;
        for (const Step step : order) {
            switch (step) {
            case Step::RulerOn:
                scroll->setHasVerticalRuler(true);
                scroll->setRulersVisible(true);
                steps += "ruler on, ";
                break;
            case Step::Resize:
                tabs.resize(400, 600);
                steps += "resize, ";
                break;
            case Step::ShowTab:
                tabs.setCurrentWidget(scroll);
                steps += "show tab, ";
                break;
            }
            QApplication::processEvents();
        }
        SCOPED_TRACE(steps);
        ASSERT_TRUE(ruler->isVisible());
        EXPECT_GT(scroll->viewport()->height(), 400);
        EXPECT_EQ(ruler->height(), scroll->viewport()->height());
    }
}
