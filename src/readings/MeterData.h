#pragma once

#include "core/data/DataObject.h"
#include "storage/PersistentObjectInterface.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QStringList>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lumo::core {
class Clock;
}

namespace lumo::meters {
class Meter;
}

namespace lumo::storage {
class CopiedRows;
class PersistentDatabase;
class StatementRow;
}

namespace lumo::readings {

class MeterDataRowReader;
class MeterDataRowWriter;
class ReadingListBox;
namespace ReadingKeys {
struct KeyInfo;
}

// One ordered list of column name and value pairs for a new row of table "MeterData".
// A null QVariant stands for SQL NULL.
using MeterDataRecord = std::vector<std::pair<QString, QVariant>>;

// One reading of one meter, cloud meter or zTower device: every value one read delivered, the
// meter it belongs to, when it was taken, the check values of the reply and the differences
// against the meter's previous reading. `MeterModel` tells which fields carry data.
//
// Shared as std::shared_ptr<MeterData>. A reading has no lock of its own: it is filled on one
// thread and afterwards only read, or handed on as a whole.
//
// Dates are moments with their own UTC offset (QDateTime with Qt::OffsetFromUTC).
//
// An observable data object (no dependencies between its properties) and a persistent object of
// table "MeterData": inserted on its first save, updated on every later one.
class MeterData : public core::DataObject, public storage::PersistentObjectInterface {
public:
    // Model codes of `MeterModel`: 0 none, 1 to 6, 9 and 10 the v.2 models, 11 v.3, 12 v.4,
    // 13 v.5, 14 the zTower device.
    static constexpr int ModelV3 = 11;
    static constexpr int ModelV4 = 12;
    static constexpr int ModelV5 = 13;
    static constexpr int ModelZTower = 14;

    // Full element counts of the zTower arrays once read from a row.
    static constexpr std::size_t AnalogInputCount = 8;
    static constexpr std::size_t DigitalChannelCount = 4;

    // A reading with every field at its default (dates null, Id 0).
    MeterData();
    // A new, unstored reading of the meter whose row Id in table "Meter" is `meterRowId`.
    // `MeterDate` and then `ComputerDate` are set to the current time in the computer's zone.
    explicit MeterData(qint64 meterRowId);
    MeterData(qint64 meterRowId, const core::Clock& clock);
    // A reading filled from a row of table "MeterData" (see GetFromRecordSet); throws as it does.
    MeterData(const MeterDataRowReader& row, std::shared_ptr<meters::Meter> meter);
    ~MeterData() override;

    MeterData(const MeterData&) = default;
    MeterData& operator=(const MeterData&) = default;

    // ---- identity ----------------------------------------------------------------------------
    qint64 Id() const { return mId; }
    qint64 MeterId() const { return mMeterId; }
    void SetMeterId(qint64 meterRowId) { mMeterId = meterRowId; }

    qint64 MeterNumber = 0;  // for a zTower reading the device's serial number
    int MeterModel = 0;      // model code, see above
    quint64 Sequence = 0;    // cloud readings: "Time_Stamp_UTC_ms" of the gateway; else 0
    QString Firmware;

    // ---- time --------------------------------------------------------------------------------
    QDateTime MeterDate;     // the meter's clock when the reading was taken; column "Date"
    QDateTime ComputerDate;  // the computer's clock when the reading was taken
    qint64 DayOfWeek = 0;    // 1 Sunday .. 7 Saturday; 0 when none was reported

    // ---- energy registers, kWh (ReactiveKilowattHour in kVARh) --------------------------------
    double KilowattHour = 0;  // both directions
    double KilowattHourT1 = 0, KilowattHourT2 = 0, KilowattHourT3 = 0, KilowattHourT4 = 0;
    double KilowattHourL1 = 0, KilowattHourL2 = 0, KilowattHourL3 = 0;
    double ReverseKilowattHour = 0;
    double ReverseKilowattHourT1 = 0, ReverseKilowattHourT2 = 0, ReverseKilowattHourT3 = 0,
           ReverseKilowattHourT4 = 0;
    double ReverseKilowattHourL1 = 0, ReverseKilowattHourL2 = 0, ReverseKilowattHourL3 = 0;
    double ResettableKilowattHour = 0, ResettableReverseKilowattHour = 0;
    double ReactiveKilowattHour = 0;

