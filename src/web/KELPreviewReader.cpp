/*
 * Lets a screen reader user move through the previewed page by line, heading or link with the
 * arrows, Ctrl+Home and Ctrl+End, H and K. The reader filters key presses on the view and on every
 * widget child of the view, including ones added later. It takes a key only while accessibility is
 * listening and no field of the page has the keyboard. move runs a script in the page's
 * application world; the script keeps the reading point on the page between calls and answers the
 * text to speak. That text is announced unless the reader already speaks it, and it is always
 * emitted as reached.
 */
#include "web/KELPreviewReader.h"

#include "kit/Accessibility.h"

#include <QAccessible>
#include <QChildEvent>
#include <QKeyEvent>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

namespace {

// Runs in the application's own world of the page, so the page's scripts neither see
// the reading point nor can stop it, and it works with the page's scripts turned off.
// Called with the unit ("line", "heading", "link") and the step (1 next, -1 previous,
// 2 first, -2 last); answers what to announce, or what the reader already says of a
// link given the keyboard ({ text, spoken }).
const char* const kReadScript = R"JS(
(function (unit, step) {
  const root = document.body || document.documentElement;
  if (!root)
    return 'Empty page';
  let state = window.__kelpReadingPoint;
  if (!state) {
    // What last had the keyboard is what the reader last spoke of as focused.
    state = window.__kelpReadingPoint = { at: null, focused: null, units: {} };
    document.addEventListener('focusin', (event) => { state.focused = event.target; }, true);
    // The units are found once (a long page takes a while) until the page changes.
    new MutationObserver(() => { state.units = {}; })
      .observe(document, { subtree: true, childList: true, characterData: true, attributes: true });
  }
  const squash = (s) => (s || '').replace(/\s+/g, ' ').trim();
  const shown = (e) => e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden';
  const skipped = new Set(['SCRIPT', 'STYLE', 'NOSCRIPT', 'TEMPLATE', 'HEAD', 'TITLE']);
  const level = (e) => {
    const m = /^H([1-6])$/.exec(e.tagName);
    if (m)
      return +m[1];
    return e.getAttribute('role') === 'heading' ? (+e.getAttribute('aria-level') || 2) : 0;
  };
  const linkName = (a) => squash(a.getAttribute('aria-label') || a.innerText || a.title
    || (a.querySelector('img[alt]') || {}).alt || a.getAttribute('href'));
  const controlWords = (e) => {
    const label = squash((e.labels && e.labels[0] && e.labels[0].innerText) || e.getAttribute('aria-label')
      || e.placeholder || e.name);
    const type = (e.getAttribute('type') || '').toLowerCase();
    if (e.tagName === 'BUTTON' || ['button', 'submit', 'reset'].includes(type))
      return 'button ' + squash(e.innerText || e.value || label || type);
    if (e.tagName === 'SELECT')
      return 'combo box ' + label + ' ' + squash(e.selectedOptions[0] ? e.selectedOptions[0].text : '');
    if (type === 'checkbox' || type === 'radio')
      return (type === 'checkbox' ? 'check box ' : 'radio button ') + label + (e.checked ? ' checked' : ' not checked');
    return 'edit ' + label + (e.value ? ' ' + squash(e.value) : '');
  };
  const describe = (e, words) => {
    const n = level(e);
    if (n)
      return 'Heading level ' + n + ', ' + words;
    if (e.tagName === 'LI')
      return 'List item, ' + words;
    return words;
  };
  const blockOf = (node) => {
    let e = node.nodeType === 1 ? node : node.parentElement;
    while (e && e !== root && getComputedStyle(e).display.startsWith('inline'))
      e = e.parentElement;
    return e || root;
  };

  function lines() {
    const order = [];
    const words = new Map();
    const namedLinks = new Set();
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT, {
      acceptNode(n) {
        if (n.nodeType === 1)
          return skipped.has(n.tagName) || n.hidden || n.getAttribute('aria-hidden') === 'true'
            ? NodeFilter.FILTER_REJECT : NodeFilter.FILTER_ACCEPT;
        return /\S/.test(n.data) ? NodeFilter.FILTER_ACCEPT : NodeFilter.FILTER_SKIP;
      }
    });
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      let said = '';
      if (n.nodeType === 3) {
        const parent = n.parentElement;
        if (!parent || parent.closest('button, select, textarea') || !shown(parent))
          continue;
        // Pieces are joined as written: a word split by inline markup stays whole.
        said = n.data;
        const link = parent.closest('a[href]');
        if (link && !namedLinks.has(link)) {
          namedLinks.add(link);
          said = ' link ' + said;
        }
      } else if (!shown(n)) {
        continue;
      } else if (n.tagName === 'IMG') {
        if (!squash(n.alt))
          continue;
        said = ' image ' + n.alt + ' ';
      } else if ((n.tagName === 'INPUT' && n.type !== 'hidden') || ['BUTTON', 'SELECT', 'TEXTAREA'].includes(n.tagName)) {
        said = ' ' + controlWords(n) + ' ';
      } else {
        continue;
      }
      const block = blockOf(n);
      if (!words.has(block)) {
        words.set(block, []);
        order.push(block);
      }
      words.get(block).push(said);
    }
    return order.map((e) => ({ e, text: describe(e, squash(words.get(e).join(''))) }));
  }
  const headings = () => Array.from(root.querySelectorAll('h1, h2, h3, h4, h5, h6, [role=heading]'))
    .filter(shown).map((e) => ({ e, text: 'Heading level ' + level(e) + ', ' + squash(e.innerText) }));
  const links = () => Array.from(root.querySelectorAll('a[href]'))
    .filter(shown).map((e) => ({ e, text: 'Link, ' + linkName(e) }));

