#pragma once

#include <QDialog>

class QLabel;
namespace lumo::ui::controls {
class NumberField;
class OKCancelControl;
class PopupMenuBase;
}

namespace lumo::ui::meterinfo {

// Asks what a single-meter export holds besides the meter's settings: no readings, all of them
// or the most recent N (N checked against the stored count). The count is counted beside the
// window and given by SetAvailableReadings (or ReadingsNotCounted); until then only the settings
// can be exported. The caller reads ButtonPressed ("OK", "Cancel", or empty when the dialog was
// closed otherwise), the row of `what`, the value of `nReadings` and maxReadings. Main thread.
class MeterExportDialog final : public QDialog {
    Q_OBJECT
public:
    explicit MeterExportDialog(QWidget* parent = nullptr);
    void SetAvailableReadings(qint64 count);
    // The count failed: the dialog says why and offers the settings alone.
    void ReadingsNotCounted(const QString& reason);
    bool ReadingsCounted() const { return mCounted; }
    qint64 maxReadings = 0;
    QString ButtonPressed;

    QLabel* CrossPlatformLabel1;
    controls::PopupMenuBase* what;
    QLabel* mostrecentLabel;
    controls::NumberField* nReadings;
    QLabel* readingsLabel;
    QLabel* availableReadingsLabel;
    controls::OKCancelControl* OKCancel;

private:
    void what_Change();
    void nReadings_TextChange();
    void UpdateActionButton();
    void OfferSettingsOnly(const QString& text);

    bool mCounted = false;
    // The count comes after the dialog shows: a number the user gave before it is kept.
    bool mReadingsGiven = false;
};

}  // namespace lumo::ui::meterinfo