    // ---- instantaneous values ----------------------------------------------------------------
    double Voltage1 = 0, Voltage2 = 0, Voltage3 = 0;  // volts
    double Current1 = 0, Current2 = 0, Current3 = 0;  // amperes
    qint64 Power1 = 0, Power2 = 0, Power3 = 0;        // watts
    qint64 Power4 = 0;                                // total watts
    double Cos1 = 0, Cos2 = 0, Cos3 = 0;              // power factor, 0..1
    QString Cos1Sign, Cos2Sign, Cos3Sign;             // "L", "C" or empty
    double ReactivePowerL1 = 0, ReactivePowerL2 = 0, ReactivePowerL3 = 0;  // VAR
    double TotalReactivePower = 0;                                         // VAR
    double Frequency = 0;                                                  // Hz
    double MaxDemand = 0;

    // ---- settings reported with the reading ------------------------------------------------
    qint64 MaxDemandPeriod = 0;     // 1 = 15 min, 2 = 30 min, 4 = 60 min
    qint64 AutoResetMaxDemand = 0;  // 0 off, 1 monthly, 2 weekly, 3 daily, 4 hourly
    qint64 DecimalPlaces = 0;
    qint64 CTRatio = 0;             // column "FiveACTRatio"
    qint64 PulseOutputRatio = 0;    // column "CFRatio"
    qint64 Pulse1Ratio = 0, Pulse2Ratio = 0, Pulse3Ratio = 0, Pulse4Ratio = 0;

    // ---- pulse inputs, outputs, current direction ------------------------------------------
    double Pulse1Count = 0, Pulse2Count = 0, Pulse3Count = 0, Pulse4Count = 0;
    bool PulseInput1Hi = false, PulseInput2Hi = false, PulseInput3Hi = false;
    bool Output1On = false, Output2On = false;
    bool CurrentDirectionL1Forward = false, CurrentDirectionL2Forward = false,
         CurrentDirectionL3Forward = false;

    // ---- zTower device (model 14 only; element 0 is input or output 1) ---------------------
    std::vector<double> Ain;                        // analog inputs 1..8
    std::vector<quint8> Din;                        // digital inputs 1..4
    std::vector<quint8> Dout;                       // digital outputs 1..4
    std::vector<quint64> DinResettablePulseCount;   // per digital input
    std::vector<quint64> DinLifetimePulseCount;     // per digital input
    std::vector<quint64> DinCurrentLevelMSec;       // ms at the present level
    std::vector<quint64> DinPreviousHiMs;           // ms of the previous high period
    std::vector<quint64> DinPreviousLoMs;           // ms of the previous low period
    std::vector<quint64> DinTotalHiSec;             // total seconds high
    std::vector<quint64> DinTotalLoSec;             // total seconds low
    quint64 LifetimeMSec = 0;                       // the device's lifetime counter

    // ---- differences against the previous reading (RecordDeltas) ---------------------------
    double DeltaTotalKilowattHour = 0, DeltaForwardKilowattHour = 0, DeltaReverseKilowattHour = 0,
           DeltaNetKilowattHour = 0;
    qint64 DeltaPulse1Count = 0, DeltaPulse2Count = 0, DeltaPulse3Count = 0, DeltaPulse4Count = 0;
    bool DeltasCalculated = false;
    bool PulseCountDeltasCalculated = false;

    // ---- check values of the reply ----------------------------------------------------------
    QString Checksum;            // hexadecimal text
    QString ChecksumCalculated;  // same form
    QString ChecksumData;        // not stored

    // ---- model tests and derived values -----------------------------------------------------
    bool IsV3() const { return MeterModel == ModelV3; }
    bool IsV4() const { return MeterModel == ModelV4; }
    bool IsV5() const { return MeterModel == ModelV5; }
    bool IsZTower() const { return MeterModel == ModelZTower; }
    // False for v.3 and zTower readings, true otherwise.
    bool hasPulseCounts() const { return !IsV3() && !IsZTower(); }

    double ForwardKilowattHour() const { return KilowattHour - ReverseKilowattHour; }
    double NetKilowattHour() const { return KilowattHour - 2 * ReverseKilowattHour; }