  const items = state.units[unit]
    || (state.units[unit] = unit === 'heading' ? headings() : unit === 'link' ? links() : lines());
  const at = state.at && state.at.isConnected ? state.at : null;
  const after = (e) => e !== at && (at.compareDocumentPosition(e) & Node.DOCUMENT_POSITION_FOLLOWING);
  const before = (e) => e !== at && !e.contains(at) && (at.compareDocumentPosition(e) & Node.DOCUMENT_POSITION_PRECEDING);
  let target;
  if (step === 2)
    target = items[0];
  else if (step === -2)
    target = items[items.length - 1];
  else if (!at && step > 0)
    target = items.find((i) => i.e.getBoundingClientRect().bottom > 0);
  else if (!at)
    target = items.slice().reverse().find((i) => i.e.getBoundingClientRect().top < window.innerHeight);
  else if (step > 0)
    target = items.find((i) => after(i.e));
  else
    target = items.slice().reverse().find((i) => before(i.e));
  if (!target) {
    if (unit === 'heading')
      return step > 0 ? 'No heading below' : 'No heading above';
    if (unit === 'link')
      return step > 0 ? 'No link below' : 'No link above';
    return step > 0 ? 'End of page' : 'Top of page';
  }
  state.at = target.e;
  target.e.scrollIntoView({ block: 'nearest' });
  if (unit === 'link') {
    // The reader speaks a link that takes the keyboard itself, with where it is;
    // not one that had it already, nor the one it spoke of last (focus coming back
    // to what the reader last spoke of is not told again).
    const had = document.activeElement === target.e || state.focused === target.e;
    target.e.focus({ preventScroll: true });
    const focused = document.activeElement === target.e;
    if (focused)
      state.focused = target.e;
    return { text: target.text, spoken: focused && !had };
  } else {
    // Tab goes on from here, as from where a reader's point is in a browser.
    if (document.activeElement && document.activeElement !== document.body)
      document.activeElement.blur();
    const selection = window.getSelection();
    if (selection)
      selection.collapse(target.e, 0);
  }
  return target.text;
})
)JS";

// Maps the enums onto the script's arguments: units become 'line', 'heading' or 'link', and steps
// become 1, -1, 2 or -2. For example, Heading with Previous appends ('heading', -1) to the
// function expression, so the function is called at once and its return value is what
// runJavaScript passes back.
QString scriptFor(KELPreviewReader::Unit unit, KELPreviewReader::Step step)
{
    const char* unitName = unit == KELPreviewReader::Unit::Heading ? "heading"
                         : unit == KELPreviewReader::Unit::Link    ? "link"
                                                                   : "line";
    int stepValue = 1;
    switch (step) {
    case KELPreviewReader::Step::Next: stepValue = 1; break;
    case KELPreviewReader::Step::Previous: stepValue = -1; break;
    case KELPreviewReader::Step::First: stepValue = 2; break;
    case KELPreviewReader::Step::Last: stepValue = -2; break;
    }
    return QString::fromUtf8(kReadScript) + QStringLiteral("('%1', %2)").arg(QLatin1String(unitName)).arg(stepValue);
}

} // namespace

KELPreviewReader::KELPreviewReader(QWebEngineView* view)
    : QObject(view)
    , m_view(view)
{
    // The keys go to the engine's drawing widget inside the view, made with the page.
    view->installEventFilter(this);
    // Widget children that exist now are watched here; ones added later are picked up from
    // ChildAdded in eventFilter.
    for (QObject* child : view->children())
        if (child->isWidgetType())
            watch(static_cast<QWidget*>(child));
}

