/*
 * Drives a two-step insert panel. Step 1 lists the current tag checker's tag names; step 2 shows
 * an attribute table for the chosen tag; Insert wraps the front editor's selection in the built
 * start tag and an optional closing tag. The controller is a process-wide singleton whose widgets
 * are made by loadWindow, and resetValues returns it to step 1 after an insert, Back or a close.
 * m_step decides what the default button does, and m_manager owns the attribute table of step 2,
 * replaced on each Next.
 */
#include "htmlui/AdvancedInsertController.h"

#include "kit/Accessibility.h"
#include "kit/WindowPlacement.h"

#include "support/DefaultsKeys.h"
#include "editor/KELHTMLView.h"
#include "html/AttributeTableManager.h"
#include "html/TagChecker.h"
#include "kit/UserDefaults.h"
#include "support/HelpUtils.h"
#include "support/StringAdditions.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QScreen>
#include <QStackedLayout>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

AdvancedInsertController& AdvancedInsertController::sharedInstance()
{
    // Made on first use; nothing in this code destroys it.
    static AdvancedInsertController* controller = new AdvancedInsertController;
    return *controller;
}

AdvancedInsertController::AdvancedInsertController()
{
    // The element list follows the HTML5 / HTML 4 choice while the panel is open.
    connect(&kit::UserDefaults::standard(), &kit::UserDefaults::valueChanged, this, [this](const QString& key) {
        // Reloads only once loadWindow has made the table; before that m_tagSelectTableView is
        // null.
        if (key == KELShowHTML5Completions && m_tagSelectTableView)
            reloadTagList();
    });
}

AdvancedInsertController::~AdvancedInsertController() = default;

QString AdvancedInsertController::helpKey() const
{
    return KELAdvancedInsertHelpKey;
}

void AdvancedInsertController::loadWindow(QDialog* window)
{
    window->setObjectName(QStringLiteral("AdvancedInsertPanel"));
    window->setWindowTitle(tr("Advanced Insert"));
    auto* layout = new QVBoxLayout(window);

    m_scrollView = new QStackedLayout;
    // One column, whose rows are filled by reloadTagList.
    m_tagSelectTableView = new QTableWidget(0, 1, window);
    m_tagSelectTableView->setObjectName(QStringLiteral("tagSelectTableView"));
    m_tagSelectTableView->setAccessibleName(tr("Tags"));
    // The keyboard coming in is told with the tag it lands on, not only the table.
    kit::followFocusIntoContents(m_tagSelectTableView);
    m_tagSelectTableView->setHorizontalHeaderLabels({tr("Tag")});
    m_tagSelectTableView->horizontalHeader()->setStretchLastSection(true);
    m_tagSelectTableView->verticalHeader()->hide();
    m_tagSelectTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tagSelectTableView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tagSelectTableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tagSelectTableView->setShowGrid(false);
    // A list to choose from: Tab leaves it, the arrows move in it.
    m_tagSelectTableView->setTabKeyNavigation(false);
    connect(m_tagSelectTableView, &QTableWidget::cellDoubleClicked, this, [this] { next(); });
    m_scrollView->addWidget(m_tagSelectTableView);
    m_attributePage = new QWidget(window);
    m_attributeHolder = new QVBoxLayout(m_attributePage);
    m_attributeHolder->setContentsMargins(0, 0, 0, 0);
    m_scrollView->addWidget(m_attributePage);
    layout->addLayout(m_scrollView, 1);

    m_closeTagButton = new QCheckBox(tr("Add closing tag"), window);
    m_closeTagButton->setObjectName(QStringLiteral("closeTagButton"));
    layout->addWidget(m_closeTagButton);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(makeHelpButton(window));
    buttons->addStretch(1);
    m_backButton = new QPushButton(tr("Back"), window);
    m_backButton->setObjectName(QStringLiteral("backButton"));
    m_backButton->setAutoDefault(false);
    connect(m_backButton, &QPushButton::clicked, this, &AdvancedInsertController::back);
    m_nextButton = new QPushButton(tr("Next"), window);
    m_nextButton->setObjectName(QStringLiteral("nextButton"));
    m_nextButton->setDefault(true);
    // One default button serves both steps: on step 1 it goes to step 2, and next() relabels it
    // Insert, so the next press inserts.
    connect(m_nextButton, &QPushButton::clicked, this, [this] {
        if (m_step == 1)
            next();
        else
            insert();
    });
    buttons->addWidget(m_backButton);
    buttons->addWidget(m_nextButton);
    layout->addLayout(buttons);

    // Top right of the main screen until the user moves it (a saved frame wins):
    // the whole frame, title bar included, in the corner.
    window->resize(270, 400);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        const QRect frame = kit::windowFrame(window);
        // area.right() is inclusive, so right() + 1 - width puts the frame's right edge on the
        // last column: with an area 0..1919 and a frame 270 wide, x is 1650.
        kit::setWindowFrameTopLeft(window, QPoint(area.right() + 1 - frame.width(), area.top()));
    }
    // Shows step 1 with the first tag chosen before the panel first appears.
    resetValues();
}

