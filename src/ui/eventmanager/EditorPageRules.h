#pragma once

namespace lumo::ui::eventmanager {

// The rules the Triggers and Reports pages share: which of an editor page's list and file buttons
// are enabled for its working copy. Any thread.
namespace EditorPageRules {

struct EditorButtons {
    bool deleteAndCopy = false; // the "-" and "⎘" segments
    bool revert = false;
    bool save = false;
    bool exportFile = false;
    bool importFile = false;
};
// `loaded`: a working copy is shown; `complete`: it may be saved; `modified`: it has unsaved edits;
// `rowSelected`: a row of the page's list is selected.
EditorButtons ButtonsFor(bool loaded, bool complete, bool modified, bool rowSelected);

} // namespace EditorPageRules

} // namespace lumo::ui::eventmanager
