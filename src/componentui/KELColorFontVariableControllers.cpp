/*
 * Holds the CSS rule text and the form controllers for colour and font variables. Both controllers
 * keep their state in members read and written through string keys by value and setValue, with
 * will/did notifications around each change; makeView builds widgets whose signals feed setValue,
 * and updateControls pushes state back into those widgets with their signals blocked, so an edit
 * does not echo back. The colour controller keeps a colour text and an integer opacity, from which
 * the colour, hex and rgba keys are derived. The font controller holds either a chosen system font
 * or custom fields, turns them into a KELCSSRule, and shares one static dialog owner across all
 * instances so that only the controller that opened the font dialog takes its pick.
 */
#include "componentui/KELColorFontVariableControllers.h"

#include "componentui/KELSimpleVariableControllers.h"
#include "support/ColorAdditions.h"
#include "support/KELColorUtils.h"

#include <QCheckBox>
#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontDatabase>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QSlider>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <cmath>

namespace {

// Keys shared by the colour controller's value, setValue and dependency declarations; a typo in
// any one of them would silently fall through to the base class.
const QString ValueKey = QStringLiteral("value");
const QString ColorKey = QStringLiteral("color");
const QString HexValueKey = QStringLiteral("hexValue");
const QString RgbaValueKey = QStringLiteral("rgbaValue");
const QString OpacityKey = QStringLiteral("opacity");

// A function-local static, so every font controller reads and writes one pointer naming the
// controller whose font dialog may deliver a pick; it is cleared in the destructor, in
// controllerWillClose and when switching to the custom pane, so it does not name a dead or
// unrelated controller.
const KELFontVariableController*& dialogOwner()
{
    static const KELFontVariableController* owner = nullptr;
    return owner;
}

} // namespace

// --- KELCSSRule

QString KELCSSRule::textWithType(int type) const
{
    // Type 1 gives the multi-line form and any other value the one-line form; for selector "p" and
    // declarations a and b, full is "p {\n\ta\n\tb\n}" and short is "p { a b }".
    const bool full = type == 1;
    const QString separator = full ? QStringLiteral("\n") : QStringLiteral(" ");
    QString text = selectors.join(QStringLiteral(", "));
    if (!selectors.isEmpty())
        text += QStringLiteral(" {") + separator;
    for (qsizetype i = 0; i < declarations.size(); ++i) {
        // Without selectors there is no opening line, so the first declaration gets no tab; full
        // text with declarations a and b is then "a\n\tb".
        if (full && !(i == 0 && selectors.isEmpty()))
            text += QLatin1Char('\t');
        text += declarations.at(i).text();
        if (i + 1 < declarations.size())
            text += separator;
    }
    if (!selectors.isEmpty())
        text += separator + QStringLiteral("}");
    return text;
}

QVariant KELCSSRule::value(const QString& key) const
{
    // Adds the two text renderings as readable keys; every other key goes to the base object.
    if (key == QLatin1String("shortText"))
        return shortText();
    if (key == QLatin1String("fullText"))
        return fullText();
    return KeyValueObject::value(key);
}

// --- Colour

KELColorVariableController::KELColorVariableController(const KELComponentVariable& variable)
    : KELVariableController(variable, QStringLiteral("KELColorVariableController"))
{
    // Observers of color and hexValue hear of every value change; rgbaValue also changes with
    // opacity.
    setKeyPathsAffectingKey(ColorKey, { ValueKey });
    setKeyPathsAffectingKey(HexValueKey, { ValueKey });
    setKeyPathsAffectingKey(RgbaValueKey, { ValueKey, OpacityKey });
    // Opacity is a whole percentage, 100 when the variable gives no default.
    m_opacity = colorVariable().defaultOpacity().value_or(100);
}

const KELComponentColorVariable& KELColorVariableController::colorVariable() const
{
    return static_cast<const KELComponentColorVariable&>(variable());
}