void AdvancedInsertController::reloadTagList()
{
    const QStringList names = TagChecker::currentTagChecker().tagNames();
    const int selected = m_tagSelectTableView->currentRow();
    m_tagSelectTableView->setRowCount(int(names.size()));
    for (int row = 0; row < names.size(); ++row)
        m_tagSelectTableView->setItem(row, 0, new QTableWidgetItem(names.at(row)));
    // The row chosen before the reload is kept, clamped to the new list: row 130 with a new list
    // of 90 names becomes row 89, and -1 (nothing chosen) becomes row 0; an empty list selects
    // nothing.
    if (!names.isEmpty())
        m_tagSelectTableView->selectRow(qBound(0, selected, int(names.size()) - 1));
}

void AdvancedInsertController::resetValues()
{
    // Before loadWindow there are no widgets to reset.
    if (!m_tagSelectTableView)
        return;
    m_step = 1;
    reloadTagList();
    // Row 0 replaces the row reloadTagList kept, so every reset starts at the top of the list.
    if (m_tagSelectTableView->rowCount() > 0)
        m_tagSelectTableView->selectRow(0);
    m_scrollView->setCurrentWidget(m_tagSelectTableView);
    m_backButton->setEnabled(false);
    m_nextButton->setText(tr("Next"));
}

void AdvancedInsertController::next()
{
    window();
    const QList<QTableWidgetItem*> selected = m_tagSelectTableView->selectedItems();
    // Nothing chosen: a beep, and the panel stays on step 1.
    if (selected.isEmpty()) {
        QApplication::beep();
        return;
    }
    const QString name = selected.first()->text();
    // A name the checker does not know gets an empty Tag, so the attribute table still opens under
    // that name.
    const Tag* tag = TagChecker::currentTagChecker().tag(name);
    m_manager.reset();
    m_backButton->setEnabled(true);
    m_nextButton->setText(tr("Insert"));
    m_manager = std::make_unique<AttributeTableManager>(tag ? *tag : Tag(), name);
    m_attributeHolder->addWidget(m_manager->tableView());
    m_scrollView->setCurrentWidget(m_attributePage);
    m_step = 2;
    // The panel grows to show the names whole; grown past the screen's edge (it
    // starts in the top right corner), it moves back onto the screen.
    QWidget* panel = m_manager->tableView()->window();
    // Activating the layout applies the new table's size at once, so the frame measured below is
    // the grown one.
    if (panel->layout())
        panel->layout()->activate();
    if (QScreen* screen = panel->screen()) {
        const QRect area = screen->availableGeometry();
        const QRect frame = kit::windowFrame(panel);
        // Only a frame past the right edge moves, and its top is kept; std::max keeps its left
        // edge on the screen when it is wider than the area: an area 0..1919 and a frame 2000 wide
        // give x 0, not -80.
        if (frame.right() > area.right())
            kit::setWindowFrameTopLeft(panel, QPoint(std::max(area.left(), area.right() + 1 - frame.width()), frame.top()));
    }
    // The keyboard stays on the button: a reader is told the page that came.
    kit::announceStatus(window(), m_manager->tableView()->accessibleName());
}

void AdvancedInsertController::back()
{
    resetValues();
    kit::announceStatus(window(), m_tagSelectTableView->accessibleName());
}

void AdvancedInsertController::insert()
{
    // Without step 2 there is no manager and nothing to insert.
    if (!m_manager)
        return;
    // The closing tag takes the manager's tag name through stringWithTagNameCase; unchecked, end
    // stays empty and only the start tag goes in.
    const QString end = m_closeTagButton->isChecked()
        ? QStringLiteral("</") + stringWithTagNameCase(m_manager->tagName()) + QLatin1Char('>')
        : QString();
    KELHTMLView* view = frontEditor();
    if (!view) {
        QApplication::beep(); // stays in step 2
        return;
    }
    insertAroundSelection(view, m_manager->insertString(), end, tr("Advanced Insert"));
    // A done insert returns the panel to step 1.
    resetValues();
}

void AdvancedInsertController::windowWillClose()
{
    // Closing the panel always brings it back on step 1 next time.
    resetValues();
}
