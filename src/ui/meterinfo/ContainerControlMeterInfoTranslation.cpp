/*
 * Shows the pins and pulse counters of a ZTower meter in three editable lists and turns edits of
 * names, multipliers, offsets, units and the raw flag into a substitution set. Displaying a meter
 * copies its set into subs and ties each row to its entry through the row tag. A committed cell is
 * parsed into that entry, analog rows get their two computed columns again, and the working set is
 * then posted as a notification. The meter itself receives a set when the save event comes. Cell
 * tags hold whether a number was accepted, and the painting handlers turn that into colour.
 */
#include "ui/meterinfo/ContainerControlMeterInfoTranslation.h"

#include "core/notify/NotificationCenter.h"
#include "core/notify/Notifications.h"
#include "core/util/StringUtils.h"
#include "app/help/HelpButton.h"
#include "ui/controls/TabOrder.h"
#include "ui/meterinfo/ZTowerPanelRules.h"
#include "ui/meterinfo/ZTowerPinList.h"
#include "ztower/LocalMeterZTower.h"
#include "ztower/NameAndScaleSubstitution.h"

#include <QLabel>
#include <QPainter>
#include <QToolButton>

namespace lumo::ui::meterinfo {

namespace Rules = ZTowerPanelRules;
using SubstitutionPtr = std::shared_ptr<ztower::Substitution>;

namespace {
const QColor kGreen(0xC2, 0xFB, 0xC1);
const QColor kFrame(0xDD, 0xDD, 0xDD);

// Formats multipliers and offsets when rows are filled. CellCommitted does not pass an edited cell
// through it, so the typed text stays as entered.
QString Decimals3(double value)
{
    return core::StringUtils::DoubleToString(value, -3, false);
}

// A tag that is unset or of another type gives a null pointer, which callers test. The pointer is
// shared, so a change made through it is a change to the entry itself and not to a copy held by
// the row.
SubstitutionPtr EntryOf(const ZTowerPinList* list, int row)
{
    return list->RowTag(row).value<SubstitutionPtr>();
}

// An unset tag reads as false. Cells checked through this must therefore be tagged true when their
// row is filled, or they show as rejected from the start.
bool Valid(const ZTowerPinList* list, int row, int column)
{
    return list->CellTag(row, column).toBool();
}

// The label belongs to the parent, which deletes it, and the place is in the parent's coordinates.
QLabel* Note(QWidget* parent, const QString& name, const QString& text, const QRect& place)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setGeometry(place);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(11);  // the design's 11 points on a 72-dpi grid
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: #808080;"));
    return label;
}
}  // namespace

