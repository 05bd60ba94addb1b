#include "ui/eventmanager/EditorPageRules.h"

namespace lumo::ui::eventmanager::EditorPageRules {

EditorButtons ButtonsFor(bool loaded, bool complete, bool modified, bool rowSelected)
{
    EditorButtons buttons;
    buttons.deleteAndCopy = loaded && rowSelected;
    buttons.revert = loaded && modified;
    buttons.save = loaded && complete && modified;
    // A file is written from what is stored, and read only when no edits would be lost.
    buttons.exportFile = loaded && !modified;
    buttons.importFile = !loaded || !modified;
    return buttons;
}

} // namespace lumo::ui::eventmanager::EditorPageRules
