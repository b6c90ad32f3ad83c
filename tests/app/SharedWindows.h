#pragma once
// The windows that outlive a session of the editor in one test process (the library,
// the clips and preferences windows, the Find panel) or that no document system
// closes (component windows): tests that open them put them away with these.

#include "RunningEditor.h"

#include "componentui/KELComponentController.h"
#include "componentui/KELComponentLibraryController.h"
#include "htmlui/KELCodeClipsController.h"
#include "support/PreferenceController2.h"

#include <QPointer>

/// Closes every component window without asking about its changes.
inline void closeComponentWindows()
{
    QList<QPointer<KELComponentWindow>> windows;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* component = qobject_cast<KELComponentWindow*>(w))
            windows << component;
    for (const QPointer<KELComponentWindow>& window : windows) {
        if (window) {
            window->setWindowModified(false);
            delete window.data();
        }
    }
    RunningEditor::drainEvents();
}

/// Closes the component windows and hides the windows shared by every session.
inline void putAwaySharedWindows()
{
    closeComponentWindows();
    KELComponentLibraryController::sharedInstance().window()->hide();
    KELCodeClipsController::sharedInstance().hide();
    PreferenceController2::sharedInstance().window()->hide();
    TextFinder::sharedInstance().findTextField()->window()->hide();
    RunningEditor::drainEvents();
}
