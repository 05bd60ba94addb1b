#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

namespace lumo::ui::meterinfo {

// The sheet over the meter settings window while a single-meter export is written beside it: a
// bold label, a bar (busy until readings are counted in) and "Cancel". Escape, Ctrl+W and the
// close box press Cancel while it is enabled; Cancel asks the work to stop and the sheet stays
// until the work has ended. The owner wires CancelRequested and calls Finish. Main thread.
class MeterExportProgress final : public QDialog {
    Q_OBJECT
public:
    explicit MeterExportProgress(QWidget* parent = nullptr);

    // `written` of at most `total` readings are in the file.
    void SetProgress(qint64 written, qint64 total);
    // The work has ended (`failure` empty: the file is whole); hides the sheet.
    void Finish(const QString& failure);
    bool Finished() const { return mFinished; }
    QString Failure() const { return mFailure; }

    QLabel* Label1;
    QProgressBar* ProgressBar1;
    QPushButton* CancelButton;

signals:
    void CancelRequested();

protected:
    void reject() override;

private:
    bool mFinished = false;
    QString mFailure;
};

}  // namespace lumo::ui::meterinfo
