/*
 * Builds the preference panes for syntax colouring and code completion. Each
 * TypeColoringPreferences pane keeps only its type's name and looks the type up again through
 * SyntaxManager on every use, so each handler copes with a name that no longer resolves. Its
 * controls are style radio buttons (only with two or more styles), an enable checkbox and a table
 * of colouring groups with a colour well each; a change made through them is written to the type
 * or group and followed by a coloring notification. CodeCompletionPreferences offers an Automatic
 * or Manual choice for each ancestor of a completion-capable type. KELInstallSyntaxPreferencePanes
 * sets a handler that, when the preference window loads, adds the panes sorted by name and fills
 * in the completion and quick insert areas.
 */
#include "app/TypeColoringPreferences.h"

#include "support/KELColorUtils.h"

#include "htmlui/QuickInsertPreferences.h"
#include "support/HelpUtils.h"
#include "support/PreferenceController2.h"
#include "syntax/ColoringGroup.h"
#include "syntax/SyntaxManager.h"
#include "syntax/SyntaxType.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
// Paints a well with a style sheet for both its enabled and disabled states and keeps its
// accessible name in step. The faded colour moves 30% of the way from the window colour toward the
// chosen one: on a white window, red (1, 0, 0) fades to (1, 0.7, 0.7).
void paintWell(QPushButton* well, const QColor& color)
{
    // The click handler reads this property back to seed the colour dialog, so it must hold the
    // colour currently shown.
    well->setProperty("color", color);
    // Switched off, a well shows its colour faded into the window, as a disabled
    // control does, instead of a swatch that looks ready for a click. The window's
    // colour is the table's: the well's own palette holds what its style sheet painted.
    const QWidget* around = well->parentWidget();
    // A well with no parent falls back to the application palette.
    const QColor window = (around ? around->palette() : QApplication::palette()).color(QPalette::Window);
    constexpr qreal shown = 0.3;
    const QColor faded = QColor::fromRgbF(window.redF() + (color.redF() - window.redF()) * shown,
        window.greenF() + (color.greenF() - window.greenF()) * shown,
        window.blueF() + (color.blueF() - window.blueF()) * shown);
    well->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; border: 1px solid #888; }"
                                       "QPushButton:disabled { background-color: %2; border: 1px solid %3; }")
                            .arg(color.name(), faded.name(), window.darker(115).name()));
    // A reader hears what the swatch shows.
    well->setAccessibleName(QStringLiteral("%1: %2").arg(well->property("colorLabel").toString(),
                                                         KELColorUtils::sharedInstance().spokenColor(color)));
}
} // namespace

// Returns null for a null type or one with no colouring styles, and the installer adds no pane for
// those.
std::unique_ptr<TypeColoringPreferences> TypeColoringPreferences::create(SyntaxType* type)
{
    if (!type || type->coloringStyles().empty())
        return nullptr;
    return std::unique_ptr<TypeColoringPreferences>(new TypeColoringPreferences(type));
}

