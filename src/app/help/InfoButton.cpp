/*
 * Draws a round help button and decides what a click on it does. The object name gives the ID, the
 * ID finds the item in the shared help store, and the item's state picks the colour and the
 * outcome of a click: nothing, an editor or a help window. Mouse releases and the accessible press
 * action meet in Click. The button keeps no item and looks it up anew for painting and clicks; the
 * accessible name and tooltip are copies, which UpdateAccessibleName has to refresh after an edit.
 */
#include "app/help/InfoButton.h"

#include "app/help/HelpData.h"
#include "app/help/HelpEditors.h"
#include "app/help/HelpWindows.h"
#include "app/updater/Logger.h"
#include "platform/DialogService.h"

#include <QAccessibleWidget>
#include <QFontDatabase>
#include <QMouseEvent>
#include <QPainter>

namespace lumo::app::help {

namespace {
// This platform's keys for the authoring clicks: Command is Ctrl, Option is Alt, Control is Shift.
constexpr Qt::KeyboardModifier kCommand = Qt::ControlModifier;
constexpr Qt::KeyboardModifier kOption = Qt::AltModifier;
constexpr Qt::KeyboardModifier kControl = Qt::ShiftModifier;

// On the accessibility bus the painted button is a push button: pressing it is a plain click.
class InfoButtonAccessible final : public QAccessibleWidget {
public:
    explicit InfoButtonAccessible(InfoButton* button) : QAccessibleWidget(button, QAccessible::Button) {}

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        names.prepend(pressAction());
        return names;
    }
    void doAction(const QString& name) override
    {
        // The press carries no modifier keys, so the authoring key combinations stay with the
        // mouse.
        if (name == pressAction())
            static_cast<InfoButton*>(widget())->Click({});
        else
            QAccessibleWidget::doAction(name);
    }
};

QAccessibleInterface* AccessibleFactory(const QString&, QObject* object)
{
    if (auto* button = qobject_cast<InfoButton*>(object))
        return new InfoButtonAccessible(button);
    return nullptr;
}
}  // namespace

InfoButton::InfoButton(const QString& name, QWidget* parent, bool isModal) : QWidget(parent), mIsModal(isModal)
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(&AccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setObjectName(name);
    setFixedSize(20, 20);
    setAttribute(Qt::WA_TranslucentBackground);
    // Never the keyboard's: Tab passes it by and Return stays the window's default button's. A
    // screen reader presses it through its accessible action.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    // The object name must be set by now, since ID reads it, and the data must be loaded before
    // the accessible name is taken from it.
    HelpStore::LoadData(ID());
    UpdateAccessibleName();
    update();
}

QString InfoButton::ID() const
{
    // Such a name counts as no ID: InfoButton3 gives an empty text, while info_sound is returned
    // as it is.
    if (objectName().startsWith(QLatin1String("InfoButton"), Qt::CaseInsensitive))
        return {};
    return objectName().trimmed();
}

void InfoButton::UpdateAccessibleName()
{
    const HelpData* store = HelpStore::Data();
    const HelpItemRef item = store ? store->Lookup(ID()) : nullptr;
    const QString subject = item ? item->Subject() : QString();
    // Without a store, an item or a subject the name falls back to a plain "Help", so a screen
    // reader has something to read.
    setAccessibleName(subject.isEmpty() ? QStringLiteral("Help") : QStringLiteral("Help: ") + subject);
    setToolTip(subject);
}

QColor InfoButton::Colour() const
{
    const HelpData* store = HelpStore::Data();
    const HelpItemRef item = store ? store->Lookup(ID()) : nullptr;
    if (!item)
        return {};
    // The first match wins. An item that is switched off draws nothing in a final build and white
    // elsewhere, even if its texts are missing; a disabled button turns grey before a missing ID
    // or text can show.
    if (!item->Enabled() && Build().IsFinal())
        return {};
    if (!item->Enabled())
        return QColor(0xFF, 0xFF, 0xFF);
    if (!isEnabled())
        return QColor(0x80, 0x80, 0x80);
    if (ID().isEmpty())
        return QColor(0xFF, 0x00, 0x00);
    if (item->IsIncomplete())
        return QColor(0xFF, 0x80, 0x00);
    return QColor(0x00, 0x00, 0xFF);
}

