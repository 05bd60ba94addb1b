#pragma once

#include "app/help/HelpData.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace lumo::app::help {

// Edits one help item in place: every change of a control goes straight into the item.
class InfoButtonEditDialog final : public QDialog {
    Q_OBJECT
public:
    explicit InfoButtonEditDialog(QWidget* parent = nullptr);
    void SetParameters(InfoButtonParameters* item);
    // "OK" after Save, "Cancel" after Cancel, empty when closed otherwise.
    const QString& ButtonPressed() const { return mButtonPressed; }

    // Shows the dialog modally on `item`; true when it was saved after an effective change.
    static bool Edit(InfoButtonParameters& item, QWidget* parent);

private:
    void CheckButtons();
    void Reset();

    InfoButtonParameters* mParameters = nullptr;
    QString mButtonPressed;
    QLabel* mIdLabel;
    QLineEdit* mSubject;
    QPlainTextEdit* mDescription;
    QComboBox* mWindowSize;
    QCheckBox* mEnabled;
    QPushButton* mOK;
    QPushButton* mCancel;
    QPushButton* mReset;
};

// Goes through every help item of a store and edits its description; edits land in the items at
// once (the store shares them).
class InfoButtonGlobalEditorWindow final : public QDialog {
    Q_OBJECT
public:
    explicit InfoButtonGlobalEditorWindow(QWidget* parent = nullptr);
    void SetData(HelpData store);
    HelpData& Data() { return mData; }

private:
    void SelectionChanged();
    void SaveDescription();
    void FixHTML();

    HelpData mData;
    std::vector<HelpItemRef> mRows;
    QListWidget* mList;
    QPlainTextEdit* mDescription;
    QPushButton* mFixHTML;
    bool mFilling = false;
};

// Fix HTML: every <html> and </html> removed, the whole wrapped once.
QString FixHTMLText(QString text);

}  // namespace lumo::app::help
