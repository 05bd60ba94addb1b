#pragma once

#include "ui/controls/CrossPlatformControls.h"
#include "ui/controls/Handler.h"

#include <functional>

namespace lumo::ui::controls {

// A one-line field for numbers: its key filter refuses all but digits, a leading minus sign, a
// decimal point ("." or the locale's separator) where decimals are allowed, and the editing keys; a paste of text that is no
// number is swallowed; Value reads the text as a number and writes a number as text.
class NumberField : public CrossPlatformControls::CrossPlatformTextField {
    Q_OBJECT
public:
    explicit NumberField(QWidget* parent = nullptr);

    bool AllowDecimals = false;
    qint64 MaxDecimals = 2;
    // With decimals off, a paste must be a whole number as well (off: any number is pasted).
    bool WholeNumbersOnly = false;

    // The owner's answer to a typed key: true refuses it.
    Handler<bool(const QString& key)> KeyDown;

    bool IsDecimalSet() const;
    bool MaxDecimalsReached() const;
    // A double with decimals allowed; else a signed (negative) or unsigned 64-bit integer, or a
    // double when the text holds anything but digits after its sign.
    QVariant Value() const;
    void SetValue(const QVariant& value);

    // The key filter: true refuses the key. `key` is the typed character, or one of the editing
    // codes (8 backspace, 4 end, 1 home, 127 forward delete, 28/29 left/right, 9 tab). "." and the
    // locale's decimal separator are both the decimal point (held in the text as "."); a refused
    // character is told at the field (DecimalKeys::TellRefused).
    bool KeyFilter(const QString& key);
    // What the tip says when the typed character is refused.
    QString RefusalText(const QString& typed) const;
    // The Paste command: true swallows the paste.
    bool EditPaste();
    // A plain decimal number with an optional sign.
    static bool IsNumeric(const QString& text);
    // Select all, copy, cut, undo and redo: keys every text field takes, whatever it holds.
    static bool IsEditingShortcut(const QKeyEvent& event);
    // Shows `field`'s standard context menu at `globalPos` with its Paste guarded: a paste that
    // `pasteRefused` refuses leaves the field as it is.
    static void ShowContextMenu(QLineEdit& field, const QPoint& globalPos,
                                const std::function<bool()>& pasteRefused);

signals:
    void Beep();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
};

}  // namespace lumo::ui::controls
