/*
 * Editors for the scalar variables: text, select, checkbox, slider, count and dimension count.
 * Each controller keeps its value in a member and answers value() for its own keys, passing other
 * keys to KELVariableController. It changes that member only in setValue, between
 * willChangeValueForKey and didChangeValueForKey, so observers hear the change. The keys named in
 * setKeyPathsAffectingKey are derived from a stored key. makeView builds a form row, routes user
 * edits into setValue, and adds an observer that writes the stored value back into the widgets;
 * signal blockers stop that write-back from coming back as a new edit.
 */
#include "componentui/KELSimpleVariableControllers.h"

#include "componentui/KELVariableViews.h"
#include "kit/Log.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <cmath>

namespace {

// Key names shared by value(), setValue(), the dependency declarations and the undo and restore
// lists, so each key is spelled once.
const QString ValueKey = QStringLiteral("value");
const QString ObjectValueKey = QStringLiteral("objectValue");
const QString SelectedIndexKey = QStringLiteral("selectedIndex");
const QString SelectedOptionKey = QStringLiteral("selectedOption");
const QString CountKey = QStringLiteral("count");
const QString TextValueKey = QStringLiteral("textValue");
const QString HasValueKey = QStringLiteral("hasValue");

// Gives the selected option as a key-value object holding its name and value; a null option gives
// an invalid QVariant, which callers such as the selectedOption key pass on unchanged.
QVariant optionValue(const KELComponentSelectOption* option)
{
    if (!option)
        return QVariant();
    auto object = std::make_shared<kit::KeyValueObject>();
    object->setValue(QStringLiteral("name"), option->name());
    object->setValue(ValueKey, option->value());
    return kit::KeyValueObject::fromObject(object);
}

void fillPopUp(QComboBox* popUp, const QList<KELComponentSelectOption>& options)
{
    // Blocks the combo box's signals while it is cleared and refilled, so the index changes this
    // causes reach no listener.
    const QSignalBlocker blocker(popUp);
    popUp->clear();
    for (const KELComponentSelectOption& option : options)
        popUp->addItem(option.name());
}

} // namespace

namespace {
// Up and Down in a field step the stepper beside it, and the field shows the result.
class StepperKeys : public QObject {
public:
    // Parented to the field, so the filter is deleted with it; the stepper is held in a QPointer
    // so a stepper deleted first turns the filter into a pass-through instead of a dangling
    // pointer.
    StepperKeys(QLineEdit* field, QSpinBox* stepper) : QObject(field), m_field(field), m_stepper(stepper) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only key presses on the watched field, with a stepper still alive, are handled here;
        // everything else goes to the default handling.
        if (watched != m_field || event->type() != QEvent::KeyPress || !m_stepper)
            return QObject::eventFilter(watched, event);
        auto* key = static_cast<QKeyEvent*>(event);
        // Only a bare Up or Down is taken; with any modifier the field handles the key as usual.
        if ((key->key() != Qt::Key_Up && key->key() != Qt::Key_Down) || key->modifiers() != Qt::NoModifier)
            return QObject::eventFilter(watched, event);
        // From what the field shows, which the user may have typed.
        bool number = false;
        // Example: the field shows a typed "7" while the stepper holds 3. The stepper is set to 7
        // silently, and Up then makes it 8, which the field shows as "8". Text that is not a
        // number leaves the stepper where it was.
        const int shown = m_field->text().toInt(&number);
        if (number && shown != m_stepper->value()) {
            const QSignalBlocker hold(m_stepper);
            m_stepper->setValue(shown);
        }
        // stepBy keeps within the stepper's range and emits valueChanged, which the count
        // controller turns into a new text value.
        m_stepper->stepBy(key->key() == Qt::Key_Up ? 1 : -1);
        m_field->setText(QString::number(m_stepper->value()));
        m_field->selectAll();
        // Returning true consumes the key, so the line edit does not also move its cursor.
        return true;
    }

private:
    QLineEdit* m_field;
    QPointer<QSpinBox> m_stepper;
};
} // namespace