// Only the name is stored, never the pointer; type() resolves it again each time.
TypeColoringPreferences::TypeColoringPreferences(SyntaxType* type)
    : m_typeName(type->typeName())
{
    setObjectName(QStringLiteral("TypeColoringPreferences:") + m_typeName);
    auto* layout = new QVBoxLayout(this);
    // Style buttons only when there is a choice.
    if (type->coloringStyles().size() >= 2) {
        m_styles = new QButtonGroup(this);
        auto* row = new QHBoxLayout;
        int i = 0;
        for (const auto& style : type->coloringStyles()) {
            auto* button = new QRadioButton(style->name(), this);
            // Button ids are indices into coloringStyles(), which styleChange and
            // initializeControlValuesFromDefaults rely on.
            m_styles->addButton(button, i++);
            row->addWidget(button);
        }
        row->addStretch();
        layout->addLayout(row);
        connect(m_styles, &QButtonGroup::idClicked, this, [this](int id) { styleChange(id); });
    }
    m_enable = new QCheckBox(tr("Enable %1 Coloring").arg(m_typeName), this);
    layout->addWidget(m_enable);
    connect(m_enable, &QCheckBox::toggled, this, [this](bool on) { enableColoringChange(on); });
    // Starts with no rows; updateColorSelections sets the row count to the number of groups.
    m_table = new QTableWidget(0, 2, this);
    m_table->horizontalHeader()->hide();
    m_table->verticalHeader()->hide();
    m_table->setTabKeyNavigation(false); // Tab leaves the list; the arrows move in it
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_table->setColumnWidth(1, 60);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setAccessibleName(tr("%1 colours").arg(m_typeName));
    layout->addWidget(m_table, 1);
    auto* buttons = new QHBoxLayout;
    auto* reset = new QPushButton(tr("Reset to Defaults"), this);
    connect(reset, &QPushButton::clicked, this, [this] { resetToDefaults(); });
    auto* help = new QPushButton(tr("Help"), this);
    connect(help, &QPushButton::clicked, this, [] { HelpUtils::showHelpForKey(QStringLiteral("KELColoringHelpKey")); });
    buttons->addWidget(reset);
    buttons->addStretch();
    buttons->addWidget(help);
    layout->addLayout(buttons);
    initializeControlValuesFromDefaults();
}

// May return null, and every caller checks for that before using the type.
SyntaxType* TypeColoringPreferences::type() const { return SyntaxManager::sharedInstance().typeForName(m_typeName); }

// Case-insensitive; negative, zero or positive as for QString::compare, used to order the panes by
// name.
int TypeColoringPreferences::compare(const TypeColoringPreferences& other) const
{
    return QString::compare(m_typeName, other.m_typeName, Qt::CaseInsensitive);
}

void TypeColoringPreferences::initializeControlValuesFromDefaults()
{
    SyntaxType* t = type();
    if (!t)
        return;
    // m_styles is null when the type has fewer than two styles, since no buttons were made.
    if (m_styles) {
        // The style in use, which is the type's default until one is chosen (nothing stored).
        const SyntaxColoringStyle* current = t->currentStyle();
        int i = 0;
        for (const auto& style : t->coloringStyles()) {
            // Setting the check from code does not emit idClicked, so this does not re-enter
            // styleChange.
            if (QAbstractButton* b = m_styles->button(i))
                b->setChecked(style.get() == current);
            ++i;
        }
    }
    {
        // toggled fires on programmatic changes too; blocking it stops enableColoringChange from
        // writing the value back and sending a notification.
        const QSignalBlocker block(m_enable);
        m_enable->setChecked(t->coloringEnabled());
    }
    updateColorSelections();
    updateEnabledControls();
}

void TypeColoringPreferences::updateColorSelections()
{
    SyntaxType* t = type();
    // Groups are rebuilt for the current style; with no type the list is empty and the table is
    // cleared to zero rows.
    m_groups = t ? SyntaxManager::sharedInstance().sortedColoringGroupsForStyle(t->currentStyle(), t)
                 : QList<ColoringGroup*>();
    m_table->setRowCount(int(m_groups.size()));
    for (int row = 0; row < int(m_groups.size()); ++row) {
        m_table->setItem(row, 0, new QTableWidgetItem(m_groups[row]->name()));
        auto* well = new QPushButton(m_table);
        well->setObjectName(QStringLiteral("colorWell"));
        well->setProperty("colorLabel", tr("Colour of %1").arg(m_groups[row]->name()));
        paintWell(well, m_groups[row]->color());
        // The lambda captures the row, so a chosen colour goes to the group at that index of
        // m_groups.
        connect(well, &QPushButton::clicked, this, [this, row, well] {
            // Cancelling the dialog returns an invalid colour, which leaves the group unchanged.
            const QColor color = QColorDialog::getColor(well->property("color").value<QColor>(), this);
            if (color.isValid())
                setColor(row, color);
        });
        m_table->setCellWidget(row, 1, well);
        // The cell under the swatch reads it too.
        auto* shown = new QTableWidgetItem;
        shown->setData(Qt::AccessibleTextRole, well->accessibleName());
        m_table->setItem(row, 1, shown);
    }
    // New wells start enabled, so the type's enable state has to be applied again after each
    // rebuild.
    updateEnabledControls();
}