    // The loaded meter whose number equals `MeterNumber`, looked up anew on every call; null
    // when none is loaded or no meter manager is installed (see MeterLookup.h).
    std::shared_ptr<meters::Meter> Meter() const;
    // Whether Meter() answers a meter, without taking a share of it.
    bool MeterLoaded() const;

    // While it lives, Meter() of the readings with `reading`'s meter number, on the thread that
    // made it, answers the meter looked up once when it was made: the many values of one reading
    // (a row of an export, a values list) ask the lookup once. With `meter` given that meter is
    // the answer instead: a window that knows which meter it shows hands it to its readings.
    // Scopes nest; the inner one wins.
    class MeterScope {
    public:
        explicit MeterScope(const MeterData& reading);
        MeterScope(const MeterData& reading, std::shared_ptr<meters::Meter> meter);
        ~MeterScope();
        MeterScope(const MeterScope&) = delete;
        MeterScope& operator=(const MeterScope&) = delete;

    private:
        const MeterScope* mOuter;
        qint64 mNumber;
        std::shared_ptr<meters::Meter> mMeter;
        friend class MeterData;
    };

    // ---- differences and pulse values -------------------------------------------------------
    // Fills the eight differences and sets both flags; `previous` is the meter's previous
    // reading or null (first reading: every difference 0). `previous` is not changed.
    void RecordDeltas(const MeterData* previous);
    void RecordDeltas(const std::shared_ptr<const MeterData>& previous) { RecordDeltas(previous.get()); }

    // Pulse amounts in the units the user chose for each input; 0 when the meter is not loaded.
    double Pulse1Amount() const;
    double Pulse1Converted() const;
    qint64 Pulse1ResettableCount() const;
    double Pulse1ResettableAmount() const;
    double Pulse1ResettableConverted() const;
    double Pulse2Amount() const;
    double Pulse2Converted() const;
    qint64 Pulse2ResettableCount() const;
    double Pulse2ResettableAmount() const;
    double Pulse2ResettableConverted() const;
    double Pulse3Amount() const;
    double Pulse3Converted() const;
    qint64 Pulse3ResettableCount() const;
    double Pulse3ResettableAmount() const;
    double Pulse3ResettableConverted() const;

    // ---- table mapping ----------------------------------------------------------------------
    // Fills the reading in place from a row of table "MeterData". Never shows a dialog: a missing
    // column, a value of the wrong kind, an invalid date or no meter for the row raise a
    // core::RuntimeException (NilObjectException, TypeMismatchException) to the caller, and the
    // reading is left partly filled. Runs on the caller's thread.
    void GetFromRecordSet(const MeterDataRowReader& row, std::shared_ptr<meters::Meter> meter);
    // The column values of a new row (no "Id"); dates with their own offset ("... +hh:mm").
    // Throws core::OutOfBoundsException for a short non-empty zTower array.
    MeterDataRecord Operator_Convert() const;
    // Fills the reading from the row without a meter (no constructor runs).
    void Operator_Convert(const MeterDataRowReader& row) { GetFromRecordSet(row, nullptr); }
    // Writes the reading into its own existing row (dates in UTC without offset). Leaves "Id"
    // and "MeterId" alone. Throws like GetFromRecordSet for a missing column and like
    // Operator_Convert for a short zTower array.
    void PersistentObjectInterface_UpdateRecordSet(MeterDataRowWriter& row) const;

    qint64 PersistentObjectInterface_Id() const override { return mId; }
    void PersistentObjectInterface_Id(qint64 id) { mId = id; }
    QString PersistentObjectInterface_TableName() const override { return QStringLiteral("MeterData"); }

    // The same three operations over the persistence framework's record types.
    storage::DatabaseRecord ToDatabaseRecord() const override;
    void FromRecordSet(const storage::RecordSet& recordSet) override;
    void SetPersistentObjectInterface_Id(qint64 id) override { mId = id; }
    void PersistentObjectInterface_UpdateRecordSet(storage::RecordSet& recordSet) const override;
    // Fills from the current row with the given meter (the constructor's way).
    void GetFromRecordSet(const storage::RecordSet& recordSet, std::shared_ptr<meters::Meter> meter);