void KELColorVariableController::initInternal(KELVariableController* root, KELVariableController* parent)
{
    // The base init runs first, so the default expression is evaluated with this controller
    // already attached to its root and parent.
    KELVariableController::initInternal(root, parent);
    if (const KELComponentExpression* expression = colorVariable().defaultValueExpression()) {
        const QVariant initial = expression->evaluateWithDataSource(*this);
        // A colour result is stored as "#" plus its hex; any other valid result as its string
        // form; an invalid result leaves the value as constructed.
        if (initial.metaType().id() == QMetaType::QColor)
            m_value = QLatin1Char('#') + htmlHexValue(initial.value<QColor>());
        else if (initial.isValid())
            m_value = KELExpression::stringValue(initial);
    }
}

QColor KELColorVariableController::colorForValue(const QString& value)
{
    const QString text = value.trimmed();
    // Colour names are looked up before the hex pattern, so a name never reaches the digit check.
    if (const auto hex = KELColorUtils::sharedInstance().htmlHexForColorName(text))
        return colorWithHtmlHexValue(*hex);
    // A colour is a name, or "#" and three or six hexadecimal digits; any other text
    // is white (never read digit by digit, where "zzz" would come out black).
    static const QRegularExpression hexColor(QStringLiteral("^#?([0-9A-Fa-f]{3}|[0-9A-Fa-f]{6})$"));
    // The pattern is anchored: "#abc" and "abcdef" pass, while "#abcd" or "red!" give white.
    if (!hexColor.match(text).hasMatch())
        return QColor(Qt::white);
    return colorWithHtmlHexValue(text);
}

QString KELColorVariableController::rgbaText(const QColor& color, qint64 opacity)
{
    // Each channel is scaled from 0..1 to 255 and truncated, and opacity is divided by 100 with
    // two decimals, so pure red at opacity 50 gives "rgba(255, 0, 0, 0.50)".
    const QColor rgb = color.toRgb();
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(qint64(rgb.redF() * 255))
        .arg(qint64(rgb.greenF() * 255))
        .arg(qint64(rgb.blueF() * 255))
        .arg(QString::number(double(opacity) / 100.0, 'f', 2));
}

QVariant KELColorVariableController::value(const QString& key) const
{
    if (key == ValueKey)
        return m_value;
    if (key == ColorKey)
        return color();
    // Lower-cased so the same colour always yields the same hex text.
    if (key == HexValueKey)
        return htmlHexValue(color()).toLower();
    if (key == RgbaValueKey)
        return rgbaText(color(), m_opacity);
    if (key == OpacityKey)
        return qlonglong(m_opacity);
    return KELVariableController::value(key);
}

void KELColorVariableController::setValue(const QString& key, const QVariant& value)
{
    if (key == ValueKey || key == ColorKey) {
        // A colour, whether given by key or by type, is stored as "#" plus lower-case hex;
        // anything else keeps its text as typed, so a name such as "Red" stays as it is.
        const QString text = key == ColorKey || value.metaType().id() == QMetaType::QColor
            ? QLatin1Char('#') + htmlHexValue(value.value<QColor>()).toLower()
            : KELExpression::stringValue(value);
        // Equal text returns with no notification and no control update, which ends the loop when
        // the combo box's own edit comes back through setValue.
        if (text == m_value)
            return;
        // Only ValueKey is bracketed; the derived keys rely on the dependencies declared in the
        // constructor.
        willChangeValueForKey(ValueKey);
        m_value = text;
        didChangeValueForKey(ValueKey);
        updateControls();
        return;
    }
    if (key == OpacityKey) {
        bool ok = false;
        // Non-numeric or non-finite input falls back to the expression integer value; clamping to
        // ±1e12 before truncating keeps the qint64 cast in range, so 42.9 gives 42 and -3.7 gives
        // -3.
        double number = value.toDouble(&ok);
        if (!ok || !std::isfinite(number))
            number = double(KELExpression::integerValue(value));
        // The stored opacity is not limited to 0..100 here; only the slider bounds it for display.
        const qint64 whole = qint64(std::trunc(qBound(-1e12, number, 1e12)));
        if (whole == m_opacity)
            return;
        willChangeValueForKey(OpacityKey);
        m_opacity = whole;
        didChangeValueForKey(OpacityKey);
        updateControls();
        return;
    }
    KELVariableController::setValue(key, value);
}

