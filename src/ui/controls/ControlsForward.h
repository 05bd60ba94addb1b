#pragma once

// Forward declarations of the shared controls, for the headers of windows and pages that hold
// them by pointer.
namespace lumo::ui::controls {
class AlternatingListBox;
class CalendarPopup_Container;
class Listbox;
class LumoGroupBox;
class LumoTabPanelController;
class NumberField;
class OKCancelControl;
class PopupMenuBase;
class TimeDigitPicker_Container;
namespace CrossPlatformControls {
class CrossPlatformCheckBox;
class CrossPlatformLabel;
class CrossPlatformPopupMenu;
class CrossPlatformPushButton;
class CrossPlatformRadioGroup;
class CrossPlatformTextArea;
class CrossPlatformTextField;
} // namespace CrossPlatformControls
} // namespace lumo::ui::controls
