#pragma once

#include <QObject>
#include <QString>

class QLineEdit;

namespace lumo::ui::controls {

// What number fields make of a typed decimal separator: "." and the decimal separator of the
// user's locale ("," in German) are both the decimal point, which goes into the text as ".", so
// that what is read and stored is the number that was typed. A key a field refuses is told at
// the field (a tip under it, and the beep), never dropped without a word.
namespace DecimalKeys {

// True for "." and for the locale's decimal separator.
bool IsDecimalPoint(const QString& key);
// Shows `why` at the field and beeps. Main thread.
void TellRefused(QLineEdit& field, const QString& why);
// The tip for a decimal point in a field for whole numbers.
QString WholeNumbersOnly();
// Why a typed character is refused: a decimal point where the field takes whole numbers only or
// holds one already, a comma that is not the decimal separator here, else `otherwise` (what the
// field takes).
QString RefusalText(const QString& key, bool takesDecimals, const QString& otherwise);

// Guards a field whose text a validator keeps to digits (and perhaps one "."): a typed decimal
// separator goes in as "." where the validator takes it, and is refused with a tip where it does
// not; so is a comma that is not the locale's separator. Owned by the field.
void Guard(QLineEdit* field);

} // namespace DecimalKeys

// The event filter behind DecimalKeys::Guard.
class DecimalKeyGuard final : public QObject {
    Q_OBJECT
public:
    explicit DecimalKeyGuard(QLineEdit* field);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* mField;
};

} // namespace lumo::ui::controls