    // One reading per row of `recordSet`, from its first row to its last, each filled without a
    // meter given: the meter of each row is looked up (and its zone read) once per meter, the
    // column positions once per record set. A row that cannot be read is left out and its
    // error text appended to `errors` (when given), so one bad row never hides the others.
    // Leaves the cursor past the last row.
    static std::vector<std::shared_ptr<MeterData>> ReadingsFromRecordSet(storage::RecordSet& recordSet,
                                                                         QStringList* errors = nullptr);
    // The same for rows of one meter whose clock zone the caller has read (a page of a meter's
    // readings): no meter is looked up. Any thread.
    static std::vector<std::shared_ptr<MeterData>> ReadingsFromRecordSet(storage::RecordSet& recordSet,
                                                                         const QString& meterZone,
                                                                         QStringList* errors = nullptr);
    // The rows of table "MeterData" that a statement gives: `rows` hands them, one at a time, to
    // the function it is given, and answers whether it gave any.
    using StatementRows = std::function<bool(const std::function<void(const storage::StatementRow&)>& each)>;

    // Readings made from the rows of one statement as the engine steps them, a batch at a time
    // (the batches of one cursor), read as ReadingsFromRecordSet reads a record set's rows: the
    // column positions found at the first row serve every later one, and each meter is looked up
    // (and its zone read) once. `leftOut`: columns that the statement leaves out on purpose (see
    // ResultColumnsFor); their fields keep their defaults and the engine is not asked for them.
    // Any other column a reading is read from that the statement lacks fails every row ("Missing
    // column ..."), as it does on every other road.
    //
    // The readings live in memory of the reader's own: once every holder has let go of one (on
    // any thread), the reader takes it back and makes its next reading in it, so that a run of
    // millions of rows allocates a few batches of readings and frees their parts on the thread
    // that made them (no lock of the C library's allocator is shared with the threads that use
    // the readings). What comes back after the reader has gone is freed at once.
    //
    // One thread reads; the readings may be held and let go of on any thread, also after the
    // reader has gone. Neither copied nor moved.
    class StatementReader final {
    public:
        explicit StatementReader(QSet<QString> leftOut = {});
        // Rows of one meter whose clock zone the caller has read: no meter is looked up.
        StatementReader(QSet<QString> leftOut, const QString& meterZone);
        ~StatementReader();
        StatementReader(const StatementReader&) = delete;
        StatementReader& operator=(const StatementReader&) = delete;

        // One reading per row that `rows` hands; a row that cannot be read is left out and its
        // error text appended to `errors` (when given). `any` tells what `rows` answered.
        std::vector<std::shared_ptr<MeterData>> Read(const StatementRows& rows, bool& any,
                                                     QStringList* errors = nullptr);
        // The same from rows of the statement copied out of the engine (by a cursor stepping on
        // on another thread), read in the same way.
        std::vector<std::shared_ptr<MeterData>> Read(const storage::CopiedRows& rows, QStringList* errors = nullptr);

    private:
        struct State;
        std::unique_ptr<State> mState;
    };

    // The result columns of a statement over table "MeterData" whose rows give the readings
    // that some keys' values need and no more.
    struct ResultColumns {
        // "*", or the reading's identity, model, decimals and dates, the column of each key and
        // the further columns asked for.
        QString Terms;
        // The columns a reading is read from that Terms leaves out (none for "*"): a
        // StatementReader given them leaves their fields at their defaults.
        QSet<QString> LeftOut;
    };
    // Those of `keys`: "*" when a key's value needs more than its own column (a computed key, a
    // power factor and its sign, a pulse amount, a zTower key) or is no key of the catalogue.
    // `extra`: further columns the statement itself uses.
    static ResultColumns ResultColumnsFor(const QStringList& keys, const QStringList& extra = {});
    // An expression over table "MeterData" that the engine orders a meter's readings (not a
    // zTower's) by as their values of `key` compare: a number key whose value is its own column
    // (NULL read as 0). Empty for any other key.
    static QString OrderExpressionFor(const QString& key);
    // The same read straight from the rows of a query as the engine steps them (no record set
    // between): `sql` with `values` gives rows of table "MeterData" of that one meter. None when
    // the query failed (the database's error state says why). Any thread.
    static std::optional<std::vector<std::shared_ptr<MeterData>>> ReadingsFromQuery(
        storage::PersistentDatabase& database, const QString& sql, const QVariantList& values,
        const QString& meterZone, QStringList* errors = nullptr);

