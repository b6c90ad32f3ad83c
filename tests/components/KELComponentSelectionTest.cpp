// Where an element may stand by the content model of the HTML5 table, and the mending
// of what an insert's own elements cannot hold, stated case by case.

#include "components/KELComponentSelection.h"

#include <gtest/gtest.h>

TEST(KELComponentSelectionTest, AnElementStandsWhereTheContentModelLetsIt)
{
    const struct {
        QStringList ancestors;
        const char* name;
        bool may;
    } cases[] = {
        { {}, "div", true },
        { { "p" }, "span", true },
        { { "p" }, "div", false },
        { { "h1" }, "aside", false },
        { { "p", "a" }, "div", false }, // a link holds what its parent may
        { { "div", "a" }, "div", true },
        { { "p", "b" }, "div", false }, // a paragraph ends at a block, whatever stands between
        { { "span" }, "p", false },
        { { "ul" }, "li", true },
        { { "ul" }, "div", false },
        { { "ul" }, "a", false },
        { { "ol", "li" }, "div", true },
        { {}, "li", false }, // a list item needs its list
        { { "div" }, "li", false },
        { { "a" }, "a", false },
        { { "a", "span" }, "a", false }, // anywhere inside a link
        { { "div", "a" }, "button", false },
        { { "table" }, "tr", true },
        { { "tr" }, "div", false },
        { { "dl" }, "div", true },
        { { "map" }, "area", true },
        { { "p" }, "img", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ancestors.join(u'>').toStdString() + ">" + c.name);
        EXPECT_EQ(KELComponentSelection::mayStandIn(c.ancestors, QString::fromUtf8(c.name)), c.may);
    }
}

TEST(KELComponentSelectionTest, WhatAnInsertCannotHoldIsMended)
{
    const struct {
        const char* insert;
        const char* mended;
    } cases[] = {
        { "<a href=\"x\"><a href=\"y\">words</a></a>", "<a href=\"x\">words</a>" },
        { "<p><div>box</div></p>", "<div><div>box</div></div>" },
        { "<span style=\"c\"><p>one</p><p>two</p></span>", "<div style=\"c\"><p>one</p><p>two</p></div>" },
        { "<span><link rel=\"x\"></span>", "<div><link rel=\"x\"></div>" },
        { "<span><b>phrasing</b> only</span>", "<span><b>phrasing</b> only</span>" },
        // Paragraphs whose end tags are left out close each other: nothing to mend.
        { "<div><p>one<p>two</div>", "<div><p>one<p>two</div>" },
        { "<ul><li>one<li>two</ul>", "<ul><li>one<li>two</ul>" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.insert);
        EXPECT_EQ(KELComponentSelection::withNestingMended(QString::fromUtf8(c.insert)), QString::fromUtf8(c.mended));
    }
}