ContainerControlMeterInfoTranslation::ContainerControlMeterInfoTranslation(QWidget* parent) : ZTowerPanel(parent)
{
    // The fixed layout below fits this size: the lists start at 20 and are 563 wide, which leaves
    // 20 on the right, and the last note ends at 546 + 36 = 582 of 593.
    resize(603, 593);
    CrossPlatformLabel2 = Note(this, QStringLiteral("CrossPlatformLabel2"),
                               QStringLiteral("Click in the green fields to edit the displayed values."),
                               QRect(20, 8, 540, 20));
    info_translation = app::help::HelpButton(this, QStringLiteral("info_translation"), QRect(563, 8, 20, 20));
    // Builds one list with the settings all three share. The number of headings sets the number of
    // columns, so the widths text needs one part for each heading, and a heading must not contain
    // a tab because tabs separate them.
    auto list = [this](const QString& name, const QString& accessible, const QRect& place, const QStringList& headings,
                       const QString& widths) {
        auto* box = new ZTowerPinList(this);
        box->setObjectName(name);
        box->setAccessibleName(accessible);
        box->setGeometry(place);
        box->SetColumnCount(int(headings.size()));
        box->SetHeadingText(headings.join(QLatin1Char('\t')));
        box->SetHasHeading(true);
        box->SetColumnWidths(widths);
        box->SetDefaultRowHeight(20);
        box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        box->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // One handler serves all the lists. The captured box tells it which list was edited, since
        // the same column number means different things in each.
        connect(box, &ZTowerPinList::CellCommitted, this,
                [this, box](int row, int column) { CellCommitted(box, row, column); });
        return box;
    };
    // The heading order fixes the column numbers used as literals in the rest of the code: 2
    // multiplier, 3 offset, 4 units, 5 raw, 6 and 7 computed. Moving a column means changing the
    // painting, commit and fill code with it.
    AinSubstitutionsList = list(QStringLiteral("AinSubstitutionsList"), QStringLiteral("Analog inputs"),
                                QRect(20, 32, 563, 180),
                                {QStringLiteral("Physical Pin"), QStringLiteral("Displayed Name"),
                                 QStringLiteral("Multiplier"), QStringLiteral("Offset"), QStringLiteral("Units"),
                                 QStringLiteral("Raw"), QStringLiteral("For 0V"), QStringLiteral("For Vdd")},
                                QStringLiteral("15%,*,12%,8%,10%,6%,12%,12%"));
    CrossPlatformLabel1 = Note(this, QStringLiteral("CrossPlatformLabel1"),
                               QStringLiteral("The \"For 0V\" column above shows the scaled value for 0V in at the "
                                              "specified pin. The \"For Vdd\" column shows the scaled value for Vdd "
                                              "applied to the specified pin."),
                               QRect(20, 214, 563, 36));
    DinDoutSubstitutionsList = list(QStringLiteral("DinDoutSubstitutionsList"),
                                    QStringLiteral("Digital inputs and outputs"), QRect(20, 254, 563, 180),
                                    {QStringLiteral("Physical Pin"), QStringLiteral("Displayed Name")},
                                    QStringLiteral("18%,*"));
    PulseSubstitutionsList = list(QStringLiteral("PulseSubstitutionsList"), QStringLiteral("Pulse counters"),
                                  QRect(20, 442, 563, 100),
                                  {QStringLiteral("Pulse Count"), QStringLiteral("Displayed Name"),
                                   QStringLiteral("Pulse Multiplier"), QStringLiteral("Units")},
                                  QStringLiteral("30%,*,22%,15%"));
    CrossPlatformLabel3 = Note(this, QStringLiteral("CrossPlatformLabel3"),
                               QStringLiteral("The \"Pulse Multiplier\" value above is multiplied by the associated "
                                              "pulse count value to get a displayable value with the given units."),
                               QRect(20, 546, 563, 36));
    // The column kinds of each list (opening).
    AinSubstitutionsList->SetEditableColumns({1, 2, 3, 4});
    // Raw is a check box and not a text column, so it is missing from the editable columns above
    // and PaintsEditable has to name it separately.
    AinSubstitutionsList->SetColumnCheckBox(5, true);
    for (int column = 2; column <= 7; ++column)
        AinSubstitutionsList->SetColumnAlignment(column, Qt::AlignCenter);
    PulseSubstitutionsList->SetEditableColumns({1, 2, 3});
    PulseSubstitutionsList->SetColumnAlignment(2, Qt::AlignCenter);
    PulseSubstitutionsList->SetColumnAlignment(3, Qt::AlignCenter);
    DinDoutSubstitutionsList->SetEditableColumns({1});
    for (ZTowerPinList* box : {AinSubstitutionsList, DinDoutSubstitutionsList, PulseSubstitutionsList}) {
        box->CellBackgroundPaintEvent.Set([this, box](QPainter& painter, int row, int column) {
            if (PaintsEditable(box, row, column)) {
                // The rectangle starts at 0,0, so the painter's origin is taken to be the cell's
                // corner and just the size comes from CellRect.
                const QRect cell(QPoint(), box->CellRect(row, column).size());
                painter.fillRect(cell, kGreen);
                painter.setPen(kFrame);
                // A one-pixel outline reaches one pixel past the rectangle's width and height. For
                // a cell 20 pixels high the fill covers 0 to 19 and an unshrunk frame would draw
                // at 20, in the next row.
                painter.drawRect(cell.adjusted(0, 0, -1, -1));
            }
            return false;
        });
        box->CellTextPaintEvent.Set([this, box](QPainter& painter, int row, int column, int, int) {
            // Sets the pen and draws nothing itself. Without a colour the painter keeps the pen it
            // came with.
            if (const std::optional<QColor> colour = TextColour(box, row, column))
                painter.setPen(*colour);
            return false;
        });
    }
    controls::ChainTabOrder(
        {info_translation, AinSubstitutionsList, DinDoutSubstitutionsList, PulseSubstitutionsList});
}