    // ---- values by display key -------------------------------------------------------------
    // The reading's value for a display key (letter case ignored): a value assigned with SetValue
    // first; a zTower reading answers its own keys (0.0 for any other); a meter reading goes down
    // the meters' keys. A step that fails gives 0.0 and a debug-log line. Empty QVariant: the
    // meter of a (non v.3) meter reading is not loaded. Kinds: qint64, uint (zTower levels),
    // quint64 (zTower counters), double, bool, QString, QDateTime (always a copy).
    // Throws KeyNotFoundException for a key that no rule of a meter reading answers.
    // Any thread; changes nothing in the reading.
    QVariant Value(const QString& key) const;

    // A display key with its entry in the catalogue, looked up once so that many readings can be
    // asked for it (an export's columns) without finding the key by its text each time.
    struct ResolvedKey {
        QString Text;                                 // as the caller wrote it
        const ReadingKeys::KeyInfo* Info = nullptr;  // null: no key of the catalogue
    };
    static ResolvedKey Resolve(const QString& key);
    // Value and ExportableValues of a resolved key: the same answers as for its text.
    QVariant Value(const ResolvedKey& key) const;
    // A number that Value gives: a qint64 (`IsWhole`) or a double.
    struct NumericValue {
        bool IsWhole = false;
        qint64 Whole = 0;
        double Real = 0;
        QVariant ToVariant() const { return IsWhole ? QVariant(Whole) : QVariant(Real); }
    };
    // Value of a resolved key where it is a number the meter reading holds in a field of its own
    // (an energy register, a voltage, a signed current or power, a ratio), read without making a
    // QVariant; none wherever only Value tells (an assigned value, a zTower reading, a key that is
    // no number or needs the meter's settings, a meter that is not loaded). Summaries ask it for
    // every reading of a run.
    std::optional<NumericValue> NumberValue(const ResolvedKey& key) const;
    // The date Value gives for "Computer Date", without a copy; null wherever only Value tells
    // (an assigned value, a meter that is not loaded).
    const QDateTime* ComputerDateValue(const ResolvedKey& key) const;
    // Assigns a value to a key of this reading object only (never stored); it wins over every
    // computed value of the key. Keys match without regard to letter case.
    void SetValue(const QString& key, const QVariant& value);
    // True once a value has been assigned to a key of this reading.
    bool HasAssignedValues() const { return setValues.has_value(); }

    // The text under which a key's value is shown to a person; `fallback` when the value cannot
    // be looked up or formatted. Never throws. Any thread.
    QString HumanValue(const QString& key, const QString& fallback = {}) const;
    // The export cells of a key: one cell per value (an assigned list gives one per element), in
    // a form for files (plain whole numbers, "YYYY-MM-DD HH:MM:SS +hh:mm" dates). A key that no
    // rule answers gives {fallback}; other failures (such as a pulse amount of a reading whose
    // meter is not loaded) are thrown as core::RuntimeException. Any thread.
    QStringList ExportableValues(const QString& key, const QString& fallback = {}) const;
    QStringList ExportableValues(const ResolvedKey& key, const QString& fallback = {}) const;
    // The one export cell of a key of a reading without assigned values (ExportableValues gives
    // exactly this cell then); `fallback` as there.
    QString ExportableValue(const ResolvedKey& key, const QString& fallback = {}) const;

    // "Meter Date" <-> "Meter Date (Localized)", likewise "Local Date" and "Computer Date"
    // (letter case ignored); any other key unchanged.
    static QString LocalizeKey(const QString& key);
    static QString GeneralizeKey(const QString& key);