KELComponentValueMap KELColorVariableController::rootKeyPaths() const
{
    // Value and opacity are the two keys undo and restore act on, each with an action label that
    // carries the variable's name.
    return { { ValueKey, KELComponentValue::componentValue(QStringLiteral("Edit %1").arg(name()), true) },
        { OpacityKey, KELComponentValue::componentValue(QStringLiteral("Change %1 Opacity").arg(name()), true) } };
}

QStringList KELColorVariableController::restorableStateKeyPaths() const
{
    return { ValueKey, OpacityKey };
}

void KELColorVariableController::updateControls()
{
    // A combo box whose line edit has focus is left alone, so a user's half-typed text is not
    // replaced while typing.
    if (m_comboBox && m_comboBox->currentText() != m_value && !m_comboBox->lineEdit()->hasFocus()) {
        const QSignalBlocker blocker(m_comboBox);
        m_comboBox->setEditText(m_value);
    }
    // Unlike the other widgets, the swatch is restyled on every call, not only on a change.
    if (m_colorWell)
        // A rule for the swatch alone: a bare rule would cascade into every child.
        m_colorWell->setStyleSheet(QStringLiteral("QPushButton#colorSwatch { background-color: #%1; border: 1px solid #888; }")
                                       .arg(htmlHexValue(color())));
    // The slider shows the opacity clamped to 0..100, while the label shows the raw number, such
    // as "150%".
    if (m_opacitySlider && m_opacitySlider->value() != m_opacity) {
        const QSignalBlocker blocker(m_opacitySlider);
        m_opacitySlider->setValue(int(qBound<qint64>(qint64(0), m_opacity, qint64(100))));
    }
    if (m_opacityLabel)
        m_opacityLabel->setText(QStringLiteral("%1%").arg(m_opacity));
}

QWidget* KELColorVariableController::makeView()
{
    // Only widgets created here are non-null members; the opacity row exists only when the
    // variable asks for opacity, and updateControls checks each pointer before use.
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* colorRow = new QHBoxLayout;
    m_colorWell = new QPushButton(box);
    m_colorWell->setObjectName(QStringLiteral("colorSwatch"));
    m_colorWell->setFixedSize(36, 22);
    m_colorWell->setAccessibleName(QStringLiteral("Choose %1").arg(name()));
    m_comboBox = new KELComponentComboBox(box);
    m_comboBox->setAccessibleName(name());
    QStringList names = KELColorUtils::sharedInstance().htmlColorNames();
    // Colour names are sorted case-insensitively so mixed-case names interleave rather than
    // grouping by case.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    m_comboBox->addItems(names);
    m_comboBox->setEditText(m_value);
    colorRow->addWidget(m_colorWell);
    colorRow->addWidget(m_comboBox, 1);
    layout->addLayout(colorRow);
    if (colorVariable().opacity()) {
        auto* opacityRow = new QHBoxLayout;
        opacityRow->addWidget(new QLabel(QStringLiteral("Opacity:"), box));
        m_opacitySlider = new QSlider(Qt::Horizontal, box);
        m_opacitySlider->setRange(0, 100);
        m_opacitySlider->setAccessibleName(QStringLiteral("%1 Opacity").arg(name()));
        m_opacityLabel = new QLabel(box);
        m_opacityLabel->setMinimumWidth(36);
        opacityRow->addWidget(m_opacitySlider, 1);
        opacityRow->addWidget(m_opacityLabel);
        layout->addLayout(opacityRow);
        // Each connection uses its widget as context, so it is dropped when the view is destroyed.
        QObject::connect(m_opacitySlider, &QSlider::valueChanged, m_opacitySlider, [this](int v) { setValue(OpacityKey, v); });
    }
    QObject::connect(m_comboBox, &QComboBox::editTextChanged, m_comboBox, [this](const QString& text) { setValue(ValueKey, text); });
    // A cancelled dialog returns an invalid colour, which is ignored so the value stays.
    QObject::connect(m_colorWell, &QPushButton::clicked, m_colorWell, [this] {
        // The dialog belongs to the window, not to the swatch and its look.
        const QColor chosen = QColorDialog::getColor(color(), m_colorWell->window(), name());
        if (chosen.isValid())
            setValue(ColorKey, chosen);
    });
    // Syncs swatch, slider and label once before the row is returned, since the setters only
    // refresh widgets on a change.
    updateControls();
    return KELMakeVariableRow(*this, box);
}

