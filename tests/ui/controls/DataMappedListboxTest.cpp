// The data-mapped list: rows bound to objects, one property per column, reconciled in place.
#include "ui/controls/DataMappedListbox.h"
#include "ui/controls/DataObjectProperties.h"

#include "core/data/DataObject.h"

#include <QAbstractItemModelTester>

#include <gtest/gtest.h>

namespace lumo::ui::controls {
namespace {

struct Item : core::DataObject {
    Item(QString name, bool enabled = true) : Name(std::move(name)), Enabled(enabled) {}
    QString Name;
    bool Enabled;
    QVariant Value;
};

struct Folder : core::DataObject {
    explicit Folder(QString name) : Name(std::move(name)) {}
    QString Name;
    QList<std::shared_ptr<Item>> Items;
};

void Register()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    using P = DataObjectProperties::Property;
    DataObjectProperties::Register(
        {[](const core::DataObject& o) { return dynamic_cast<const Item*>(&o) != nullptr; },
         {P{QStringLiteral("Enabled"), [](const core::DataObject& o) { return QVariant(static_cast<const Item&>(o).Enabled); }},
          P{QStringLiteral("Name"), [](const core::DataObject& o) { return QVariant(static_cast<const Item&>(o).Name); }},
          P{QStringLiteral("Value"), [](const core::DataObject& o) { return static_cast<const Item&>(o).Value; }}}});
    DataObjectProperties::Register(
        {[](const core::DataObject& o) { return dynamic_cast<const Folder*>(&o) != nullptr; },
         {P{QStringLiteral("name"), [](const core::DataObject& o) { return QVariant(static_cast<const Folder&>(o).Name); }}}});
}

class DataMapped : public ::testing::Test {
protected:
    void SetUp() override
    {
        Register();
        List.SetHierarchical(true);
        List.SetColumnCount(3);
        List.SetPropertyNames(QStringLiteral("Enabled, Name , value"));
        Tester = std::make_unique<QAbstractItemModelTester>(&List.Model(),
                                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
        auto& events = List.DataMapEvents();
        events.GetObjects.Set([this](const DataObjectPtr& parent) -> std::optional<DataObjectList> {
            DataObjectList list;
            if (!parent) {
                for (const auto& item : Top)
                    list.append(item);
            } else if (auto* folder = dynamic_cast<Folder*>(parent.get())) {
                for (const auto& item : folder->Items)
                    list.append(item);
            }
            return list;
        });
        events.GetFolders.Set([this](const DataObjectPtr& parent) -> std::optional<DataObjectList> {
            DataObjectList list;
            if (!parent)
                for (const auto& folder : Folders)
                    list.append(folder);
            return list;
        });
        events.InitialSelection.Set([this] { ++InitialSelections; });
    }

    QStringList Column(int column) const
    {
        QStringList texts;
        for (int row = 0; row < List.RowCount(); ++row)
            texts.append(List.Cell(row, column));
        return texts;
    }

    DataMappedListbox List;
    std::unique_ptr<QAbstractItemModelTester> Tester;
    QList<std::shared_ptr<Item>> Top;
    QList<std::shared_ptr<Folder>> Folders;
    int InitialSelections = 0;
};

TEST_F(DataMapped, ReconcilesInPlaceKeepingOpenFolders)
{
    Top = {std::make_shared<Item>("a"), std::make_shared<Item>("b", false)};
    auto folder = std::make_shared<Folder>("F");
    folder->Items = {std::make_shared<Item>("f1")};
    Folders = {folder};
    List.UpdateFromData();
    EXPECT_EQ(Column(0), (QStringList{"a", "b", ""}));  // plain rows above folders
    EXPECT_EQ(Column(1), (QStringList{"", "", "F"}));   // a folder has no Enabled: its name moves on
    EXPECT_TRUE(List.CellCheck(0, 0));
    EXPECT_FALSE(List.CellCheck(1, 0));
    EXPECT_EQ(InitialSelections, 1);

    List.SetExpanded(2, true);
    EXPECT_EQ(Column(0), (QStringList{"a", "b", "", "f1"}));
    EXPECT_EQ(List.Indent(3), 1);

    // Again with a change of a value, a new object, one gone and one released by the model.
    Top[0]->Name = QStringLiteral("a2");
    folder->Items.append(std::make_shared<Item>("f2"));
    Top.append(std::make_shared<Item>("c"));
    Top.removeAt(1);
    List.UpdateFromData();
    EXPECT_EQ(Column(0), (QStringList{"a2", "c", "", "f1", "f2"}));
    EXPECT_TRUE(List.Expanded(2));
    EXPECT_EQ(List.RowCount(), 5);
    EXPECT_EQ(List.ObjectForRow(1), Top[1]);
    EXPECT_EQ(List.RowForObject(folder), 2);
    EXPECT_EQ(List.ObjectForRow(-1), nullptr);
    EXPECT_EQ(List.ObjectForRow(List.RowCount()), nullptr);

    folder->Items.removeFirst();  // released: its row's object reads null until the next load
    EXPECT_EQ(List.ObjectForRow(3), nullptr);
    List.UpdateFromData();
    EXPECT_EQ(Column(0), (QStringList{"a2", "c", "", "f2"}));
}

TEST_F(DataMapped, UnansweredEventsShowNothing)
{
    DataMappedListbox bare;
    bare.SetHierarchical(true);
    bare.SetPropertyNames(QStringLiteral("Name"));
    bare.DataMapEvents().GetObjects.Set([](const DataObjectPtr&) {
        return std::optional<DataObjectList>(DataObjectList{std::make_shared<Item>("x")});
    });
    bare.UpdateFromData();  // GetFolders unanswered: no plain rows either
    EXPECT_EQ(bare.RowCount(), 0);
}

TEST_F(DataMapped, DefaultFormattingAndTheOwnersFormat)
{
    struct Case {
        QVariant value;
        QString text;
    };
    const std::vector<Case> cases = {
        {QVariant(int(-7)), "-7"},
        {QVariant(qint64(123456789012)), "123456789012"},
        {QVariant(2.5), "2.5"},
        {QVariant(QStringLiteral("text")), "text"},
        {QVariant(), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(List.GetFormattedValue(c.value, 2), c.text) << c.value.toString().toStdString();
    List.DataMapEvents().FormatValue.Set([](const QVariant& value, qint64 column) {
        return column == 2 ? QStringLiteral("<%1>").arg(value.toString()) : QString();
    });
    EXPECT_EQ(List.GetFormattedValue(5, 2), QStringLiteral("<5>"));
    EXPECT_EQ(List.GetFormattedValue(5, 1), QStringLiteral("5"));
}

TEST_F(DataMapped, RowComparisonByTheKindOfTheTag)
{
    List.SetHierarchical(false);
    for (int i = 0; i < 4; ++i)
        List.AddRow(QStringList{QString::number(i)});
    List.SetCellTag(0, 0, 1.5);
    List.SetCellTag(1, 0, 2.5);
    List.SetCellTag(2, 0, QVariant());
    List.SetCellTag(3, 0, 5);
    // The comparison is reached through the framework's sort: larger doubles first, null first.
    List.SetColumnSortDirection(0, 1);
    List.SortRows(0);
    EXPECT_EQ(Column(0), (QStringList{"2", "3", "1", "0"}));
}

}  // namespace
}  // namespace lumo::ui::controls