    // "Off", "Monthly", "Weekly", "Daily", "Hourly" for 0..4, else "Unknown".
    QString AutoResetMaxDemandToString() const;
    // "15 Minutes" (1), "30 Minutes" (2), "60 Minutes" (4), else "Unknown".
    QString MaxDemandPeriodToString() const;
    // The number pattern of the reading's kilowatt-hour values ("-0", "-0.0", "-0.00", or
    // "-9999999999" for a v.4/v.5 reading with decimal places outside 0..2).
    QString ReturnKilowattFormatting() const;
    // The factor from a raw register count to kilowatt-hours (1, 0.1, 0.01, or 0).
    double ReturnKillowattDecimalPlaceShiftConstant() const;
    // The v.4/v.5 factor of a kWh scale digit (`DecimalPlaces`): 1, 0.1 or 0.01 for 0, 1 or 2,
    // 0 for any other value.
    static double KilowattFactorOfDecimalPlaces(qint64 decimalPlaces);
    // The column title of "Settable Pulse Output Ratio" for the reading's CT ratio.
    QString ReturnPulsesPerkWhString() const;
    // `value` grouped, without decimals when whole, else with one or two, in the user's
    // number format (1234 -> "1,234", 0.126 -> "0.13").
    static QString FormatNumber(double value);

    // ---- key catalogue ----------------------------------------------------------------------
    // Display keys in catalogue order and their value type codes (ValueType in ReadingKeys.h),
    // aligned position by position. Every call returns the caller's own list (implicitly shared:
    // free to copy, and changing it never changes what the next call returns). Built once, on
    // first use; any thread.
    static QStringList AllKeysTravex();      // 85 keys: serial and TCP meters of every generation
    static QStringList AllKeysZTower();      // 51 keys: the zTower device
    static QStringList AllKeysNimboMeter();  // 83 keys: the Travex list less "Meter Date", "Meter Day of Week"
    static QStringList AllKeysBoth();        // 136 keys: Travex then zTower (seven keys twice)
    static QStringList AllKeysUnique();      // 129 keys: Travex then the zTower keys it lacks
    static QList<qint64> AllTypesTravex();
    static QList<qint64> AllTypesZTower();
    static QList<qint64> AllTypesNimboMeter();
    static QList<qint64> AllTypesBoth();
    // The list of the meter's kind: zTower (Meter::IsZTower), cloud (a NimboMeter), else Travex.
    static QStringList AllKeys(const meters::Meter& meter);
    static QList<qint64> AllTypes(const meters::Meter& meter);
    // The list of the reading's kind: zTower by its model; cloud when its loaded meter is a
    // NimboMeter; else Travex (also when the meter is not loaded).
    static QStringList AllKeys(const MeterData& reading);
    static QList<qint64> AllTypes(const MeterData& reading);
    QStringList AllKeys() const { return AllKeys(*this); }
    QList<qint64> AllTypes() const { return AllTypes(*this); }

    // Chart class of a key: which lines can share a chart.
    enum class Classifications : qint64 { Other = 0, Power = 1, Voltage = 2, Current = 3, PowerFactor = 4 };
    static Classifications Classification(const QString& key);

    // Selectable values of an enumerated key, label -> stored number, in the order shown to the
    // user ("Max Demand Period", the pulse input states, current directions, outputs and
    // "Meter Day of Week"); no value for any other key. A new list on every call.
    using AcceptableValueList = QList<QPair<QString, qint64>>;
    static std::optional<AcceptableValueList> AcceptableValues(const QString& key);

    // Keys of the meter with `number` whose values are computed rather than stored: the six pulse
    // value and converted keys unless the meter is a v.3, then "Total Net Watts" for v.4 and v.5
    // (and for a number that no loaded meter has). The meter is looked up at every call (a meter
    // deleted, renumbered or of another model since is never answered for); the lists themselves
    // are made once per kind of meter. Any thread; the result is the caller's own list.
    static QStringList ComputedKeys(qint64 number);

    // The value type code of a key (its first place in AllKeysBoth), ValueType::Unknown for a
    // text that is no key of any list. Letter case ignored. Any thread.
    static qint64 TypeForKey(const QString& key);
    // Summary functions offered for a value type, in the order whose bit positions reports store.
    // The zTower counters (ValueType::Integer64) get the whole-number functions. A new list.
    static QStringList SummaryMenuChoices(qint64 typeCode);
    // Groupings offered for a value type. A new list.
    static QStringList SummaryBreakTypes(qint64 typeCode);
    // The keys that serve as the time of a reading ("Computer Date") and their types; shared,
    // never changed.
    static const QStringList& TimeKeys();
    static const QList<qint64>& TimeTypes();

