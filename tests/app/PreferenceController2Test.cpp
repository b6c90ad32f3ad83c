/*
 * Tests the shared preferences controller through its window, its accessors and its testing hooks.
 * Covered are transparency turned into colour alpha, colour broadcasts, the fallback for the
 * stored pane, custom browser recovery, the template path label, the PHP location check, the list
 * of sites that may load remote files, and window geometry across panes. Every test works on the
 * one shared controller. The fixture answers alerts without showing them and rebuilds the window
 * before and after each test. User defaults are not reset here, so several tests set or remove the
 * defaults they read before using them.
 */
#include "support/PreferenceController2.h"
#include "support/InterfaceHelpers.h"

#include "support/DefaultsKeys.h"
#include "support/KELRemoteFilesSites.h"
#include "support/Notifications.h"
#include "kit/Alert.h"
#include "kit/NotificationCenter.h"
#include "kit/UserDefaults.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QPushButton>

#include <QComboBox>
#include <QListWidget>
#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

namespace {

class PreferencesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each alert's message is appended to alerts and answered as if its first button were
        // pressed, so no dialog blocks the run; the PHP test compares against this list.
        kit::Alert::setResponderForTesting([this](const kit::Alert& a) {
            alerts << a.messageText();
            return kit::Alert::FirstButtonReturn;
        });
        // Resetting before the test makes the next window() build the window afresh, reading the
        // stored pane and browser defaults again.
        prefs.resetWindowForTesting();
    }
    void TearDown() override
    {
        // Both hooks are cleared so that a later fixture or test starts with real alerts and the
        // real browser lookup.
        kit::Alert::setResponderForTesting({});
        PreferenceController2::setBrowserFinderForTesting({});
        prefs.resetWindowForTesting();
    }
    // A reference to the single shared controller, so any state it keeps outside the window
    // carries over from test to test.
    PreferenceController2& prefs = PreferenceController2::sharedInstance();
    QStringList alerts;
};

} // namespace

TEST_F(PreferencesTest, TransparencyGivesBackgroundAndSelectionAlpha)
{
    // Calling window() first makes sure the preference controls exist before the colours and
    // slider are changed.
    prefs.window();
    prefs.changeBackgroundColor(QColor(200, 220, 240));
    prefs.changeSelectionColor(QColor(10, 20, 200));
    struct Case {
        double slider;
        const char* label;
        double background;
        double selection;
    };
    // In these cases the background alpha is 1 minus the slider, while the selection alpha stops
    // at 0.5: at 0.8 the background is 0.2 and the selection 0.5. At 0.004 the label already reads
    // Off, yet the alpha still drops to 0.996.
    const Case cases[] = {
        {0.004, "Transparency: Off", 0.996, 0.996},
        {0.5, "Transparency: 50%", 0.5, 0.5},
        {0.8, "Transparency: 80%", 0.2, 0.5},
        {0.0, "Transparency: Off", 1.0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slider);
        prefs.changeTransparency(c.slider);
        EXPECT_EQ(prefs.transparencyText(), QString::fromLatin1(c.label));
        EXPECT_NEAR(PreferenceController2::colorForKey(KELBackgroundColorKey).alphaF(), c.background, 0.005);
        EXPECT_NEAR(PreferenceController2::colorForKey(KELSelectionColorKey).alphaF(), c.selection, 0.005);
        // The background alpha is checked in user defaults too, so the change is stored and not
        // only held by the controller.
        EXPECT_NEAR(kit::UserDefaults::standard().colorValue(KELBackgroundColorKey).alphaF(), c.background, 0.005);
    }
}