// The control may be null; the count row passes null and adds its controls to this layout itself.
// The title is the buddy of the control, so its mnemonic moves focus there, and the control takes
// all extra width.
KELVariableView* KELMakeVariableRow(KELVariableController& controller, QWidget* control, bool withTitle)
{
    auto* row = new KELVariableView;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(6, 4, 6, 4);
    if (withTitle) {
        QLabel* title = KELVariableController::formatTitle(controller.displayTitle(), row);
        title->setMinimumWidth(70);
        title->setBuddy(control);
        layout->addWidget(title);
    }
    if (control)
        layout->addWidget(control, 1);
    return row;
}

// --- Text

KELTextVariableController::KELTextVariableController(const KELComponentVariable& variable)
    : KELVariableController(variable, QStringLiteral("KELTextVariableController"))
{
    // objectValue is derived from value, so observers of objectValue hear every text change.
    setKeyPathsAffectingKey(ObjectValueKey, { ValueKey });
}

const KELComponentTextVariable& KELTextVariableController::textVariable() const
{
    return static_cast<const KELComponentTextVariable&>(variable());
}

void KELTextVariableController::initInternal(KELVariableController* root, KELVariableController* parent)
{
    KELVariableController::initInternal(root, parent);
    // The default may read other values of the tree, so it waits for root and parent.
    if (const KELComponentExpression* expression = textVariable().defaultExpression()) {
        // The default is evaluated with this controller as data source, and the value starts equal
        // to it, which is what lets a later default change replace an untouched text.
        m_defaultValue = KELExpression::stringValue(expression->evaluateWithDataSource(*this));
        m_value = m_defaultValue;
    }
}

// When a value the default reads changes, the default is evaluated again. Example: default "A",
// text "A", new default "B": the text becomes "B" through setValue, so observers hear it. If the
// user had typed "C", the default becomes "B" and the text stays "C".
void KELTextVariableController::valueChangedForKeyPathDependency(const QString& keyPath)
{
    KELVariableController::valueChangedForKeyPathDependency(keyPath);
    const KELComponentExpression* expression = textVariable().defaultExpression();
    if (!expression)
        return;
    const QString next = KELExpression::stringValue(expression->evaluateWithDataSource(*this));
    if (next == m_defaultValue)
        return;
    const bool untouched = m_value == m_defaultValue;
    m_defaultValue = next;
    if (untouched)
        setValue(ValueKey, next);
}

QString KELTextVariableController::formattedValue() const
{
    const KELFormatter* formatter = variable().formatter();
    if (!formatter)
        return m_value;
    // A formatter that rejects the stored text gives no value, and the current default is shown in
    // its place.
    return formatter->formatString(m_value).value_or(m_defaultValue);
}

QVariant KELTextVariableController::value(const QString& key) const
{
    // Both keys read the formatted text, so the raw m_value is never given out through value().
    if (key == ValueKey || key == ObjectValueKey)
        return formattedValue();
    return KELVariableController::value(key);
}

void KELTextVariableController::setValue(const QString& key, const QVariant& value)
{
    if (key != ValueKey) {
        KELVariableController::setValue(key, value);
        return;
    }
    const QString text = KELExpression::stringValue(value);
    // Setting the same text returns without notifying, so echoes from the widgets end here.
    if (text == m_value)
        return;
    willChangeValueForKey(ValueKey);
    m_value = text;
    didChangeValueForKey(ValueKey);
}

void KELTextVariableController::setObjectValue(const QVariant& value)
{
    // Only a QString is accepted from a table cell; any other type is logged and dropped, and the
    // value stays as it was.
    if (value.metaType().id() != QMetaType::QString) {
        kit::log(QStringLiteral("KELTextVariableController requires a string object: %1").arg(value.toString()));
        return;
    }
    setValue(ValueKey, value);
}