// --- Font

KELFontVariableController::KELFontVariableController(const KELComponentVariable& variable)
    : KELVariableController(variable, QStringLiteral("KELFontVariableController"))
{
    // No default family gives an empty family and no default size gives 0, and css leaves either
    // declaration out.
    m_family = fontVariable().defaultFontName().value_or(QString());
    m_size = double(fontVariable().defaultFontSize().value_or(0));
    // The editor starts on the custom font with the variable's defaults, view or
    // not, so templates read the same rule before the form is ever shown.
    m_selectedViewIndex = 1;
    // The css key depends on all seven stored fields, so a change to any of them tells observers
    // the rule changed.
    setKeyPathsAffectingKey(QStringLiteral("css"),
        { QStringLiteral("selectedViewIndex"), QStringLiteral("selectedSystemFont"), QStringLiteral("family"), QStringLiteral("size"),
            QStringLiteral("sizeType"), QStringLiteral("bold"), QStringLiteral("italic") });
}

KELFontVariableController::~KELFontVariableController()
{
    // Releases the shared owner if it is this controller, so the static never points at a
    // destroyed object.
    if (dialogOwner() == this)
        dialogOwner() = nullptr;
}

const KELComponentFontVariable& KELFontVariableController::fontVariable() const
{
    return static_cast<const KELComponentFontVariable&>(variable());
}

QStringList KELFontVariableController::cssFontNames(bool installedOnly)
{
    static const QStringList names { QStringLiteral("Arial"), QStringLiteral("Arial Black"), QStringLiteral("Comic Sans MS"),
        QStringLiteral("Courier New"), QStringLiteral("Georgia"), QStringLiteral("Impact"), QStringLiteral("Lucida Sans"),
        QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Palatino"), QStringLiteral("Tahoma"), QStringLiteral("Times New Roman"),
        QStringLiteral("Trebuchet MS"), QStringLiteral("Verdana") };
    // The list is fixed; installedOnly keeps its order and drops names missing from the font
    // database, compared case-insensitively.
    if (!installedOnly)
        return names;
    const QStringList installed = QFontDatabase::families();
    QStringList kept;
    for (const QString& name : names) {
        if (installed.contains(name, Qt::CaseInsensitive))
            kept << name;
    }
    return kept;
}

QString KELFontVariableController::cssFamily(const QString& family)
{
    // A list ("Georgia, serif") keeps its commas; each name is written as CSS
    // reads it: a plain identifier as it is, anything else quoted, with quotes and
    // backslashes escaped so that a name cannot end the declaration or the rule.
    // Single quotes, and no double quote, "<" or "&" left as such, keep the rule usable
    // as it stands inside a double-quoted style attribute.
    static const QRegularExpression identifier(QStringLiteral("^-?[A-Za-z_][A-Za-z0-9_-]*$"));
    // Empty parts are skipped, so ",," gives an empty string; "serif" stays bare and "It's"
    // becomes 'It\'s'.
    QStringList names;
    for (const QString& part : family.split(QLatin1Char(','))) {
        const QString name = part.trimmed();
        if (name.isEmpty())
            continue;
        if (identifier.match(name).hasMatch()) {
            names << name;
            continue;
        }
        QString quoted = name;
        // A name already wrapped in matching quotes is unwrapped first, so a double-quoted My Font
        // comes out once as 'My Font' rather than quoted twice.
        if (quoted.size() >= 2 && (quoted.startsWith(QLatin1Char('"')) || quoted.startsWith(QLatin1Char('\''))) && quoted.endsWith(quoted.front()))
            quoted = quoted.mid(1, quoted.size() - 2);
        // Backslashes are escaped first; done later, the backslashes added by the other
        // replacements would be doubled.
        quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
        quoted.replace(QLatin1Char('\''), QStringLiteral("\\'"));
        // Hex escapes end with a space, which CSS takes as the end of the escape, so a following
        // letter or digit is not read into the code.
        quoted.replace(QLatin1Char('"'), QStringLiteral("\\22 "));
        quoted.replace(QLatin1Char('<'), QStringLiteral("\\3c "));
        quoted.replace(QLatin1Char('&'), QStringLiteral("\\26 "));
        quoted.replace(QLatin1Char('\n'), QStringLiteral(" "));
        names << QLatin1Char('\'') + quoted + QLatin1Char('\'');
    }
    return names.join(QStringLiteral(", "));
}

