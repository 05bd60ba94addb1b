#pragma once

#include <QDialog>
#include <QList>
#include <QPointer>

class QPushButton;
class QVBoxLayout;

namespace lumo::ui::tools {

class ExportContainer;

// The sheet of a running export: one row per output file, stacked, and a Cancel button. It
// starts every row (each a work of the carrier that the row follows), closes itself once every
// row has finished, and on closing removes the export folder when nothing ended up in it. Every
// way out (Cancel, Escape, Ctrl+W, the close box, a quit) does what Cancel does: every row's work
// is stopped and the sheet stays, Cancel disabled, until each has ended. Main thread.
class WindowExportProgress final : public QDialog {
    Q_OBJECT

public:
    explicit WindowExportProgress(QWidget* parent = nullptr);
    ~WindowExportProgress() override;

    // Takes the row (and ownership of it) below the rows already there.
    void AddContainer(ExportContainer* row);
    // Records the export folder and starts every row.
    void Start(const QString& folder);
    const QList<QPointer<ExportContainer>>& Containers() const { return mContainers; }
    QPushButton* CancelButton() const { return mCancelButton; }

signals:
    // The window has closed (every row finished, or cancelled); it is deleted afterwards.
    void Closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override;

private:
    void CancelButtonAction();
    // Closes the sheet once every row has finished.
    void RowFinished();
    void CloseWindow();
    void RemoveEmptyFolder();

    QList<QPointer<ExportContainer>> mContainers;
    QString mDestination;
    QVBoxLayout* mRows;
    QPushButton* mCancelButton;
    bool mStarted = false;
    bool mClosing = false;
};

}  // namespace lumo::ui::tools