KELComponentValueMap KELTextVariableController::rootKeyPaths() const
{
    // The value is the one undoable root key path; "Edit %1" is filled in with the variable's
    // name.
    return { { ValueKey, KELComponentValue::componentValue(QStringLiteral("Edit %1").arg(name()), true) } };
}

QStringList KELTextVariableController::restorableStateKeyPaths() const
{
    return { ValueKey };
}

QWidget* KELTextVariableController::makeView()
{
    // The line count is held to 1 through 40: 0 gives a one-line field, 100 gives a 40-line area.
    const int lines = int(qBound<qint64>(qint64(1), textVariable().lines(), qint64(40)));
    QWidget* field = nullptr;
    if (lines >= 2) {
        // A text of several lines is edited as such: wrapped, with line breaks.
        m_valueTextArea = new KELComponentTextArea(lines);
        m_valueTextArea->setPlainText(m_value);
        m_valueTextArea->setKelpFormatter(variable().formatter());
        m_valueTextArea->setAccessibleName(name());
        QObject::connect(m_valueTextArea, &KELComponentTextArea::valueEdited, m_valueTextArea, [this](const QString& text) {
            setValue(ValueKey, text);
        });
        field = m_valueTextArea;
    } else {
        m_valueTextField = new KELComponentTextField;
        m_valueTextField->setText(m_value);
        m_valueTextField->setKelpFormatter(variable().formatter());
        m_valueTextField->setAccessibleName(name());
        // A string formatter with a maximum length of 1 to 5 gets a field sized for it: a length
        // of 3 gives 3 × 12 + 6 = 42 pixels.
        if (const auto* limit = dynamic_cast<const KELStringFormatter*>(variable().formatter())) {
            if (limit->maxLength >= 1 && limit->maxLength <= 5)
                m_valueTextField->setFixedWidth(int(limit->maxLength) * 12 + 6);
        }
        QObject::connect(m_valueTextField, &KELComponentTextField::valueEdited, m_valueTextField, [this](const QString& text) {
            setValue(ValueKey, text);
        });
        field = m_valueTextField;
    }
    // The row's first layout item is the title, because the row is built with a title.
    KELVariableView* row = KELMakeVariableRow(*this, field);
    if (lines >= 2) {
        // The title stands at the top of a tall row.
        static_cast<QHBoxLayout*>(row->layout())->setAlignment(row->layout()->itemAt(0)->widget(), Qt::AlignTop);
    } else if (m_valueTextField->maximumWidth() < QWIDGETSIZE_MAX) {
        static_cast<QHBoxLayout*>(row->layout())->addStretch(1);
    }
    // Writes an outside change, such as an undo or a default that followed its dependency, back
    // into whichever widget exists. The cursor is kept but held to the new length: a cursor at 9
    // in a text that became 4 long goes to 4.
    addObserver(ValueKey, [this](const kit::KeyValueChange&) {
        if (m_valueTextField && m_valueTextField->text() != m_value) {
            const int cursor = m_valueTextField->cursorPosition();
            m_valueTextField->setText(m_value);
            m_valueTextField->setCursorPosition(qMin(cursor, int(m_value.size())));
        }
        if (m_valueTextArea && m_valueTextArea->text() != m_value)
            m_valueTextArea->setText(m_value);
    });
    return row;
}

// --- Select

KELSelectVariableController::KELSelectVariableController(const KELComponentVariable& variable)
    : KELVariableController(variable, QStringLiteral("KELSelectVariableController"))
{
    // The selected option, value and objectValue are all derived from the index, so one index
    // change notifies all three.
    setKeyPathsAffectingKey(SelectedOptionKey, { SelectedIndexKey });
    setKeyPathsAffectingKey(ValueKey, { SelectedIndexKey });
    setKeyPathsAffectingKey(ObjectValueKey, { SelectedIndexKey });
}

const QList<KELComponentSelectOption>& KELSelectVariableController::options() const
{
    return static_cast<const KELComponentSelectVariable&>(variable()).options();
}