    // True when a listing puts a separating line before `key`; `title` receives its title
    // (empty for a blank line alone). Leaves `title` alone and returns false for other keys.
    static bool TitleLineBeforeKey(const QString& key, QString& title);

    // Display key to column of table "MeterData" (66 entries). The same object on every call;
    // built once, never changed afterwards, safe to read from any thread.
    static const QHash<QString, QString>& DatabaseColumns();

    // ---- titles, CSV, listings --------------------------------------------------------------
    // The title of a key for this reading: pulse keys carry the names of the meter's pulse inputs,
    // "Settable Pulse Output Ratio" says per how many kWh it counts, the localized date keys carry
    // the meter's UTC offset, "Computer Date" reads "Reading Date", zTower keys the pin names.
    // Without a loaded meter a key is titled by itself (a localized key by its plain form).
    // Never throws. Any thread.
    QString TranslateExportableKey(const QString& key) const;

    // One CSV line (no line end) for the keys of `columns` in catalogue order; "Meter Number" is
    // always among them and is added to `columns` when missing (letter case ignored). Every cell
    // quoted, quotes doubled (RFC 4180). `generalize` true: plain keys as titles and plain date
    // cells; false: titles of TranslateExportableKey and the localized date keys.
    QString CreateCSVHeader(QSet<QString>& columns, bool generalize) const;
    QString CreateCSVRow(QSet<QString>& columns, bool generalize) const;

    // One row of the reading's two-column listing: a value row (title, value), or a heading row
    // (`IsHeading`: an empty row that sets a group apart, or a group title with an empty value).
    struct DisplayRow {
        QString Title;
        QString Value;
        bool IsHeading = false;
        bool operator==(const DisplayRow&) const = default;
    };
    // Every value of the reading in catalogue order, as the data page's values list shows it: no
    // "Meter Number", no key whose text is empty, headings before the zTower groups. Any thread.
    std::vector<DisplayRow> DisplayRows() const;
    // Writes DisplayRows into a list with the headings "Data" and "Value", reusing its rows; the
    // first cell's tag is true on heading rows. Main thread (the list's thread).
    void ToListbox(ReadingListBox& listbox) const;
    // The same pairs as text, one line each, titles right-aligned so that the values line up.
    QString ToString() const;

private:
    QVariant LookUp(const QString& key, const ReadingKeys::KeyInfo* info) const;
    // The same with none where no rule of a meter reading answers the key (where LookUp throws
    // KeyNotFoundException for it): for callers that only skip such keys, without the cost of an
    // exception for each.
    std::optional<QVariant> LookUpIfAnswered(const QString& key, const ReadingKeys::KeyInfo* info) const;
    QVariant ZTowerValue(const QString& key, const ReadingKeys::KeyInfo& info) const;
    // None when no rule answers the key.
    std::optional<QVariant> MeterChainValue(const QString& key, const ReadingKeys::KeyInfo* info) const;
    std::optional<QVariant> InstantaneousValue(const ReadingKeys::KeyInfo& info) const;
    // The number keys of InstantaneousValue and StoredValue, and the pulse counts and ratios.
    std::optional<NumericValue> InstantaneousNumber(const ReadingKeys::KeyInfo& info) const;
    std::optional<NumericValue> StoredNumber(const ReadingKeys::KeyInfo& info) const;
    std::optional<NumericValue> PulseNumber(const ReadingKeys::KeyInfo& info) const;
    std::optional<QVariant> PulseAmountValue(const ReadingKeys::KeyInfo& info, const meters::Meter& meter) const;
    std::optional<QVariant> StoredValue(const QString& key, const ReadingKeys::KeyInfo& info) const;
    QVariant LocalizedDate(const QString& key) const;
    QString ExportCell(const QString& key, const ReadingKeys::KeyInfo* info, const QVariant& value) const;
    // The value assigned to `key`, or null.
    const QVariant* AssignedValue(const QString& key) const;
    // The pairs of DisplayRows and ToString: (key, human-readable value) in catalogue order.
    std::vector<std::pair<QString, QString>> DisplayPairs() const;

    qint64 mId = 0;
    qint64 mMeterId = 0;
    // Values assigned by key (case-folded key -> value); absent until the first assignment.
    std::optional<QHash<QString, QVariant>> setValues;
};

}  // namespace lumo::readings