TEST_F(PreferencesTest, ColourChangesAreBroadcastWithTheColour)
{
    QStringList heard;
    QObject context;
    // Each observer tags what it hears with its own notification name, so the single expected
    // entry shows both which notification fired and with which colour.
    for (const QString& name : {KELTextColorChangedNotification, KELBackgroundColoringChangedNotification,
                                KELSelectionColorChangedNotification})
        kit::NotificationCenter::defaultCenter().addObserver(name, nullptr, [&heard, name](const kit::Notification& n) {
            heard << name + QLatin1Char(' ') + n.userInfo.value(QStringLiteral("color")).value<QColor>().name();
        }, &context);
    prefs.setColorForKey(QColor(Qt::red), KELTextColorKey);
    // A key the controller does not know still gets set, but no notification is expected for it.
    prefs.setColorForKey(QColor(Qt::blue), QStringLiteral("Some Other Color"));
    EXPECT_EQ(heard, QStringList({KELTextColorChangedNotification + QStringLiteral(" #ff0000")}));
    // The swatch says its colour to a reader.
    auto* well = prefs.window()->findChild<QPushButton*>(QStringLiteral("textColorWell"));
    ASSERT_TRUE(well);
    // The swatch's accessible name gives both a colour name and its hex value.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(well)->text(QAccessible::Name), QStringLiteral("Text colour: red, #ff0000"));
}

TEST_F(PreferencesTest, UnknownOrMissingPaneShowsGeneral)
{
    // Both a null string and an identifier that names no pane must end on the General pane.
    for (const QString& stored : {QString(), QStringLiteral("KELNoSuchPaneIdentifier")}) {
        kit::UserDefaults::standard().setValue(QStringLiteral("KELSelectedPreferencesItem"), stored);
        // The stored value is only read when the window is built, so it is rebuilt after each
        // change.
        prefs.resetWindowForTesting();
        prefs.window();
        EXPECT_EQ(prefs.shownIdentifier(), QStringLiteral("KELGeneralPreferencesToolbarIdentifier"));
        EXPECT_EQ(prefs.window()->windowTitle(), QStringLiteral("General"));
    }
    prefs.showPreferencesPane(QStringLiteral("KELFileTypesPreferencesToolbarIdentifier"));
    EXPECT_EQ(prefs.window()->windowTitle(), QStringLiteral("File Types"));
    // An unknown identifier is only logged: neither the shown pane nor the stored selection moves
    // from File Types.
    prefs.showPreferencesPane(QStringLiteral("bogus")); // logged, nothing changes
    EXPECT_EQ(prefs.shownIdentifier(), QStringLiteral("KELFileTypesPreferencesToolbarIdentifier"));
    EXPECT_EQ(kit::UserDefaults::standard().stringValue(QStringLiteral("KELSelectedPreferencesItem")),
              QStringLiteral("KELFileTypesPreferencesToolbarIdentifier"));
    // The window offers eight panes; the geometry tests below loop over these same items.
    EXPECT_EQ(prefs.items().size(), 8);
}

TEST_F(PreferencesTest, VanishedCustomBrowserFallsBackToTheDefault)
{
    auto& defaults = kit::UserDefaults::standard();
    // Tag 4 is the custom browser item, as the recovery check at the end shows; its path lies in a
    // folder that does not exist.
    defaults.setValue(KELSelectedPreviewBrowserKey, 4);
    defaults.setValue(KELCustomUserBrowserKey, QStringLiteral("/nowhere/mybrowser"));
    defaults.setValue(KELDefaultBrowserKey, QStringLiteral("/nowhere/mybrowser"));
    // The finder returns an empty string for every name, so the browser counts as gone. The
    // selection falls to tag 5 and the stored default browser is cleared.
    PreferenceController2::setBrowserFinderForTesting([](const QString&) { return QString(); });
    prefs.window();
    EXPECT_EQ(prefs.selectedBrowserTag(), 5);
    EXPECT_EQ(defaults.integerValue(KELSelectedPreviewBrowserKey), 5);
    EXPECT_EQ(defaults.stringValue(KELDefaultBrowserKey), QString());

    // Found again by its name: kept as the custom item.
    prefs.resetWindowForTesting();
    defaults.setValue(KELSelectedPreviewBrowserKey, 4);
    // Only the bare name "mybrowser" resolves, so the custom item is found again by the last
    // component of its stored path and tag 4 stays selected.
    PreferenceController2::setBrowserFinderForTesting([](const QString& name) {
        return name == QLatin1String("mybrowser") ? QStringLiteral("/usr/local/bin/mybrowser") : QString();
    });
    prefs.window();
    EXPECT_EQ(prefs.selectedBrowserTag(), 4);
}

