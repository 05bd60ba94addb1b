#pragma once

#include "ui/controls/ProgressSheet.h"

namespace lumo::ui::meterinfo {

// The sheet over the meter settings window while a single-meter export is written, or a meter's
// file is imported, beside it: a
// bold label, a bar (busy until readings come in) and "Cancel". Escape, Ctrl+W and the close box
// press Cancel while it is enabled; Cancel asks the work to stop and the sheet stays until the
// work has ended. The owner wires CancelRequested and calls Finish. Main thread.
class MeterExportProgress final : public controls::ProgressSheet {
    Q_OBJECT
public:
    explicit MeterExportProgress(QWidget* parent = nullptr);
    // The import's sheet: its own title and text.
    MeterExportProgress(const QString& title, const QString& text, QWidget* parent);

    // `written` of at most `total` readings are copied.
    void SetProgress(qint64 written, qint64 total);
    // The work has ended (`failure` empty: the file is whole); hides the sheet.
    void Finish(const QString& failure);
    bool Finished() const { return mFinished; }
    QString Failure() const { return mFailure; }

signals:
    void CancelRequested();

private:
    bool mFinished = false;
    QString mFailure;
};

}  // namespace lumo::ui::meterinfo