// The last option marked default wins: defaults at 1 and 3 give 3, and no default gives 0.
qsizetype KELSelectVariableController::initialIndex(const QList<KELComponentSelectOption>& options)
{
    qsizetype index = 0;
    for (qsizetype i = 0; i < options.size(); ++i) {
        if (options.at(i).isDefault())
            index = i;
    }
    return index;
}

const KELComponentSelectOption* KELSelectVariableController::selectedOption() const
{
    const auto& all = options();
    // An index outside the options gives null, and then value and objectValue are invalid
    // QVariants.
    return m_selectedIndex >= 0 && m_selectedIndex < all.size() ? &all.at(m_selectedIndex) : nullptr;
}

QVariant KELSelectVariableController::value(const QString& key) const
{
    if (key == SelectedIndexKey)
        return qlonglong(m_selectedIndex);
    if (key == SelectedOptionKey)
        return optionValue(selectedOption());
    if (key == ValueKey)
        return selectedOption() ? QVariant(selectedOption()->value()) : QVariant();
    if (key == ObjectValueKey)
        return objectValue();
    return KELVariableController::value(key);
}

QVariant KELSelectVariableController::objectValue() const
{
    return selectedOption() ? QVariant(selectedOption()->name()) : QVariant();
}

void KELSelectVariableController::setValue(const QString& key, const QVariant& value)
{
    if (key != SelectedIndexKey) {
        KELVariableController::setValue(key, value);
        return;
    }
    // An invalid value selects index 0. No range check is made here, so an index beyond the
    // options reads back as no selection.
    const qsizetype index = value.isValid() ? qsizetype(KELExpression::integerValue(value)) : 0;
    if (index == m_selectedIndex)
        return;
    willChangeValueForKey(SelectedIndexKey);
    m_selectedIndex = index;
    didChangeValueForKey(SelectedIndexKey);
}

KELComponentValueMap KELSelectVariableController::rootKeyPaths() const
{
    return { { SelectedIndexKey, KELComponentValue::componentValue(QStringLiteral("Change %1").arg(name())) } };
}

QStringList KELSelectVariableController::restorableStateKeyPaths() const
{
    return { SelectedIndexKey };
}

QWidget* KELSelectVariableController::makeView()
{
    m_popUp = new QComboBox;
    fillPopUp(m_popUp, options());
    // The view starts on the default option (the last one marked so).
    m_selectedIndex = initialIndex(options());
    m_popUp->setCurrentIndex(int(m_selectedIndex));
    // activated comes only from the user, so the observer's setCurrentIndex below does not call
    // back into setValue.
    QObject::connect(m_popUp, qOverload<int>(&QComboBox::activated), m_popUp, [this](int index) { setValue(SelectedIndexKey, qlonglong(index)); });
    addObserver(SelectedIndexKey, [this](const kit::KeyValueChange&) {
        if (m_popUp && m_popUp->currentIndex() != m_selectedIndex) {
            const QSignalBlocker blocker(m_popUp);
            m_popUp->setCurrentIndex(int(m_selectedIndex));
        }
    });
    return KELMakeVariableRow(*this, m_popUp);
}

// --- Checkbox

KELCheckboxVariableController::KELCheckboxVariableController(const KELComponentVariable& variable)
    : KELVariableController(variable, QStringLiteral("KELCheckboxVariableController"))
{
    // The initial state comes from the variable's default, before any view exists.
    m_value = static_cast<const KELComponentCheckboxVariable&>(variable).defaultValue();
}

QVariant KELCheckboxVariableController::value(const QString& key) const
{
    if (key == ValueKey)
        return m_value;
    return KELVariableController::value(key);
}

void KELCheckboxVariableController::setValue(const QString& key, const QVariant& value)
{
    if (key != ValueKey) {
        KELVariableController::setValue(key, value);
        return;
    }
    // Any value is turned into a boolean first, so equal truth values return early without a
    // notification.
    const bool on = KELExpression::booleanValue(value);
    if (on == m_value)
        return;
    willChangeValueForKey(ValueKey);
    m_value = on;
    didChangeValueForKey(ValueKey);
}