void TypeColoringPreferences::updateEnabledControls()
{
    SyntaxType* t = type();
    // A type that cannot be found is shown as disabled.
    const bool on = t && t->coloringEnabled();
    if (m_styles)
        for (QAbstractButton* b : m_styles->buttons())
            b->setEnabled(on);
    for (int row = 0; row < m_table->rowCount(); ++row) {
        if (QWidget* well = m_table->cellWidget(row, 1))
            well->setEnabled(on);
        // The group's name greys out with its well.
        for (int column = 0; column < 2; ++column)
            if (QTableWidgetItem* item = m_table->item(row, column))
                item->setFlags(on ? item->flags() | Qt::ItemIsEnabled : item->flags() & ~Qt::ItemIsEnabled);
    }
}

// The index is a button id from the constructor, i.e. a position in coloringStyles(); anything
// outside that range is ignored.
void TypeColoringPreferences::styleChange(int index)
{
    SyntaxType* t = type();
    if (!t || index < 0 || index >= int(t->coloringStyles().size()))
        return;
    // The style is stored by name, and the table is rebuilt for the new style's groups before
    // documents are told to re-colour.
    t->setCurrentStyleName(t->coloringStyles()[size_t(index)]->name());
    updateColorSelections();
    PreferenceController2::sharedInstance().sendColoringNotification();
}

void TypeColoringPreferences::enableColoringChange(bool on)
{
    // Controls are still refreshed when the type is gone, which greys them out.
    if (SyntaxType* t = type())
        t->setColoringEnabled(on);
    updateEnabledControls();
    PreferenceController2::sharedInstance().sendColoringNotification();
}

void TypeColoringPreferences::setColor(int row, const QColor& color)
{
    // Rows come from m_groups, so indices outside it are ignored.
    if (row < 0 || row >= m_groups.size())
        return;
    m_groups[row]->setColor(color);
    // Repainting updates the well's accessible name, which is then copied to the cell behind it.
    if (auto* well = qobject_cast<QPushButton*>(m_table->cellWidget(row, 1))) {
        paintWell(well, color);
        if (QTableWidgetItem* shown = m_table->item(row, 1))
            shown->setData(Qt::AccessibleTextRole, well->accessibleName());
    }
    // Text coloured before keeps its old colour unless documents re-colour now.
    PreferenceController2::sharedInstance().sendColoringNotification();
}

// Differs from resetColoringToDefaults only by sending the coloring notification.
void TypeColoringPreferences::resetToDefaults()
{
    resetColoringToDefaults();
    PreferenceController2::sharedInstance().sendColoringNotification();
}

void TypeColoringPreferences::resetColoringToDefaults()
{
    if (SyntaxType* t = type())
        SyntaxManager::sharedInstance().resetToDefaults(t);
    // Reloads style buttons, checkbox and colour table from the reset type; the checkbox change is
    // blocked, so no notification comes from here.
    initializeControlValuesFromDefaults();
}