ContainerControlMeterInfoTranslation::~ContainerControlMeterInfoTranslation() = default;

// Decides which cells get the green background. A selected row gets none, so the fill does not
// cover its selection, and positions past the last row or column are refused before the list is
// asked about them.
bool ContainerControlMeterInfoTranslation::PaintsEditable(const ZTowerPinList* list, int row, int column) const
{
    if (row < 0 || row >= list->RowCount() || column >= list->ColumnCount() || list->Selected(row))
        return false;
    return list->IsEditableColumn(column) || (list == AinSubstitutionsList && column == 5);
}

// Picks the text colour from the cell tags and the raw check, or nothing for the list's own
// colour. Column 0 is blue in all three lists, as are the two computed analog columns.
std::optional<QColor> ContainerControlMeterInfoTranslation::TextColour(const ZTowerPinList* list, int row,
                                                                       int column) const
{
    // QColor ignores the alpha part of a single RGB value, so these six-digit numbers give opaque
    // colours.
    const QColor blue(0x0000FF), grey(0x7F7F7F), red(0xFF0000);
    if (list == AinSubstitutionsList) {
        if (column == 0 || column == 6 || column == 7)
            return blue;
        // Tested before the validity check, so in a raw row a rejected multiplier or offset
        // appears grey and turns red once raw is switched off.
        if (column >= 2 && column <= 4 && list->CellCheck(row, 5))
            return grey;
        if ((column == 2 || column == 3) && !Valid(list, row, column))
            return red;
        return std::nullopt;
    }
    if (column == 0)
        return blue;
    if (list == PulseSubstitutionsList && column == 2 && !Valid(list, row, column))
        return red;
    return std::nullopt;
}

// Works from the entry and not from the cell texts, so the entry must be updated first. After a
// rejected input the computed columns still match the last accepted values.
void ContainerControlMeterInfoTranslation::AinRecompute(int row)
{
    const SubstitutionPtr entry = EntryOf(AinSubstitutionsList, row);
    if (!entry)
        return;
    const auto [zero, vdd] = Rules::ComputedCells(*entry);
    AinSubstitutionsList->SetCell(row, 6, zero);
    AinSubstitutionsList->SetCell(row, 7, vdd);
}

// Writes one edited cell into its entry, then publishes the whole set. The branches go by list and
// column together: column 3 is the offset in the analog list but the units in the pulse list.
void ContainerControlMeterInfoTranslation::CellCommitted(ZTowerPinList* list, int row, int column)
{
    const SubstitutionPtr entry = EntryOf(list, row);
    if (!entry)
        return;
    const QString text = list->Cell(row, column);
    const bool analog = list == AinSubstitutionsList, pulse = list == PulseSubstitutionsList;
    if (column == 1) {
        entry->translatedName = text;
    } else if ((analog || pulse) && column == 2) {
        const auto [value, ok] = Rules::MultiplierFrom(text);
        // The tag records the result either way, so a later valid input clears the red. If the
        // entry holds 2.5 and the new text is rejected, the cell keeps that text in red while the
        // entry stays at 2.5.
        list->SetCellTag(row, column, ok);
        if (ok)
            entry->multiplier = value;
        if (ok && analog)
            AinRecompute(row);
    } else if (analog && column == 3) {
        const auto [value, ok] = Rules::OffsetFrom(text);
        list->SetCellTag(row, column, ok);
        if (ok) {
            entry->offset = value;
            AinRecompute(row);
        }
    } else if ((analog && column == 4) || (pulse && column == 3)) {
        entry->units = text;
    } else if (analog && column == 5) {
        // The list has already changed the check when this runs, so the entry takes its state from
        // the cell.
        entry->showRaw = list->CellCheck(row, 5);
        AinRecompute(row);
        list->viewport()->update();
    }
    // Repaints the whole list, because one commit can recolour other cells: the raw check in
    // column 5 changes columns 2 to 4 of its row.
    list->viewport()->update();
    SaveNames();
}