KELComponentValueMap KELCheckboxVariableController::rootKeyPaths() const
{
    return { { ValueKey, KELComponentValue::componentValue(QStringLiteral("Change %1").arg(name())) } };
}

QStringList KELCheckboxVariableController::restorableStateKeyPaths() const
{
    return { ValueKey };
}

// The row is built without a title because the checkbox text already shows the name, bold at 85%
// of the normal point size.
QWidget* KELCheckboxVariableController::makeView()
{
    // The checkbox carries the name itself, without a colon.
    m_checkbox = new QCheckBox(name());
    QFont font = m_checkbox->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 0.85);
    m_checkbox->setFont(font);
    m_checkbox->setChecked(m_value);
    // clicked is emitted for user clicks and not for setChecked, so the observer's writes never
    // come back as edits.
    QObject::connect(m_checkbox, &QCheckBox::clicked, m_checkbox, [this](bool on) { setValue(ValueKey, on); });
    addObserver(ValueKey, [this](const kit::KeyValueChange&) {
        if (m_checkbox && m_checkbox->isChecked() != m_value) {
            const QSignalBlocker blocker(m_checkbox);
            m_checkbox->setChecked(m_value);
        }
    });
    return KELMakeVariableRow(*this, m_checkbox, false);
}

// --- Slider

KELSliderVariableController::KELSliderVariableController(const KELComponentVariable& variable)
    : KELVariableController(variable, QStringLiteral("KELSliderVariableController"))
{
    const auto& slider = sliderVariable();
    // Starts from the default, else the minimum, else 0, then snaps it. Example: no default,
    // minimum 3, increment 2: trunc(3 / 2) × 2 = 2.
    m_value = snapped(double(slider.defaultValue().value_or(slider.minValue().value_or(0))), slider.incrementAmount());
}

const KELComponentSliderVariable& KELSliderVariableController::sliderVariable() const
{
    return static_cast<const KELComponentSliderVariable&>(variable());
}

// A non-finite input stores 0. trunc rounds toward zero, so with increment 5, 12 gives 10 and -7
// gives -5.
double KELSliderVariableController::snapped(double v, std::optional<qint64> increment)
{
    if (!std::isfinite(v))
        return 0;
    // Without a positive increment there is nothing to snap to.
    if (!increment || *increment <= 0)
        return v;
    return std::trunc(v / double(*increment)) * double(*increment);
}

QString KELSliderVariableController::displayValue() const
{
    return KELExpression::formatDouble(m_value) + sliderVariable().unitLabel().value_or(QString());
}

QVariant KELSliderVariableController::value(const QString& key) const
{
    if (key == ValueKey)
        return m_value;
    return KELVariableController::value(key);
}

void KELSliderVariableController::setValue(const QString& key, const QVariant& value)
{
    if (key != ValueKey) {
        KELVariableController::setValue(key, value);
        return;
    }
    bool ok = false;
    // A value that does not convert to a double is read as an integer expression instead.
    double number = value.toDouble(&ok);
    if (!ok)
        number = double(KELExpression::integerValue(value));
    const double stored = snapped(number, sliderVariable().incrementAmount());
    // The snapped value is compared, so moves within one increment step change nothing and notify
    // no one.
    if (stored == m_value)
        return;
    willChangeValueForKey(ValueKey);
    m_value = stored;
    didChangeValueForKey(ValueKey);
}

KELComponentValueMap KELSliderVariableController::rootKeyPaths() const
{
    return { { ValueKey, KELComponentValue::componentValue(QStringLiteral("Change %1").arg(name()), true) } };
}

QStringList KELSliderVariableController::restorableStateKeyPaths() const
{
    return { ValueKey };
}