std::shared_ptr<KELCSSRule> KELFontVariableController::css() const
{
    auto rule = std::make_shared<KELCSSRule>();
    // Index 0 uses the system font only when one is chosen, and any other index uses the custom
    // fields, so a custom 14 pt bold Georgia gives family, size "14.0pt" and weight declarations.
    if (m_selectedViewIndex == 0) {
        if (m_selectedSystemFont) {
            const QFont& font = *m_selectedSystemFont;
            rule->declarations.append({ QStringLiteral("font-family"), cssFamily(font.family()) });
            rule->declarations.append({ QStringLiteral("font-size"), QStringLiteral("%1pt").arg(KELExpression::formatDouble(font.pointSizeF())) });
            if (font.bold())
                rule->declarations.append({ QStringLiteral("font-weight"), QStringLiteral("bold") });
            if (font.italic())
                rule->declarations.append({ QStringLiteral("font-style"), QStringLiteral("italic") });
        }
    } else {
        if (!m_family.isEmpty())
            rule->declarations.append({ QStringLiteral("font-family"), cssFamily(m_family) });
        if (m_size > 0)
            rule->declarations.append({ QStringLiteral("font-size"),
                QStringLiteral("%1%2").arg(QString::number(m_size, 'f', 1), m_sizeType == 0 ? QStringLiteral("px") : QStringLiteral("pt")) });
        if (m_bold)
            rule->declarations.append({ QStringLiteral("font-weight"), QStringLiteral("bold") });
        if (m_italic)
            rule->declarations.append({ QStringLiteral("font-style"), QStringLiteral("italic") });
    }
    // A rule with no declarations becomes null, so readers see no rule rather than an empty one.
    return rule->declarations.isEmpty() ? nullptr : rule;
}

QVariant KELFontVariableController::selectedFontSizeInPixels() const
{
    // Points become pixels at 4/3; a 12 pt system font gives 16, and the result is truncated to a
    // whole number.
    if (m_selectedViewIndex == 0)
        return m_selectedSystemFont ? QVariant(qlonglong(m_selectedSystemFont->pointSizeF() * 4 / 3)) : QVariant();
    if (m_size <= 0)
        return QVariant();
    // A custom px size is returned unchanged as a double; a pt size is converted and truncated, so
    // 10.5 pt gives 14, and a size of 0 or below gives an invalid value.
    return m_sizeType == 0 ? QVariant(m_size) : QVariant(qlonglong(m_size * 4 / 3));
}

QVariant KELFontVariableController::value(const QString& key) const
{
    if (key == QLatin1String("css"))
        return fromObject(css());
    if (key == QLatin1String("selectedFontSizeInPixels"))
        return selectedFontSizeInPixels();
    if (key == QLatin1String("family"))
        return m_family;
    // A negative stored size reads as 0, matching the size field.
    if (key == QLatin1String("size"))
        return qMax(0.0, m_size);
    if (key == QLatin1String("sizeType"))
        return m_sizeType;
    if (key == QLatin1String("bold"))
        return m_bold;
    if (key == QLatin1String("italic"))
        return m_italic;
    if (key == QLatin1String("selectedViewIndex"))
        return m_selectedViewIndex;
    if (key == QLatin1String("selectedSystemFont"))
        return m_selectedSystemFont ? QVariant(m_selectedSystemFont->toString()) : QVariant();
    return KELVariableController::value(key);
}

