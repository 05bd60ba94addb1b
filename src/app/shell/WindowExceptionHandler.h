#pragma once

#include <QDialog>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace lumo::app {

// The "Unexpected Error" dialog that asks for notes after a crash. Its OK button is the only way
// out: no close button, Escape and Return do nothing. Main thread only.
class WindowExceptionHandler final : public QDialog {
    Q_OBJECT
public:
    explicit WindowExceptionHandler(QWidget* parent = nullptr);

    // Shows a new dialog modally and returns the confirmed notes with LF line breaks. Throws
    // UnsupportedOperationException off the main thread.
    static QString PromptForNotes();

    // The notes as confirmed by OK (empty before).
    QString Notes() const { return mNotes; }
    QPlainTextEdit* NotesField() const { return mNotesField; }
    QLineEdit* ContactField() const { return mContactField; }
    QPushButton* ActionButton() const { return mActionButton; }

    // Turns CR LF and CR into LF.
    static QString NormaliseLineEndings(QString text);

public slots:
    void reject() override;  // Escape does not dismiss this dialog

private:
    void OkAction();

    QString mNotes;
    QPlainTextEdit* mNotesField = nullptr;
    QLineEdit* mContactField = nullptr;
    QPushButton* mActionButton = nullptr;
};

}  // namespace lumo::app
