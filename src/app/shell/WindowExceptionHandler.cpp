/*
 * Asks the user for notes on a failure that ends the program and returns them as text.
 * PromptForNotes builds the dialog on the stack and runs it modally; OkAction gathers the notes
 * and the contact address into mNotes, from which the prompt then reads them. The address is kept
 * in the native preferences, so that a later dialog starts with it filled in.
 */
#include "app/shell/WindowExceptionHandler.h"

#include "app/help/HelpButton.h"
#include "app/help/InfoButton.h"

#include "core/util/RuntimeException.h"
#include "platform/MainThread.h"
#include "platform/gui/WidgetDialogService.h"
#include "preferences/AppPreferences.h"
#include "preferences/NativePreferenceKeys.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

namespace lumo::app {

WindowExceptionHandler::WindowExceptionHandler(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Unexpected Error"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(true);
    setFixedSize(500, 279);

    auto* label1 = new QLabel(QStringLiteral("Vantrel Lumo has encountered an unrecoverable error"), this);
    label1->setObjectName(QStringLiteral("Label1"));
    QFont bold = label1->font();
    bold.setBold(true);
    label1->setFont(bold);
    label1->setGeometry(20, 14, 428, 20);

    help::HelpButton(this, QStringLiteral("info_unexpected_error"), {460, 14, 20, 20});

    auto* label2 = new QLabel(QStringLiteral("The application will now shut down. If you have any additional "
                                             "details to provide, please do so now."),
                              this);
    label2->setObjectName(QStringLiteral("Label2"));
    label2->setWordWrap(true);
    label2->setGeometry(20, 46, 460, 35);

    mNotesField = new QPlainTextEdit(this);
    mNotesField->setObjectName(QStringLiteral("NotesField"));
    mNotesField->setGeometry(20, 93, 460, 100);
    // Tab moves on to the next field instead of entering a tab character.
    mNotesField->setTabChangesFocus(true);
    mNotesField->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    mContactField = new QLineEdit(this);
    mContactField->setObjectName(QStringLiteral("ContactField"));
    mContactField->setGeometry(20, 205, 460, 22);
    mContactField->setPlaceholderText(QStringLiteral("E-Mail Address (Optional)"));
    mContactField->setText(preferences::NativePreferenceKeys::ContactAddress.Get(preferences::NativeStore()));

    mActionButton = new QPushButton(QStringLiteral("OK"), this);
    mActionButton->setObjectName(QStringLiteral("ActionButton"));
    mActionButton->setGeometry(400, 239, 80, 20);
    // QDialog presses its default button on Return, and an auto-default button can become that
    // one; both are off so that Return in the contact field does not end the dialog.
    mActionButton->setAutoDefault(false);
    mActionButton->setDefault(false);
    connect(mActionButton, &QPushButton::clicked, this, [this] { OkAction(); });

    setTabOrder(mActionButton, mNotesField);
    setTabOrder(mNotesField, mContactField);
}

// QDialog sends Escape and a window close request here, so doing nothing keeps the dialog open for
// both.
void WindowExceptionHandler::reject()
{
    // Only OK leaves this dialog.
}

void WindowExceptionHandler::OkAction()
{
    mNotes = mNotesField->toPlainText().trimmed();
    const QString contact = mContactField->text();
    // An empty field leaves the stored address as it was.
    if (!contact.isEmpty()) {
        preferences::NativePreferenceKeys::ContactAddress.Set(preferences::NativeStore(), contact);
        // The outer trim matters when the notes are empty: the two leading line breaks go, and the
        // text begins with the contact line.
        mNotes = (mNotes + QStringLiteral("\n\nContact: ") + contact).trimmed();
    }
    hide();
    done(QDialog::Accepted);
}

QString WindowExceptionHandler::NormaliseLineEndings(QString text)
{
    // CR LF goes first: replacing single CRs first would turn one CR LF into two line breaks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

QString WindowExceptionHandler::PromptForNotes()
{
    // Qt widgets may be used only on the main thread, so a call from another one is refused before
    // the dialog is built.
    if (!platform::MainThread::IsCurrent())
        throw core::UnsupportedOperationException(QStringLiteral("The notes dialog opens only on the main thread"));
    WindowExceptionHandler dialog;
    platform::RunModalLoop(dialog, nullptr);
    return NormaliseLineEndings(dialog.Notes());
}

}  // namespace lumo::app