// Collects the entries from the row tags in the order analog, digital, pulse, which becomes their
// order in the set. An entry without a row is not among them.
void ContainerControlMeterInfoTranslation::SaveNames()
{
    if (!subs)
        return;
    QList<SubstitutionPtr> entries;
    for (ZTowerPinList* list : {AinSubstitutionsList, DinDoutSubstitutionsList, PulseSubstitutionsList})
        for (int row = 0; row < list->RowCount(); ++row)
            if (const SubstitutionPtr entry = EntryOf(list, row))
                entries << entry;
    subs->setSubstitutions(entries);
    // Receivers get a read-only pointer to the working set itself, not a copy, so later edits show
    // through it. A QVariant is read back by exact type, so they must ask for the shared pointer
    // to const.
    core::NotificationCenterSingleton::NotificationManager().Post(
        std::make_shared<core::Notifications::zTowerTranslationChange>(QVariantList{
            QVariant::fromValue(std::shared_ptr<const ztower::NameAndScaleSubstitution>(subs))}));
}

// Clears the lists before looking at the meter's type, so a meter of another kind, or a null one,
// leaves them empty. A ZTower meter must have a substitution set, since it is dereferenced to make
// the working copy.
void ContainerControlMeterInfoTranslation::Event_DisplayMeterInformation(const MeterPtr& meter)
{
    for (ZTowerPinList* list : {AinSubstitutionsList, DinDoutSubstitutionsList, PulseSubstitutionsList})
        list->DeleteAllRows();
    const auto* zTower = dynamic_cast<const ztower::LocalMeterZTower*>(meter.get());
    if (!zTower)
        return;
    subs = std::make_shared<ztower::NameAndScaleSubstitution>(*zTower->GetSubstitutions());
    for (const SubstitutionPtr& entry : subs->substitutions()) {
        // The title chooses the list by its English wording, so these tests depend on what
        // PinTitle returns. A title that matches none of them gets no row.
        const QString title = Rules::PinTitle(entry->keyName);
        const QVariant tag = QVariant::fromValue(entry);
        if (title.startsWith(QStringLiteral("Analog"))) {
            ZTowerPinList* list = AinSubstitutionsList;
            // Fills the first five of eight columns; the check and the computed cells follow. The
            // qualified name calls the Listbox version directly, whatever ZTowerPinList declares
            // under that name.
            list->controls::Listbox::AddRow(QStringList{title, entry->translatedName, Decimals3(entry->multiplier),
                                     Decimals3(entry->offset), entry->units});
            const int row = list->LastIndex();
            list->SetCellCheck(row, 5, entry->showRaw);
            // Stored numbers count as accepted. Without these tags both cells would be drawn red
            // until edited.
            list->SetCellTag(row, 2, true);
            list->SetCellTag(row, 3, true);
            // Must come before AinRecompute, which finds the entry through this tag and would
            // otherwise return with columns 6 and 7 still empty.
            list->SetRowTag(row, tag);
            AinRecompute(row);
        } else if (title.startsWith(QStringLiteral("Digital Out")) || title.startsWith(QStringLiteral("Digital In"))) {
            DinDoutSubstitutionsList->controls::Listbox::AddRow(QStringList{title, entry->translatedName});
            DinDoutSubstitutionsList->SetRowTag(DinDoutSubstitutionsList->LastIndex(), tag);
        } else if (title.contains(QStringLiteral("Lifetime"))) {
            ZTowerPinList* list = PulseSubstitutionsList;
            list->controls::Listbox::AddRow(QStringList{title, entry->translatedName, Decimals3(entry->multiplier), entry->units});
            // Of the pulse columns, the multiplier alone is parsed as a number, so it is the one
            // that needs a validity tag.
            list->SetCellTag(list->LastIndex(), 2, true);
            list->SetRowTag(list->LastIndex(), tag);
        }
    }
}

// Nothing is gathered from the cells here, because each commit has already updated the entries. A
// rejected text is therefore not saved; the last accepted value is. Without a working set, or for
// a meter of another type, the meter is left as it is.
void ContainerControlMeterInfoTranslation::Event_SaveMeterInformation(const MeterPtr& meter)
{
    auto* zTower = dynamic_cast<ztower::LocalMeterZTower*>(meter.get());
    if (!subs || !zTower)
        return;
    // The meter gets a set of its own: a set a meter hands out is never changed afterwards.
    zTower->SetSubstitutions(std::make_shared<const ztower::NameAndScaleSubstitution>(*subs));
}

}  // namespace lumo::ui::meterinfo