QWidget* KELSliderVariableController::makeView()
{
    auto* box = new QWidget;
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    m_slider = new QSlider(Qt::Horizontal, box);
    const auto& slider = sliderVariable();
    // The slider works in integers, with a range of 0 to 100 unless the variable gives bounds and
    // a step of at least 1. The value is set before the connection below, so this first setting
    // does not call setValue.
    m_slider->setMinimum(int(slider.minValue().value_or(0)));
    m_slider->setMaximum(int(slider.maxValue().value_or(100)));
    m_slider->setSingleStep(int(qMax<qint64>(1, slider.incrementAmount().value_or(1))));
    m_slider->setValue(int(m_value));
    // A reader reaching the slider by Tab hears what it sets, as the row's title says.
    m_slider->setAccessibleName(name());
    m_display = new QLabel(displayValue(), box);
    m_display->setMinimumWidth(48);
    layout->addWidget(m_slider, 1);
    layout->addWidget(m_display);
    // valueChanged fires on every drag step, and each step goes through setValue and snapping.
    QObject::connect(m_slider, &QSlider::valueChanged, m_slider, [this](int v) { setValue(ValueKey, double(v)); });
    addObserver(ValueKey, [this](const kit::KeyValueChange&) {
        if (m_display)
            m_display->setText(displayValue());
        // The label always shows the stored value, but the slider is not moved while the user
        // holds it, so a snapped value does not pull the handle out from under the drag.
        if (m_slider && m_slider->value() != int(m_value) && !m_slider->isSliderDown()) {
            const QSignalBlocker blocker(m_slider);
            m_slider->setValue(int(m_value));
        }
    });
    return KELMakeVariableRow(*this, box);
}

// --- Count

KELCountVariableController::KELCountVariableController(const KELComponentVariable& variable)
    : KELVariableController(variable, QStringLiteral("KELCountVariableController"))
{
    // The count is derived from the typed text, so changes to the text notify count observers.
    setKeyPathsAffectingKey(CountKey, { TextValueKey });
    if (const auto initial = countVariable().defaultCount())
        m_textValue = QString::number(*initial);
}

const KELComponentCountVariable& KELCountVariableController::countVariable() const
{
    return static_cast<const KELComponentCountVariable&>(variable());
}

// Text that is not an integer counts as 0, and the result is then bounded by min and max.
// Examples: "abc" with min 1 gives 1, "50" with max 10 gives 10. The minimum is checked first, so
// if min is above max the minimum wins.
qint64 KELCountVariableController::clampedCount(const QString& textValue, std::optional<qint64> minCount, std::optional<qint64> maxCount)
{
    const qint64 number = scanInteger(textValue).value_or(0);
    if (minCount && number < *minCount)
        return *minCount;
    if (maxCount && number > *maxCount)
        return *maxCount;
    return number;
}

qint64 KELCountVariableController::count() const
{
    return clampedCount(m_textValue, countVariable().minCount(), countVariable().maxCount());
}

QVariant KELCountVariableController::value(const QString& key) const
{
    if (key == CountKey)
        return qlonglong(count());
    if (key == TextValueKey)
        return m_textValue;
    return KELVariableController::value(key);
}

// Both keys store into the text. A count is written as its digits without clamping, and
// notifications go out only under TextValueKey, so count follows through the dependency.
void KELCountVariableController::setValue(const QString& key, const QVariant& value)
{
    QString text;
    if (key == TextValueKey)
        text = value.isValid() ? KELExpression::stringValue(value) : QString();
    else if (key == CountKey)
        text = QString::number(KELExpression::integerValue(value));
    else {
        KELVariableController::setValue(key, value);
        return;
    }
    if (text == m_textValue)
        return;
    willChangeValueForKey(TextValueKey);
    m_textValue = text;
    didChangeValueForKey(TextValueKey);
}

KELComponentValueMap KELCountVariableController::rootKeyPaths() const
{
    return { { TextValueKey, KELComponentValue::componentValue(QStringLiteral("Change %1").arg(name()), true) } };
}