TEST_F(PreferencesTest, TheTemplatePathShowsWholeComponentsWithArrowsAndIcons)
{
    // The window is shown so that the path field gets real widths to lay out its components in.
    prefs.showWindow();
    prefs.showPreferencesPane(QStringLiteral("KELGeneralPreferencesToolbarIdentifier"));
    const QString path = QStringLiteral("/home/ann/Sites/templates/new page.html");
    prefs.setNewDocumentCodePath(path);
    auto* field = prefs.window()->findChild<KELPathLabel*>(QStringLiteral("newDocCode"));
    ASSERT_TRUE(field);
    EXPECT_EQ(field->path(), path);
    EXPECT_EQ(field->toolTip(), path);
    const QStringList all = { QStringLiteral("home"), QStringLiteral("ann"), QStringLiteral("Sites"),
                              QStringLiteral("templates"), QStringLiteral("new page.html") };
    // However wide the field, it shows the last components whole: more when wider, the
    // file alone when nothing else fits, never a name cut in the middle.
    qsizetype previous = all.size();
    // The widths shrink step by step, so the number of shown components may only stay the same or
    // fall. Each result must be a tail of all five components and never empty.
    for (int width : { 4000, 400, 300, 220, 160, 100, 10 }) {
        field->resize(width, field->height());
        const QStringList shown = field->shownComponents();
        ASSERT_FALSE(shown.isEmpty()) << width;
        EXPECT_EQ(shown, all.mid(all.size() - shown.size())) << width;
        EXPECT_LE(shown.size(), previous) << width;
        previous = shown.size();
        // Components are joined by a space, a right arrow and a space; the tooltip keeps the whole
        // path.
        EXPECT_EQ(field->shownText(), shown.join(QStringLiteral(" \u279E "))) << width;
    }
    field->resize(4000, field->height());
    EXPECT_EQ(field->shownComponents(), all);
    field->resize(10, field->height());
    EXPECT_EQ(field->shownComponents(), QStringList { QStringLiteral("new page.html") });
    // An empty path leaves the field with no components at all.
    prefs.setNewDocumentCodePath(QString());
    EXPECT_TRUE(field->shownComponents().isEmpty());
}

TEST_F(PreferencesTest, PHPLocationNeedsAnExecutableFile)
{
    // The temporary folder and the file in it are removed when the test ends.
    QTemporaryDir dir;
    const QString plain = dir.filePath(QStringLiteral("php"));
    QFile f(plain);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // "/before" shows that a refused location leaves the stored value untouched.
    kit::UserDefaults::standard().setValue(KELPHPLocationKey, QStringLiteral("/before"));
    EXPECT_FALSE(prefs.setPHPLocation(plain));
    EXPECT_FALSE(prefs.setPHPLocation(dir.path())); // a folder is no interpreter
    // Each refusal, for the plain file and for the folder, raises one alert with the same message.
    EXPECT_EQ(alerts, QStringList({QStringLiteral("Execute Permission Error"), QStringLiteral("Execute Permission Error")}));
    EXPECT_EQ(kit::UserDefaults::standard().stringValue(KELPHPLocationKey), QStringLiteral("/before"));
    // With the owner execute bit added, the same file is accepted and stored.
    f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    EXPECT_TRUE(prefs.setPHPLocation(plain));
    EXPECT_EQ(kit::UserDefaults::standard().stringValue(KELPHPLocationKey), plain);
}

