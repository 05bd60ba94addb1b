/*
 * Lets number fields accept the decimal separator of the user's locale and explains each key it
 * refuses. The guard sees a key press before the field does, builds the text that would result and
 * asks the field's validator about it. The key is then passed on, replaced by "." or refused with
 * a tip.
 */
#include "ui/controls/DecimalKeys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QToolTip>
#include <QValidator>

namespace lumo::ui::controls {

namespace DecimalKeys {

bool IsDecimalPoint(const QString& key)
{
    return key == QLatin1String(".") || (!key.isEmpty() && key == QLocale().decimalPoint());
}

void TellRefused(QLineEdit& field, const QString& why)
{
    QApplication::beep();
    QToolTip::showText(field.mapToGlobal(QPoint(0, field.height())), why, &field);
}

QString WholeNumbersOnly()
{
    return QStringLiteral("Whole numbers only: a decimal point cannot be typed here.");
}

QString RefusalText(const QString& key, bool takesDecimals, const QString& otherwise)
{
    // Tested before the comma, so where the comma is the locale's separator it gets the decimal
    // point's message.
    if (IsDecimalPoint(key))
        return takesDecimals ? QStringLiteral("The number has its decimal point already.")
                             : WholeNumbersOnly();
    if (key == QLatin1String(","))
        return takesDecimals ? QStringLiteral("The decimal point is \".\" here.") : WholeNumbersOnly();
    return otherwise;
}

void Guard(QLineEdit* field)
{
    // Being the guard's parent, the field deletes it along with itself.
    field->installEventFilter(new DecimalKeyGuard(field));
}

} // namespace DecimalKeys

namespace {

// The field's text once `typed` replaces its selection or goes in at the cursor.
QString TextWith(const QLineEdit& field, const QString& typed, int* cursor)
{
    QString text = field.text();
    int at = field.cursorPosition();
    // With ".5" selected in "12.5", typing 7 gives "127" and cursor 3.
    if (field.hasSelectedText()) {
        at = field.selectionStart();
        text.remove(at, field.selectedText().size());
    }
    text.insert(at, typed);
    *cursor = at + int(typed.size());
    return text;
}

bool Takes(const QLineEdit& field, QString text, int cursor)
{
    const QValidator* validator = field.validator();
    // The text is a copy because validate may change it. Intermediate counts as taken, so a
    // half-typed number such as "12." can pass.
    return !validator || validator->validate(text, cursor) != QValidator::Invalid;
}

} // namespace

DecimalKeyGuard::DecimalKeyGuard(QLineEdit* field) : QObject(field), mField(field) {}

bool DecimalKeyGuard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != mField || event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    const QString key = static_cast<QKeyEvent*>(event)->text();
    if (key.size() != 1 || !key[0].isPrint() || key[0].isDigit())
        return false; // editing keys, shortcuts and digits go to the field as they are
    const bool point = DecimalKeys::IsDecimalPoint(key);
    int sampleCursor = 3;
    // Probes the validator with a sample number, which tells a whole-number field from one that
    // already holds its point.
    const bool takesDecimals = Takes(*mField, QStringLiteral("1.5"), sampleCursor);
    const QString otherwise = QStringLiteral("Only digits can be typed here.");
    // A comma that is not this locale's decimal separator would read as another number.
    if (key == QLatin1String(",") && !point) {
        DecimalKeys::TellRefused(*mField, DecimalKeys::RefusalText(key, takesDecimals, otherwise));
        return true;
    }
    const QString typed = point ? QStringLiteral(".") : key;
    int cursor = 0;
    if (Takes(*mField, TextWith(*mField, typed, &cursor), cursor)) {
        // An unchanged key is left to the field. A German "," has become ".", so it is inserted
        // here and the original key is stopped by returning true.
        if (typed == key)
            return false;
        mField->insert(typed);
        return true;
    }
    DecimalKeys::TellRefused(*mField, DecimalKeys::RefusalText(key, takesDecimals, otherwise));
    return true;
}

} // namespace lumo::ui::controls