void KELPreviewReader::watch(QWidget* widget)
{
    // Removing before installing means a widget watched twice still carries this filter only once.
    widget->removeEventFilter(this);
    widget->installEventFilter(this);
}

bool KELPreviewReader::pageFieldHasKeyboard() const
{
    // Walks the focus chain of accessible interfaces down from the view, at most 64 levels deep.
    // It stops where there is no focus child, or where the focus child is the interface itself, so
    // a self-reference cannot loop. A field role or an editable state at any level answers true,
    // for example a text input that holds focus inside the page's document.
    QAccessibleInterface* at = m_view ? QAccessible::queryAccessibleInterface(m_view) : nullptr;
    for (int depth = 0; at && depth < 64; ++depth) {
        const QAccessible::Role role = at->role();
        if (role == QAccessible::EditableText || role == QAccessible::ComboBox || role == QAccessible::SpinBox
            || role == QAccessible::Slider || at->state().editable)
            return true;
        QAccessibleInterface* inner = at->focusChild();
        if (!inner || inner == at)
            break;
        at = inner;
    }
    return false;
}

void KELPreviewReader::move(Unit unit, Step step)
{
    if (!m_view || !m_view->page())
        return;
    // The view, and this reader with it as the view's child, may be gone before the script
    // answers; the guard then makes the callback do nothing.
    QPointer<KELPreviewReader> guard(this);
    // The script stores its point and the units it found on the page's window and forgets the
    // units whenever the page's tree changes. With no point yet, or with one removed from the
    // page, it starts from the screen: Next takes the first unit whose bottom is below the top of
    // the viewport. At either end it answers a sentence such as 'End of page' or 'No link above'.
    m_view->page()->runJavaScript(scriptFor(unit, step), QWebEngineScript::ApplicationWorld, [guard](const QVariant& result) {
        // A link step answers an object holding text and spoken; every other step answers a plain
        // string, which toMap turns into an empty map.
        const QVariantMap reached = result.toMap();
        const QString text = reached.isEmpty() ? result.toString() : reached.value(QStringLiteral("text")).toString();
        if (!guard || !guard->m_view || text.isEmpty())
            return;
        // spoken is true only when a link has just taken the keyboard, so the screen reader speaks
        // it already; a link that had the keyboard before is announced here.
        if (!reached.value(QStringLiteral("spoken")).toBool())
            kit::announceStatus(guard->m_view, text);
        Q_EMIT guard->reached(text);
    });
}

bool KELPreviewReader::eventFilter(QObject* watched, QEvent* event)
{
    // The engine's drawing widget is made with the page, after the constructor ran, so each new
    // widget child is watched as it arrives, and the event still goes on.
    if (watched == m_view && event->type() == QEvent::ChildAdded) {
        QObject* child = static_cast<QChildEvent*>(event)->child();
        if (child->isWidgetType())
            watch(static_cast<QWidget*>(child));
        return false;
    }
    // With no assistive technology listening, every key is left to the page.
    if (event->type() != QEvent::KeyPress || !kit::isAccessibilityListening())
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // The keypad flag is dropped so keypad arrows count as plain ones; any press with Alt or Meta
    // is left alone.
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if (modifiers & (Qt::AltModifier | Qt::MetaModifier))
        return false;
    const bool shift = modifiers & Qt::ShiftModifier;
    const bool control = modifiers & Qt::ControlModifier;
    Unit unit = Unit::Line;
    Step step = Step::Next;
    switch (key->key()) {
    case Qt::Key_Down:
    case Qt::Key_Up:
        // Only bare arrows are taken; Shift+Down or Ctrl+Up still reaches the page.
        if (modifiers)
            return false;
        step = key->key() == Qt::Key_Down ? Step::Next : Step::Previous;
        break;
    case Qt::Key_Home:
    case Qt::Key_End:
        // Only Ctrl exactly: plain Home and Shift+Ctrl+End stay with the page.
        if (modifiers != Qt::ControlModifier)
            return false;
        step = key->key() == Qt::Key_Home ? Step::First : Step::Last;
        break;
    case Qt::Key_H:
    case Qt::Key_K:
        // Shift turns the jump backwards, so Shift+K moves to the previous link, while Ctrl+H and
        // Ctrl+K stay with the page.
        if (control)
            return false;
        unit = key->key() == Qt::Key_H ? Unit::Heading : Unit::Link;
        step = shift ? Step::Previous : Step::Next;
        break;
    default:
        return false;
    }
    // Even a key the reader uses goes to the page while a field there has the keyboard, so typing
    // H into a text box writes the letter.
    if (pageFieldHasKeyboard())
        return false;
    move(unit, step);
    // Returning true consumes the key, so the page neither sees it nor scrolls.
    return true;
}