void KELFontVariableController::setKeyValue(const QString& key, const QVariant& value)
{
    // Every key is bracketed by notifications, even one the chain below does not store; setValue
    // filters out unknown keys and unchanged values first.
    willChangeValueForKey(key);
    if (key == QLatin1String("family"))
        m_family = KELExpression::stringValue(value);
    else if (key == QLatin1String("size"))
        m_size = value.toDouble();
    else if (key == QLatin1String("sizeType"))
        m_sizeType = int(KELExpression::integerValue(value));
    else if (key == QLatin1String("bold"))
        m_bold = KELExpression::booleanValue(value);
    else if (key == QLatin1String("italic"))
        m_italic = KELExpression::booleanValue(value);
    else if (key == QLatin1String("selectedViewIndex"))
        m_selectedViewIndex = int(KELExpression::integerValue(value));
    else if (key == QLatin1String("selectedSystemFont")) {
        // An invalid value or text that does not parse as a font clears the system font; the Clear
        // button relies on this by sending an invalid value.
        QFont font;
        if (value.isValid() && font.fromString(value.toString()))
            m_selectedSystemFont = font;
        else
            m_selectedSystemFont.reset();
    }
    didChangeValueForKey(key);
    updateControls();
}

void KELFontVariableController::setValue(const QString& key, const QVariant& value)
{
    static const QStringList own { QStringLiteral("family"), QStringLiteral("size"), QStringLiteral("sizeType"), QStringLiteral("bold"),
        QStringLiteral("italic"), QStringLiteral("selectedViewIndex"), QStringLiteral("selectedSystemFont") };
    // Keys outside the seven own fields go to the base controller untouched.
    if (!own.contains(key)) {
        KELVariableController::setValue(key, value);
        return;
    }
    // Compares with the value as reported, which for size is clamped and for the system font is
    // its string form, so a redundant write causes no notification.
    if (this->value(key) == value)
        return;
    setKeyValue(key, value);
}

KELComponentValueMap KELFontVariableController::rootKeyPaths() const
{
    return { { QStringLiteral("selectedViewIndex"), KELComponentValue::componentValue(QStringLiteral("Change Font Type")) },
        { QStringLiteral("selectedSystemFont"), KELComponentValue::componentValue(QStringLiteral("Select Font"), true) },
        { QStringLiteral("family"), KELComponentValue::componentValue(QStringLiteral("Edit Font Family"), true) },
        { QStringLiteral("size"), KELComponentValue::componentValue(QStringLiteral("Edit Font Size"), true) },
        { QStringLiteral("sizeType"), KELComponentValue::componentValue(QStringLiteral("Edit Size Type")) },
        { QStringLiteral("italic"), KELComponentValue::componentValue(QStringLiteral("Change Italic")) },
        { QStringLiteral("bold"), KELComponentValue::componentValue(QStringLiteral("Change Bold")) } };
}

QStringList KELFontVariableController::restorableStateKeyPaths() const
{
    return { QStringLiteral("selectedViewIndex"), QStringLiteral("selectedSystemFont"), QStringLiteral("family"), QStringLiteral("size"),
        QStringLiteral("sizeType"), QStringLiteral("italic"), QStringLiteral("bold") };
}

void KELFontVariableController::controllerWillClose()
{
    // Ownership is dropped before the base class closes, so a pick from a dialog still open
    // afterwards is ignored.
    if (dialogOwner() == this)
        dialogOwner() = nullptr;
    KELVariableController::controllerWillClose();
}

const KELFontVariableController* KELFontVariableController::fontDialogOwner()
{
    return dialogOwner();
}

void KELFontVariableController::changeTextFont(const QFont& font, const KELFontVariableController* opener)
{
    // A pick is taken only when this controller opened the dialog and still owns it; another
    // controller opening a dialog, or a switch to the custom pane, drops it.
    if (opener != this || dialogOwner() != this)
        return;
    setValue(QStringLiteral("selectedSystemFont"), font.toString());
}