void InfoButton::paintEvent(QPaintEvent*)
{
    const HelpData* store = HelpStore::Data();
    // Colour would come back invalid in this case too; the lookup here serves to log the missing
    // item.
    if (!store || !store->Lookup(ID())) {
        Logger::Log(QStringLiteral("InfoButton.Paint: v is Nil v=data.Lookup(ID)"));
        return;
    }
    const QColor colour = Colour();
    if (!colour.isValid())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(12);  // 12 points of the 72-dpi desktop the sizes were drawn for
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(colour);
    const QFontMetrics metrics(font);
    // A font height of 14 gives a radius of 9, so the circle runs from 1 to 19 in the 20 pixel
    // widget. A much taller font would have its circle clipped at the edges.
    const int r = metrics.height() / 2 + 2;
    const int cx = width() / 2;
    const int cy = height() / 2;
    painter.drawEllipse(cx - r, cy - r, 2 * r, 2 * r);
    // drawText takes the baseline, not the top, so going down from the centre by about half the
    // ascent puts the letter near the middle.
    painter.drawText(cx - metrics.horizontalAdvance(QLatin1Char('i')) / 2, cy + metrics.ascent() / 2 - 1,
                     QStringLiteral("i"));
}

void InfoButton::mousePressEvent(QMouseEvent* event)
{
    event->accept();  // the release comes here, wherever it happens
}

void InfoButton::mouseReleaseEvent(QMouseEvent* event)
{
    // The modifiers are those held at the release, not at the press.
    if (event->button() == Qt::LeftButton)
        Click(event->modifiers());
}

void InfoButton::Click(Qt::KeyboardModifiers modifiers)
{
    const bool command = modifiers.testFlag(kCommand);
    const bool option = modifiers.testFlag(kOption);
    const bool control = modifiers.testFlag(kControl);
    const bool beta = Build().IsBeta();

    // Tested before the ID check below, so the editor of all texts also opens from a button
    // without an ID.
    if (command && option && control && beta) {
        InfoButtonGlobalEditorWindow editor(window());
        if (HelpData* store = HelpStore::Data())
            editor.SetData(*store);
        platform::Dialogs().RunSheet(&editor);
        // The outcome of the sheet is not asked for: whatever the editor holds afterwards replaces
        // the store and is handed to Save.
        HelpStore::Replace(editor.Data());
        HelpStore::Save();
        UpdateAccessibleName();
        update();
        return;
    }
    if (ID().isEmpty() || !isEnabled())
        return;
    HelpData* store = HelpStore::Data();
    const HelpItemRef item = store ? store->Lookup(ID()) : nullptr;
    if (!item)
        return;
    if (!beta && !item->Enabled())
        return;
    // An incomplete item leads to the edit dialog without any keys, instead of a page with its
    // title or text missing.
    if (item->IsIncomplete() || (command && option && beta)) {
        // The dialog works on a copy, so the stored item stays untouched unless Edit returns true
        // and the copy is put in its place.
        auto copy = std::make_shared<InfoButtonParameters>(*item);
        if (InfoButtonEditDialog::Edit(*copy, window())) {
            HelpStore::Data()->Put(copy);
            UpdateAccessibleName();
            update();
        }
        return;
    }
    const QWidget* host = window();
    // An application-modal host blocks input to other windows, so a floating help window could not
    // be used beside it.
    const bool modal = mIsModal || host->isModal() || host->windowModality() != Qt::NonModal;
    if (modal)
        InfoButtonHTMLDataWindowModal::Instance(window())->SetParameters(*item);
    else {
        InfoButtonHTMLDataWindow* help = InfoButtonHTMLDataWindow::Instance();
        // The anchor has to come first, because SetParameters already places and shows the window.
        help->ShowBeside(this);
        help->SetParameters(*item);
    }
}

core::WorkHandle InfoButton::SaveAndRelease()
{
    InfoButtonHTMLDataWindow::Release();
    InfoButtonHTMLDataWindowModal::Release();
    return HelpStore::Save();
}

}  // namespace lumo::app::help