CodeCompletionPreferences::CodeCompletionPreferences()
{
    setObjectName(QStringLiteral("CodeCompletionPreferences"));
    // Collects ancestors rather than the types themselves, each once: two completion-capable types
    // that share an ancestor yield one row. Types with no ancestor add nothing.
    for (SyntaxType* type : SyntaxManager::sharedInstance().allTypes()) {
        if (!type->supportsCodeCompletion())
            continue;
        SyntaxType* root = type->ancestorType();
        if (root && !m_types.contains(root))
            m_types.append(root);
    }
    // Rows follow case-insensitive name order, so the row index matches this sorted list.
    std::sort(m_types.begin(), m_types.end(), [](SyntaxType* a, SyntaxType* b) {
        return QString::compare(a->typeName(), b->typeName(), Qt::CaseInsensitive) < 0;
    });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(tr("Code completion:"), this));
    m_table = new QTableWidget(int(m_types.size()), 2, this);
    m_table->setHorizontalHeaderLabels({ tr("Language"), tr("Completion") });
    m_table->setAccessibleName(tr("Code completion"));
    m_table->setTabKeyNavigation(false); // Tab leaves the list; the arrows move in it
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int row = 0; row < int(m_types.size()); ++row) {
        m_table->setItem(row, 0, new QTableWidgetItem(m_types[row]->typeName()));
        auto* mode = new QComboBox(m_table);
        mode->addItems({ tr("Automatic"), tr("Manual") });
        // Index 0 means automatic and index 1 manual, the same mapping setCompletionMode uses.
        mode->setCurrentIndex(m_types[row]->usesAutoCompletion() ? 0 : 1);
        mode->setAccessibleName(tr("Completion of %1").arg(m_types[row]->typeName()));
        // The cell under the pop-up reads what it shows.
        auto* shown = new QTableWidgetItem;
        shown->setData(Qt::AccessibleTextRole, mode->currentText());
        m_table->setItem(row, 1, shown);
        // activated fires only on a user's choice; the cell's accessible text is updated before
        // the mode is stored.
        connect(mode, &QComboBox::activated, this, [this, row, shown, mode](int index) {
            shown->setData(Qt::AccessibleTextRole, mode->currentText());
            setCompletionMode(row, index);
        });
        m_table->setCellWidget(row, 1, mode);
    }
    // About 26 pixels per row plus 30 for the header, capped at 200: three languages give 108,
    // while seven would give 212 and are held to 200.
    m_table->setMinimumHeight(std::min(200, 30 + 26 * int(m_types.size())));
    layout->addWidget(m_table);
}

void CodeCompletionPreferences::setCompletionMode(int row, int mode)
{
    if (row < 0 || row >= m_types.size())
        return;
    // Any mode other than 0 is stored as manual completion.
    m_types[row]->setUsesAutoCompletion(mode == 0);
    if (auto* combo = qobject_cast<QComboBox*>(m_table->cellWidget(row, 1)))
        combo->setCurrentIndex(mode == 0 ? 0 : 1);
}

void KELInstallSyntaxPreferencePanes()
{
    // Nothing is built here; panes are made only when the stored handler runs with the loaded
    // controller.
    PreferenceController2::windowDidLoadHandler() = [](PreferenceController2& prefs) {
        std::vector<std::unique_ptr<TypeColoringPreferences>> panes;
        // Only root types are offered, and create drops those without colouring styles.
        for (SyntaxType* root : SyntaxManager::sharedInstance().rootTypes())
            if (auto pane = TypeColoringPreferences::create(root))
                panes.push_back(std::move(pane));
        std::sort(panes.begin(), panes.end(), [](const auto& a, const auto& b) { return a->compare(*b) < 0; });
        for (auto& pane : panes) {
            // The name first: the pane goes to the window with release().
            const QString name = pane->typeName();
            prefs.addColoringPane(name, pane.release());
        }
        QWidget* window = prefs.window();
        // The completion table is added only when the window has a child named completionControls
        // that has a layout.
        if (auto* completion = window ? window->findChild<QWidget*>(QStringLiteral("completionControls")) : nullptr)
            if (completion->layout())
                completion->layout()->addWidget(new CodeCompletionPreferences);
        if (const PreferenceItem* symbols = prefs.itemWithIdentifier(QStringLiteral("KELQuickInsertPreferencesToolbarIdentifier")))
            if (symbols->view && symbols->view->layout()) {
                QLayout* layout = symbols->view->layout();
                // takeAt(0) returns null once the layout is empty; each existing widget and layout
                // item is deleted before the quick insert pane goes in.
                while (QLayoutItem* item = layout->takeAt(0)) {
                    delete item->widget();
                    delete item;
                }
                layout->addWidget(new QuickInsertPreferences);
            }
    };
}
