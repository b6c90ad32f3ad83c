#pragma once
// The notes of a save's finished writes (FileRecovery::noteSaveInProgress) are kept
// while the document still has its side file: a start after a kill in between then
// knows that the side file is older than the file.

#include <QStringList>

namespace kit {

/// While set on a thread, the saves it finishes append their notes here instead of
/// removing them; whoever set it removes them (FileRecovery::noteSaveFinished) once
/// the document has let go of its side file.
QStringList*& heldSaveNotesOfThisThread();

} // namespace kit