QStringList KELCountVariableController::restorableStateKeyPaths() const
{
    return { TextValueKey };
}

// The controller owns the integer formatter through m_intFormatter, and the field is given only
// the raw pointer. Moving the unique_ptr does not move the object, so that pointer stays valid as
// long as the controller lives.
void KELCountVariableController::addControls(QWidget* row)
{
    auto* layout = static_cast<QHBoxLayout*>(row->layout());
    m_valueTextField = new KELComponentTextField(row);
    auto formatter = std::make_unique<KELIntFormatter>();
    formatter->setMinValue(countVariable().minCount());
    formatter->setMaxValue(countVariable().maxCount());
    m_valueTextField->setKelpFormatter(formatter.get());
    m_intFormatter = std::move(formatter);
    m_valueTextField->setText(m_textValue);
    m_valueTextField->setMaximumWidth(80);
    m_valueTextField->setAccessibleName(name());
    m_stepper = new QSpinBox(row);
    m_stepper->setAccessibleName(name());
    m_stepper->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    // Without bounds the stepper ranges over ±999999. Its first value is set before the
    // connections below, so it does not write back into the text.
    m_stepper->setMinimum(int(countVariable().minCount().value_or(-999999)));
    m_stepper->setMaximum(int(countVariable().maxCount().value_or(999999)));
    m_stepper->setValue(int(count()));
    m_stepper->setFixedWidth(18);
    // One Tab stop for the count: the field, whose Up and Down arrows step it as the
    // stepper's arrows do; the stepper is for the mouse.
    m_stepper->setFocusPolicy(Qt::NoFocus);
    // The filter is parented to the field, so it is freed with the field.
    m_valueTextField->installEventFilter(new StepperKeys(m_valueTextField, m_stepper));
    auto* units = new QLabel(countVariable().unitLabel().value_or(QString()), row);
    layout->addWidget(m_valueTextField);
    layout->addWidget(m_stepper);
    layout->addWidget(units);
    QObject::connect(m_valueTextField, &KELComponentTextField::valueEdited, m_valueTextField,
        [this](const QString& text) { setValue(TextValueKey, text); });
    // Steps from the arrows, or from StepperKeys, become a new text value, and the text value in
    // turn drives count.
    QObject::connect(m_stepper, qOverload<int>(&QSpinBox::valueChanged), m_stepper,
        [this](int v) { setValue(TextValueKey, QString::number(v)); });
}

// A focused field is not overwritten, so the observer does not replace what the user is typing.
// The exception is undo and redo, where the restored text must show. The stepper is updated with
// its signals blocked so that no edit loop starts.
void KELCountVariableController::updateControls()
{
    if (m_valueTextField && m_valueTextField->text() != m_textValue && !m_valueTextField->hasFocus())
        m_valueTextField->setText(m_textValue);
    if (m_valueTextField && m_valueTextField->text() != m_textValue && m_valueTextField->hasFocus()
        && (isUndoing() || isRedoing()))
        m_valueTextField->setText(m_textValue);
    if (m_stepper && m_stepper->value() != count()) {
        const QSignalBlocker blocker(m_stepper);
        m_stepper->setValue(int(count()));
    }
}

QWidget* KELCountVariableController::makeView()
{
    // The row is made with no control, and addControls fills its layout. The trailing stretch
    // keeps the controls packed at the left.
    KELVariableView* row = KELMakeVariableRow(*this, nullptr);
    addControls(row);
    static_cast<QHBoxLayout*>(row->layout())->addStretch(1);
    addObserver(TextValueKey, [this](const kit::KeyValueChange&) { updateControls(); });
    return row;
}

// --- Dimension count