// The sites allowed to load files from the web in the live preview are listed in
// the Preview pane, as the user allows them (from the preview's bar) and in
// that order; Remove takes the chosen ones off the list, and the list follows.
TEST_F(PreferencesTest, TheSitesThatLoadFilesFromTheWebAreShownAndRemoved)
{
    // Removing the key starts the list empty, so site-a is its only entry at first.
    kit::UserDefaults::standard().removeValue(KELSitesLoadingRemoteFilesInLivePreviewKey);
    KELRemoteFilesSites::setAllowed(QStringLiteral("/work/site-a"), true);
    auto* list = prefs.window()->findChild<QListWidget*>(QStringLiteral("remoteFilesSites"));
    auto* remove = prefs.window()->findChild<QPushButton*>(QStringLiteral("removeRemoteFilesSite"));
    ASSERT_TRUE(list && remove);
    auto shown = [&] {
        QStringList sites;
        for (int row = 0; row < list->count(); ++row)
            sites << list->item(row)->text();
        return sites;
    };
    EXPECT_EQ(shown(), QStringList { QStringLiteral("/work/site-a") });
    KELRemoteFilesSites::setAllowed(QStringLiteral("/work/site-b"), true);
    KELRemoteFilesSites::setAllowed(QStringLiteral("/work/site-c"), true);
    // An empty path is not added, which the three-entry expectation below confirms.
    KELRemoteFilesSites::setAllowed(QString(), true); // an untitled page has no site to list
    EXPECT_EQ(shown(), (QStringList { QStringLiteral("/work/site-a"), QStringLiteral("/work/site-b"), QStringLiteral("/work/site-c") }));
    // Rows 0 and 2 are selected, so Remove takes away site-a and site-c and leaves site-b in both
    // the stored list and the widget.
    list->item(0)->setSelected(true);
    list->item(2)->setSelected(true);
    remove->click();
    EXPECT_EQ(KELRemoteFilesSites::allowedSites(), QStringList { QStringLiteral("/work/site-b") });
    EXPECT_FALSE(KELRemoteFilesSites::isAllowed(QStringLiteral("/work/site-a")));
    EXPECT_EQ(shown(), QStringList { QStringLiteral("/work/site-b") });
    // The key is removed again so that other tests start without allowed sites.
    kit::UserDefaults::standard().removeValue(KELSitesLoadingRemoteFilesInLivePreviewKey);
}

TEST_F(PreferencesTest, EveryPaneKeepsTheWindowOnItsScreen)
{
    prefs.showWindow();
    QWidget* window = prefs.window();
    ASSERT_TRUE(window->isVisible() && window->screen());
    const QRect available = window->screen()->availableGeometry();
    // Low on the screen first, so a tall pane would run past its bottom.
    window->move(window->x(), available.bottom() - 250);
    for (const PreferenceItem& item : prefs.items()) {
        SCOPED_TRACE(item.name.toStdString());
        prefs.showPreferencesPane(item.identifier);
        // The title bar stays reachable; the bottom stays on screen unless the pane
        // cannot be made that small.
        EXPECT_GE(window->geometry().top(), available.top());
        // The bottom may pass the screen's bottom only when the pane's minimum height does not
        // fit. For example, with available top 0, bottom 1000 and a minimum height of 1200, the
        // bottom may reach 1200.
        EXPECT_LE(window->geometry().bottom(),
                  std::max(available.bottom(), available.top() + window->minimumSizeHint().height()));
    }
    window->hide();
}

// A pane shown gets the same window whichever pane was shown before it: the
// minimum height of a taller pane does not stay behind.
TEST_F(PreferencesTest, EachPaneGetsItsOwnHeightWhateverCameBefore)
{
    prefs.showWindow();
    QWidget* window = prefs.window();
    ASSERT_TRUE(window->isVisible());
    const QRect available = window->screen()->availableGeometry();
    // The window is placed near the top so that the screen edge does not limit the height being
    // compared.
    window->move(window->x(), available.top() + 10);
    QHash<QString, int> heights;
    // Every ordered pair of distinct panes is visited. The first height seen for a pane becomes
    // its reference, and every later visit must match it.
    for (const PreferenceItem& before : prefs.items()) {
        for (const PreferenceItem& item : prefs.items()) {
            if (item.identifier == before.identifier)
                continue;
            prefs.showPreferencesPane(before.identifier);
            prefs.showPreferencesPane(item.identifier);
            const int height = window->height();
            if (!heights.contains(item.identifier))
                heights.insert(item.identifier, height);
            EXPECT_EQ(height, heights.value(item.identifier)) << item.name.toStdString() << " after " << before.name.toStdString();
        }
    }
    window->hide();
}

TEST_F(PreferencesTest, EscapeClosesTheWindow)
{
    prefs.showWindow();
    QWidget* window = prefs.window();
    ASSERT_TRUE(window->isVisible());
    prefs.showPreferencesPane(QStringLiteral("KELEditingPreferencesToolbarIdentifier"));
    // Escape must hide the window even while a pane other than General is shown.
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
}