void KELFontVariableController::selectFont()
{
    // Ownership is claimed before the dialog opens, so it is in place before any pick can arrive.
    dialogOwner() = this;
    // Starts from the chosen system font, or the application's font family at 12 pt when none is
    // chosen.
    const QFont start = m_selectedSystemFont.value_or(QFont(QApplication::font().family(), 12));
    // The dialog is parented to the window of the display label when the view exists, and deletes
    // itself when closed.
    auto* dialog = new QFontDialog(start, m_displayFont ? m_displayFont->window() : nullptr);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // shared_from_this needs the controller to be owned by a shared_ptr; the weak pointer keeps
    // the dialog from holding the controller alive, and a pick after its destruction does nothing.
    const std::weak_ptr<kit::KeyValueObject> weakSelf = shared_from_this();
    QObject::connect(dialog, &QFontDialog::fontSelected, dialog, [weakSelf](const QFont& font) {
        if (auto self = std::static_pointer_cast<KELFontVariableController>(weakSelf.lock()))
            self->changeTextFont(font, dialogOwner());
    });
    dialog->open();
}

void KELFontVariableController::updateControls()
{
    // Both the kind pop-up and the panes map index 0 to the system pane and any other index to the
    // custom pane.
    if (m_typePopUp && m_typePopUp->currentIndex() != m_selectedViewIndex) {
        const QSignalBlocker blocker(m_typePopUp);
        m_typePopUp->setCurrentIndex(m_selectedViewIndex == 0 ? 0 : 1);
    }
    if (m_panes)
        m_panes->setCurrentIndex(m_selectedViewIndex == 0 ? 0 : 1);
    if (m_displayFont) {
        // Without a chosen system font the label says the inherited font is used.
        m_displayFont->setText(m_selectedSystemFont
                ? QStringLiteral("%1, %2pt").arg(m_selectedSystemFont->family(), QString::number(m_selectedSystemFont->pointSizeF(), 'f', 1))
                : QStringLiteral("(Use Inherited Font)"));
        // The button a reader reaches by Tab says the font it would change.
        if (m_chooseFont)
            m_chooseFont->setAccessibleDescription(m_displayFont->text());
    }
    if (m_familyComboBox && m_familyComboBox->currentText() != m_family && !m_familyComboBox->lineEdit()->hasFocus()) {
        const QSignalBlocker blocker(m_familyComboBox);
        m_familyComboBox->setEditText(m_family);
    }
    // A focused spin box is not overwritten mid-edit, and a negative size is shown as 0.
    if (m_sizeField && m_sizeField->value() != qMax(0.0, m_size) && !m_sizeField->hasFocus()) {
        const QSignalBlocker blocker(m_sizeField);
        m_sizeField->setValue(qMax(0.0, m_size));
    }
    if (m_sizeTypePopUp && m_sizeTypePopUp->currentIndex() != m_sizeType) {
        const QSignalBlocker blocker(m_sizeTypePopUp);
        m_sizeTypePopUp->setCurrentIndex(m_sizeType);
    }
    if (m_boldBox && m_boldBox->isChecked() != m_bold) {
        const QSignalBlocker blocker(m_boldBox);
        m_boldBox->setChecked(m_bold);
    }
    if (m_italicBox && m_italicBox->isChecked() != m_italic) {
        const QSignalBlocker blocker(m_italicBox);
        m_italicBox->setChecked(m_italic);
    }
}