KELDimensionCountVariableController::KELDimensionCountVariableController(const KELComponentVariable& variable)
    : KELCountVariableController(variable)
{
    // value depends on both the unit index and the text, so a change to either notifies it.
    setKeyPathsAffectingKey(SelectedOptionKey, { SelectedIndexKey });
    setKeyPathsAffectingKey(HasValueKey, { SelectedIndexKey });
    setKeyPathsAffectingKey(ValueKey, { SelectedIndexKey, TextValueKey });
}

const KELComponentDimensionCountVariable& KELDimensionCountVariableController::dimensionVariable() const
{
    return static_cast<const KELComponentDimensionCountVariable&>(variable());
}

const KELComponentSelectOption* KELDimensionCountVariableController::selectedOption() const
{
    const auto& options = dimensionVariable().options();
    return m_selectedIndex >= 0 && m_selectedIndex < options.size() ? &options.at(m_selectedIndex) : nullptr;
}

bool KELDimensionCountVariableController::hasValue() const
{
    const KELComponentSelectOption* option = selectedOption();
    // An option whose value is "none", or no option at all, means there is no dimension, and the
    // count controls are disabled.
    return option && option->value() != QLatin1String("none");
}

QVariant KELDimensionCountVariableController::value(const QString& key) const
{
    if (key == SelectedIndexKey)
        return qlonglong(m_selectedIndex);
    if (key == SelectedOptionKey)
        return optionValue(selectedOption());
    if (key == HasValueKey)
        return hasValue();
    if (key == ValueKey)
        return hasValue() ? QVariant(QStringLiteral("%1%2").arg(count()).arg(selectedOption()->value())) : QVariant();
    return KELCountVariableController::value(key);
}

void KELDimensionCountVariableController::setValue(const QString& key, const QVariant& value)
{
    if (key != SelectedIndexKey) {
        KELCountVariableController::setValue(key, value);
        return;
    }
    const qsizetype index = value.isValid() ? qsizetype(KELExpression::integerValue(value)) : 0;
    if (index == m_selectedIndex)
        return;
    willChangeValueForKey(SelectedIndexKey);
    m_selectedIndex = index;
    didChangeValueForKey(SelectedIndexKey);
    // Each real change of the index also syncs the pop-up and enables or disables the count
    // controls to match.
    updateEnabled();
}

void KELDimensionCountVariableController::updateEnabled()
{
    if (m_popUp && m_popUp->currentIndex() != m_selectedIndex) {
        const QSignalBlocker blocker(m_popUp);
        m_popUp->setCurrentIndex(int(m_selectedIndex));
    }
    if (m_valueTextField)
        m_valueTextField->setEnabled(hasValue());
    if (m_stepper)
        m_stepper->setEnabled(hasValue());
}

KELComponentValueMap KELDimensionCountVariableController::rootKeyPaths() const
{
    KELComponentValueMap paths = KELCountVariableController::rootKeyPaths();
    // Adds the unit pop-up as a second undoable key, next to the count's text.
    paths.insert(SelectedIndexKey, KELComponentValue::componentValue(QStringLiteral("Change %1 Unit").arg(name())));
    return paths;
}

QStringList KELDimensionCountVariableController::restorableStateKeyPaths() const
{
    // Both the text and the unit index are saved and restored.
    return KELCountVariableController::restorableStateKeyPaths() + QStringList { SelectedIndexKey };
}

void KELDimensionCountVariableController::addControls(QWidget* row)
{
    KELCountVariableController::addControls(row);
    m_popUp = new QComboBox(row);
    fillPopUp(m_popUp, dimensionVariable().options());
    static_cast<QHBoxLayout*>(row->layout())->addWidget(m_popUp);
    QObject::connect(m_popUp, qOverload<int>(&QComboBox::activated), m_popUp, [this](int index) { setValue(SelectedIndexKey, qlonglong(index)); });
    // -1 makes the setValue below always see a change, even when the initial index is 0, so its
    // notification and updateEnabled run.
    m_selectedIndex = -1;
    setValue(SelectedIndexKey, qlonglong(KELSelectVariableController::initialIndex(dimensionVariable().options())));
    updateEnabled();
}
