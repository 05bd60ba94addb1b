#include "ui/controls/NumberField.h"

#include "core/util/StringUtils.h"
#include "platform/gui/WidgetDialogService.h"
#include "ui/controls/DecimalKeys.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QRegularExpression>

namespace lumo::ui::controls {

namespace {

// The editing keys as the character codes the filter knows them by.
QString KeyText(const QKeyEvent& event)
{
    switch (event.key()) {
    case Qt::Key_Backspace:
        return QString(QChar(8));
    case Qt::Key_End:
        return QString(QChar(4));
    case Qt::Key_Home:
        return QString(QChar(1));
    case Qt::Key_Delete:
        return QString(QChar(127));
    case Qt::Key_Left:
        return QString(QChar(28));
    case Qt::Key_Right:
        return QString(QChar(29));
    case Qt::Key_Up:
        return QString(QChar(30));
    case Qt::Key_Down:
        return QString(QChar(31));
    case Qt::Key_Tab:
        return QString(QChar(9));
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        return {}; // not typed into the field: left to the window (DialogKeys)
    default:
        return event.text();
    }
}

}  // namespace

NumberField::NumberField(QWidget* parent) : CrossPlatformTextField(parent) {}

bool NumberField::IsDecimalSet() const
{
    return text().contains(QLatin1Char('.'));
}

bool NumberField::MaxDecimalsReached() const
{
    return IsDecimalSet() && (text().length() - (text().indexOf(QLatin1Char('.')) + 1)) >= MaxDecimals;
}

bool NumberField::KeyFilter(const QString& typed)
{
    // "." and the locale's decimal separator are both the decimal point, which the text holds as ".".
    const QString key = DecimalKeys::IsDecimalPoint(typed) ? QStringLiteral(".") : typed;
    const bool digit = key.size() == 1 && key[0] >= QLatin1Char('0') && key[0] <= QLatin1Char('9');
    bool refuse = !digit;
    bool minusFirst = false, wholeTextReplaced = false;
    if (AllowDecimals && key == QLatin1String(".") && !IsDecimalSet())
        refuse = false;
    const int insertion = hasSelectedText() ? selectionStart() : cursorPosition();
    if (insertion == 0 && key == QLatin1String("-")) {
        refuse = false;
        minusFirst = true;
    }
    const int selection = hasSelectedText() ? int(selectedText().length()) : 0;
    if (insertion == 0 && selection == text().length() && digit)
        wholeTextReplaced = true;
    static const QList<int> editing = {8, 4, 1, 127, 28, 29, 9};
    if (key.size() == 1 && editing.contains(key[0].unicode()))
        refuse = false;
    if (refuse) {
        if (key.size() == 1 && key[0].isPrint())
            DecimalKeys::TellRefused(*this, RefusalText(typed));
        else
            QApplication::beep();
        emit Beep();
    }
    if (KeyDown(key))
        refuse = true;
    if (MaxDecimalsReached() && digit && !minusFirst && !wholeTextReplaced)
        refuse = true;
    return refuse;
}

QString NumberField::RefusalText(const QString& typed) const
{
    return DecimalKeys::RefusalText(
        typed, AllowDecimals,
        AllowDecimals ? QStringLiteral("Only digits, a decimal point and a leading minus sign can be typed here.")
                      : QStringLiteral("Only digits and a leading minus sign can be typed here."));
}

bool NumberField::IsNumeric(const QString& text)
{
    static const QRegularExpression number(QStringLiteral("^\\s*[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?\\s*$"));
    return number.match(text).hasMatch();
}

bool NumberField::EditPaste()
{
    const QString clip = QApplication::clipboard()->text();
    if (clip.isEmpty())
        return false;
    if (WholeNumbersOnly && !AllowDecimals && clip.contains(QLatin1Char('.')))
        return true;
    return !IsNumeric(clip);
}

QVariant NumberField::Value() const
{
    const QString content = text();
    bool ok = false;
    double d = content.trimmed().toDouble(&ok);
    if (!ok)
        d = 0;
    if (AllowDecimals)
        return d;
    if (content.isEmpty())
        return QVariant::fromValue<qint64>(0);
    QString digits = content;
    const bool negative = digits.startsWith(QLatin1Char('-'));
    if (digits.startsWith(QLatin1Char('+')) || negative)
        digits.remove(0, 1);
    quint64 value = 0;
    for (const QChar c : digits) {
        const int digit = c.unicode() - '0';
        if (digit < 0 || digit > 9)
            return d;
        value = value * 10 + quint64(digit);
    }
    if (negative)
        return QVariant::fromValue<qint64>(qint64(0 - value));
    return QVariant::fromValue<quint64>(value);
}

void NumberField::SetValue(const QVariant& value)
{
    SetText(core::StringUtils::DoubleToString(value.toDouble(), -3, false));
}

bool NumberField::IsEditingShortcut(const QKeyEvent& event)
{
    for (const QKeySequence::StandardKey key :
         {QKeySequence::SelectAll, QKeySequence::Copy, QKeySequence::Cut, QKeySequence::Undo, QKeySequence::Redo}) {
        if (event.matches(key))
            return true;
    }
    return false;
}

void NumberField::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Paste)) {
        if (!EditPaste())
            paste();
        return;
    }
    if (IsEditingShortcut(*event)) {
        CrossPlatformTextField::keyPressEvent(event);
        return;
    }
    const QString key = KeyText(*event);
    if (key.isEmpty()) {
        CrossPlatformTextField::keyPressEvent(event);
        return;
    }
    if (KeyFilter(key)) {
        event->accept();
        return;
    }
    if (key != QLatin1String(".") && DecimalKeys::IsDecimalPoint(key)) {
        insert(QStringLiteral("."));  // the locale's separator, held as "."
        event->accept();
        return;
    }
    CrossPlatformTextField::keyPressEvent(event);
}

void NumberField::contextMenuEvent(QContextMenuEvent* event)
{
    ShowContextMenu(*this, event->globalPos(), [this] { return EditPaste(); });
}

void NumberField::ShowContextMenu(QLineEdit& field, const QPoint& globalPos,
                                  const std::function<bool()>& pasteRefused)
{
    QMenu* menu = field.createStandardContextMenu();
    for (QAction* action : menu->actions()) {
        if (action->text().contains(QLatin1String("Paste"))) {
            disconnect(action, &QAction::triggered, nullptr, nullptr);
            connect(action, &QAction::triggered, &field, [&field, pasteRefused] {
                if (!pasteRefused())
                    field.paste();
            });
        }
    }
    platform::RunPopupMenu(*menu, globalPos, &field);
    delete menu;
}

}  // namespace lumo::ui::controls
