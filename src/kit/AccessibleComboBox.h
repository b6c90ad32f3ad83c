#pragma once
// What a screen reader hears of a combo box: what it shows, its label (through the
// "labelled by" relation of a label beside it) and the name the program gave it.
//
// Qt's own interface on this platform makes every combo box's name its current text
// and drops a name the program set, so a box named only by the program (beside no
// label) was announced by its value alone ("Local File combo box"). This one is Qt's,
// but for that name, which it gives as the description: "Local File combo box.
// Picture Kind."

namespace kit {

/// Makes every QComboBox (and subclass) use the interface above (once). Call it once
/// the QApplication is made: a factory installed later is asked first, and the
/// application installs Qt's own.
void installComboBoxAccessibleFactory();

} // namespace kit
