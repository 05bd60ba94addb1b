#include "ui/main/WindowMainRules.h"

#include "meters/Meter.h"
#include "meters/MeterGroup.h"

#include <algorithm>

namespace lumo::ui::main::WindowMainRules {

namespace {

qint64 IdOf(const meters::MeterTreeItem& item)
{
    return std::visit([](const auto& object) { return object ? object->PersistentObjectInterface_Id() : 0; },
                      item);
}

void SetOrder(const meters::MeterTreeItem& item, qint64 order)
{
    std::visit(
        [order](const auto& object) {
            if (object)
                object->SetSortOrder(order);
        },
        item);
}

} // namespace

qint64 ActivityHeight(qint64 requested, int contentHeight)
{
    const qint64 height = std::max<qint64>(requested, 100);
    return std::min<qint64>(height, contentHeight - kSplitterThickness - 135);
}

qint64 ReadingsSplitterLeft(qint64 requested, int contentWidth)
{
    if (requested <= 100)
        return 0;
    return std::min<qint64>(std::max<qint64>(requested, 200), contentWidth - 485);
}

Anchoring Anchored(const Anchoring& before, const QSize& delta)
{
    const int dw = delta.width();
    const int dh = delta.height();
    const auto followBottom = [dh](const QRect& place) {
        return QRect(place.x(), place.y(), place.width(), std::max(0, place.height() + dh));
    };
    Anchoring after;
    after.Page = QRect(before.Page.x(), before.Page.y(), std::max(0, before.Page.width() + dw),
                       std::max(0, before.Page.height() + dh));
    after.Activity = followBottom(before.Activity);
    after.ReadingsSplitter = followBottom(before.ReadingsSplitter);
    return after;
}

ToolbarCommand CommandForToolbarItem(const QString& itemName, const QString& caption)
{
    if (itemName == QLatin1String("ToolItemPauseMeters")) {
        if (caption == QLatin1String("Pause Reading"))
            return ToolbarCommand::PauseReading;
        if (caption == QLatin1String("Start Reading"))
            return ToolbarCommand::StartReading;
        return ToolbarCommand::None;
    }
    if (itemName == QLatin1String("ToolItemToggleDisplay"))
        return caption != QLatin1String("Show Dashboard") ? ToolbarCommand::ShowData
                                                          : ToolbarCommand::ShowDashboard;
    if (itemName == QLatin1String("ReportingButton"))
        return ToolbarCommand::ShowEventManager;
    return ToolbarCommand::None;
}

Caption PageSwitchCaption(bool dashboardShowing)
{
    if (dashboardShowing)
        return {QStringLiteral("Show Data"), QStringLiteral("PictureShowData.png")};
    return {QStringLiteral("Show Dashboard"), QStringLiteral("PictureShowDashboard.png")};
}

Caption ReadingCaption(bool reading)
{
    if (reading)
        return {QStringLiteral("Pause Reading"), QStringLiteral("PicturePause.png")};
    return {QStringLiteral("Start Reading"), QStringLiteral("PictureStart.png")};
}

MeterCommand CommandForMenuEntry(const QString& itemName, const QString& tag)
{
    if (itemName != QLatin1String("Meter"))
        return MeterCommand::None;
    static const std::pair<const char*, MeterCommand> commands[] = {
        {"createmeter", MeterCommand::NewMeter},    {"editmeter", MeterCommand::EditMeter},
        {"deletemeter", MeterCommand::DeleteMeter}, {"creategroup", MeterCommand::NewGroup},
        {"renamegroup", MeterCommand::RenameGroup}, {"deletegroup", MeterCommand::DeleteGroup},
    };
    for (const auto& [name, command] : commands)
        if (tag == QLatin1String(name))
            return command;
    return MeterCommand::None;
}

bool ReadingsAnswerIsCurrent(quint64 requestId, quint64 pendingRequest, std::optional<qint64> selectedMeterId,
                             qint64 answerMeterId)
{
    return requestId == pendingRequest && selectedMeterId && *selectedMeterId == answerMeterId;
}

bool SameObject(const meters::MeterTreeItem& a, const meters::MeterTreeItem& b)
{
    if (a.index() != b.index())
        return false;
    return std::visit(
        [&b](const auto& object) {
            using Ptr = std::decay_t<decltype(object)>;
            return object.get() == std::get<Ptr>(b).get();
        },
        a);
}

std::vector<meters::MeterTreeItem> OrderAsShown(std::vector<meters::MeterTreeItem> siblings,
                                                const std::vector<meters::MeterTreeItem>& shown)
{
    std::vector<meters::MeterTreeItem> ordered;
    for (const auto& item : shown) {
        const auto found =
            std::find_if(siblings.begin(), siblings.end(),
                         [&item](const meters::MeterTreeItem& sibling) { return SameObject(sibling, item); });
        if (found != siblings.end()) {
            ordered.push_back(*found);
            siblings.erase(found);
        }
    }
    ordered.insert(ordered.end(), siblings.begin(), siblings.end());
    return ordered;
}

std::vector<meters::MeterTreeItem>
PlaceDroppedMeter(const std::shared_ptr<meters::Meter>& meter,
                  const std::optional<std::vector<meters::MeterTreeItem>>& formerSet,
                  const std::vector<meters::MeterTreeItem>& newSet,
                  const std::optional<std::vector<meters::MeterTreeItem>>& shown)
{
    std::vector<meters::MeterTreeItem> toSave{meter};
    const auto addToSave = [&toSave](const meters::MeterTreeItem& item) {
        for (const auto& saved : toSave)
            if (SameObject(saved, item))
                return;
        toSave.push_back(item);
    };
    const qint64 meterId = meter->PersistentObjectInterface_Id();
    if (formerSet) {
        qint64 index = 0;
        for (const auto& item : *formerSet) {
            if (IdOf(item) == meterId && std::holds_alternative<std::shared_ptr<meters::Meter>>(item))
                continue;
            SetOrder(item, index++);
            addToSave(item);
        }
    }
    if (shown) {
        const std::vector<meters::MeterTreeItem> ordered = OrderAsShown(newSet, *shown);
        for (size_t i = 0; i < ordered.size(); ++i) {
            SetOrder(ordered[i], qint64(i));
            addToSave(ordered[i]);
        }
    } else {
        meter->SetSortOrder(std::max<qint64>(0, qint64(newSet.size()) - 1));
    }
    return toSave;
}

ColumnWidths ReadingValuesColumns(int available, const std::vector<ReadingValueWidths>& rows, int minimum)
{
    available = std::max(available, 2 * minimum);
    const int half = available / 2;
    int widestName = 0;
    bool halvesFit = true;
    for (const ReadingValueWidths& row : rows) {
        widestName = std::max(widestName, row.Name);
        halvesFit = halvesFit && row.Name <= half && row.Value <= available - half;
    }
    if (halvesFit)
        return {half, available - half};
    int name = std::clamp(widestName, minimum, available - minimum);
    // Narrowing the names only widens every value's span, so one pass finds the widest names
    // beside which each value fits.
    const int names = name;
    for (const ReadingValueWidths& row : rows)
        if (row.Value > available - std::min(names, row.Name))
            name = std::min(name, available - row.Value);
    name = std::max(name, minimum);
    return {name, available - name};
}

int ReadingValueSpan(const ColumnWidths& columns, int nameWidth)
{
    return columns.Value + std::max(0, columns.Name - nameWidth);
}

} // namespace lumo::ui::main::WindowMainRules