QWidget* KELFontVariableController::makeView()
{
    // Builds a kind pop-up above a stacked widget whose first pane is the system-font picker and
    // whose second is the custom editor, in the order the view index expects.
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    m_typePopUp = new QComboBox(box);
    m_typePopUp->addItems({ QStringLiteral("System Font"), QStringLiteral("Custom Font") });
    m_typePopUp->setAccessibleName(QStringLiteral("%1 Kind").arg(name()));
    layout->addWidget(m_typePopUp);
    m_panes = new QStackedWidget(box);
    auto* system = new QWidget;
    auto* systemLayout = new QHBoxLayout(system);
    systemLayout->setContentsMargins(0, 0, 0, 0);
    m_displayFont = new QLabel(system);
    auto* choose = new QPushButton(QStringLiteral("Select…"), system);
    auto* clear = new QPushButton(QStringLiteral("Clear"), system);
    choose->setAccessibleName(QStringLiteral("Select %1…").arg(name()));
    clear->setAccessibleName(QStringLiteral("Clear %1").arg(name()));
    m_chooseFont = choose;
    systemLayout->addWidget(m_displayFont, 1);
    systemLayout->addWidget(choose);
    systemLayout->addWidget(clear);
    m_panes->addWidget(system);
    auto* custom = new QWidget;
    auto* customLayout = new QVBoxLayout(custom);
    customLayout->setContentsMargins(0, 0, 0, 0);
    m_familyComboBox = new KELComponentComboBox(custom);
    m_familyComboBox->setAccessibleName(QStringLiteral("%1 Family").arg(name()));
    // Only the families this desktop has, each shown in its own font.
    for (const QString& family : cssFontNames(true)) {
        m_familyComboBox->addItem(family);
        QFont sample(family);
        sample.setPointSize(10);
        m_familyComboBox->setItemData(m_familyComboBox->count() - 1, sample, Qt::FontRole);
    }
    customLayout->addWidget(m_familyComboBox);
    auto* sizeRow = new QHBoxLayout;
    m_sizeField = new QDoubleSpinBox(custom);
    // Sizes range from 0 to 999 with one decimal, matching the single decimal that css writes.
    m_sizeField->setRange(0, 999);
    m_sizeField->setDecimals(1);
    m_sizeTypePopUp = new QComboBox(custom);
    m_sizeTypePopUp->addItems({ QStringLiteral("px"), QStringLiteral("pt") });
    m_sizeField->setAccessibleName(QStringLiteral("%1 Size").arg(name()));
    m_sizeTypePopUp->setAccessibleName(QStringLiteral("%1 Size Unit").arg(name()));
    m_boldBox = new QCheckBox(QStringLiteral("Bold"), custom);
    m_italicBox = new QCheckBox(QStringLiteral("Italic"), custom);
    sizeRow->addWidget(m_sizeField);
    sizeRow->addWidget(m_sizeTypePopUp);
    sizeRow->addWidget(m_boldBox);
    sizeRow->addWidget(m_italicBox);
    customLayout->addLayout(sizeRow);
    m_panes->addWidget(custom);
    layout->addWidget(m_panes);
    // Widgets are filled before the signals are connected, so the initial sync writes nothing back
    // to the controller.
    updateControls();

    // activated fires only on a user choice, not on the programmatic index set in updateControls;
    // choosing the custom pane gives up dialog ownership, so a pending system-font pick is
    // dropped.
    QObject::connect(m_typePopUp, qOverload<int>(&QComboBox::activated), m_typePopUp, [this](int index) {
        if (index != 0 && dialogOwner() == this)
            dialogOwner() = nullptr;
        setValue(QStringLiteral("selectedViewIndex"), index);
    });
    QObject::connect(choose, &QPushButton::clicked, choose, [this] { selectFont(); });
    // An invalid value clears the system font through setKeyValue.
    QObject::connect(clear, &QPushButton::clicked, clear, [this] { setValue(QStringLiteral("selectedSystemFont"), QVariant()); });
    QObject::connect(m_familyComboBox, &QComboBox::editTextChanged, m_familyComboBox, [this](const QString& text) { setValue(QStringLiteral("family"), text); });
    // Each step of the spin box writes through at once, and unchanged values stop in setValue.
    QObject::connect(m_sizeField, qOverload<double>(&QDoubleSpinBox::valueChanged), m_sizeField, [this](double v) { setValue(QStringLiteral("size"), v); });
    QObject::connect(m_sizeTypePopUp, qOverload<int>(&QComboBox::activated), m_sizeTypePopUp, [this](int v) { setValue(QStringLiteral("sizeType"), v); });
    QObject::connect(m_boldBox, &QCheckBox::toggled, m_boldBox, [this](bool on) { setValue(QStringLiteral("bold"), on); });
    QObject::connect(m_italicBox, &QCheckBox::toggled, m_italicBox, [this](bool on) { setValue(QStringLiteral("italic"), on); });
    return KELMakeVariableRow(*this, box);
}
