/*
 * Puts typed values, registered defaults and grouped saves on top of a PreferencesEngine. A write
 * is checked by the engine, brought into its stored form by PrepareForStorage, handed to the
 * engine and then saved; a read takes the stored value first and the registered default second.
 * Points, sizes, rectangles and dates are kept as texts, which their readers take apart again. The
 * mutex guards only the pointer to the defaults and the counting of save holds, and is not held
 * while the engine is called.
 */
#include "preferences/Preferences.h"

#include "core/util/RuntimeException.h"
#include "preferences/NumberText.h"
#include "preferences/PreferencesEngine.h"
#include "preferences/WallClock.h"

#include <QTimeZone>

#include <cmath>

namespace lumo::preferences {

namespace {

const QString kSqlDateTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// Signed and unsigned integers go separate ways so that a quint64 above the qint64 range keeps its
// value. A colour becomes text with its alpha first, opaque red being "#ffff0000". An invalid
// value becomes null.
nlohmann::ordered_json ToJson(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
        return value.toLongLong();
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return value.toULongLong();
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    case QMetaType::QColor:
        return value.value<QColor>().name(QColor::HexArgb).toStdString();
    default:
        break;
    }
    if (!value.isValid())
        return nullptr;
    return value.toString().toStdString();
}

}  // namespace

Preferences::Preferences(std::shared_ptr<PreferencesEngine> engine)
    : mEngine(std::move(engine)), mDefaults(std::make_shared<RegisteredDefaults>())
{
    if (!mEngine)
        throw core::NilObjectException(QStringLiteral("Preferences need an engine"));
}

Preferences::~Preferences() = default;

// Gives out a snapshot. RegisterDefaults never changes a published set but puts a new one in its
// place, so a caller can walk this one without the lock.
std::shared_ptr<const Preferences::RegisteredDefaults> Preferences::Defaults() const
{
    std::lock_guard lock(mMutex);
    return mDefaults;
}

QVariant Preferences::Value(const QString& key) const
{
    if (mEngine->HasKey(key))
        return mEngine->Value(key);
    const auto defaults = Defaults();
    const auto found = defaults->values.constFind(key);
    if (found != defaults->values.constEnd())
        return *found;
    // An unknown key reads as an empty text, which is a valid QVariant: callers cannot detect a
    // missing key with isValid and need HasKey.
    return QString();
}

// False means that nothing was handed to the engine, so the earlier value stays and the callers
// skip their save.
bool Preferences::SetValueUnsaved(const QString& key, const QVariant& value)
{
    if (!mEngine->SupportsValue(value))
        return false;
    const QVariant prepared = PrepareForStorage(value);
    if (!prepared.isValid())
        return false;
    mEngine->SetValue(key, prepared);
    return true;
}

void Preferences::SetValue(const QString& key, const QVariant& value)
{
    if (SetValueUnsaved(key, value))
        Save();
}

void Preferences::SetValueAtOnce(const QString& key, const QVariant& value)
{
    // Past the holds; the engine's save hands it over on the window's thread, which never waits
    // for the disk, and waits for the disk on any other.
    if (SetValueUnsaved(key, value))
        mEngine->Save();
}

// Only a stored value counts: for a key that has just a registered default, the fallback wins over
// that default.
QVariant Preferences::ValueWithDefault(const QString& key, const QVariant& fallback) const
{
    return HasKey(key) ? Value(key) : fallback;
}

bool Preferences::HasKey(const QString& key) const
{
    return mEngine->HasKey(key);
}

bool Preferences::SupportsValue(const QVariant& value) const
{
    return mEngine->SupportsValue(value);
}

// Replaces the whole earlier set instead of adding to it; null leaves that set as it was. The new
// set is built before the lock is taken, so readers see either the old or the new one in full.
void Preferences::RegisterDefaults(const DictionaryPtr& defaults)
{
    if (!defaults)
        return;
    auto registered = std::make_shared<RegisteredDefaults>();
    for (const auto& [key, value] : defaults->Entries()) {
        const QString keyText = key.toString();
        const QVariant prepared = PrepareForStorage(value);
        if (!prepared.isValid())
            continue;
        // Keys that differ can have the same text. The key is then listed once, at its first
        // place, with the last value.
        if (!registered->values.contains(keyText))
            registered->keys.append(keyText);
        registered->values.insert(keyText, prepared);
    }
    std::lock_guard lock(mMutex);
    mDefaults = std::move(registered);
}

// Deletes the stored value instead of writing the default over it, so the key follows whatever
// default is registered later.
void Preferences::RestoreDefault(const QString& key)
{
    mEngine->DeleteValue(key);
    Save();
}

void Preferences::RestoreAllDefaults()
{
    const auto defaults = Defaults();
    // Stored keys without a registered default are not touched.
    for (const QString& key : defaults->keys)
        mEngine->DeleteValue(key);
    Save();
}

void Preferences::Save()
{
    {
        std::lock_guard lock(mMutex);
        // Under a hold the request is only noted, and the destructor of the last hold carries it
        // out.
        if (mSaveHolds > 0) {
            mSaveHeld = true;
            return;
        }
    }
    mEngine->Save();
}

Preferences::SaveHold::SaveHold(Preferences& store) : mStore(store)
{
    std::lock_guard lock(mStore.mMutex);
    ++mStore.mSaveHolds;
}

// Holds nest, and only the last to go saves, once, and only if a save was asked for meanwhile:
// three SetValue calls under two holds end in one save. The store must outlive its holds, since
// they keep a reference to it.
Preferences::SaveHold::~SaveHold()
{
    {
        std::lock_guard lock(mStore.mMutex);
        if (--mStore.mSaveHolds > 0 || !mStore.mSaveHeld)
            return;
        mStore.mSaveHeld = false;
    }
    mStore.mEngine->Save();
}

// Covers the registered keys only, in registration order, each with its current value, stored or
// default.
nlohmann::ordered_json Preferences::Export() const
{
    nlohmann::ordered_json result = nlohmann::ordered_json::object();
    const auto defaults = Defaults();
    for (const QString& key : defaults->keys)
        result[key.toStdString()] = ToJson(Value(key));
    return result;
}

QStringList Preferences::RegisteredKeys() const
{
    return Defaults()->keys;
}

QColor Preferences::ColorValue(const QString& key) const
{
    return Value(key).value<QColor>();
}

void Preferences::SetColorValue(const QString& key, const QColor& color)
{
    SetValue(key, QVariant::fromValue(color));
}

QDateTime Preferences::DateValue(const QString& key) const
{
    // The text is read as UTC from the start: read as a local time first, a UTC time that falls
    // in the local spring-forward hour would name no moment at all.
    QDate date;
    QTime time;
    if (!WallClock::Read(Value(key).toString(), date, time))
        return {};
    return QDateTime(date, time, QTimeZone::utc()).toLocalTime();
}

void Preferences::SetDateValue(const QString& key, const QDateTime& date)
{
    SetValue(key, SqlDateTimeUtc(date));
}

std::optional<FolderItem> Preferences::FolderItemValue(const QString& key) const
{
    return FolderItem::Resolve(Value(key).toString().toUtf8());
}

void Preferences::SetFolderItemValue(const QString& key, const FolderItem& item)
{
    SetValue(key, QVariant::fromValue(item));
}

// Gives exactly `count` numbers, so callers may index the result unchecked. With a count of 4,
// "10, 20.9,x" gives 10, 20, 0 and 0: fractions are cut off, and missing or unreadable pieces are
// 0.
QList<int> Preferences::CommaFields(const QString& key, int count) const
{
    // The pieces are views into this text, so it has to live as long as they do.
    const QString text = Value(key).toString();
    const QList<QStringView> pieces = QStringView(text).split(u',');
    QList<int> fields;
    for (int index = 0; index < count; ++index) {
        const QStringView piece = index < pieces.size() ? pieces[index] : QStringView();
        const double number = std::trunc(NumberText::LeadingNumber(piece));
        // A number outside the range becomes 0 rather than the nearest limit; the test comes
        // before the cast, which would be undefined for such a number.
        fields.append(std::isfinite(number) && std::abs(number) <= 2147483647.0 ? int(number) : 0);
    }
    return fields;
}

QPoint Preferences::PointValue(const QString& key) const
{
    const auto fields = CommaFields(key, 2);
    return QPoint(fields[0], fields[1]);
}

void Preferences::SetPointValue(const QString& key, const QPoint& point)
{
    SetValue(key, QVariant::fromValue(point));
}

QSize Preferences::SizeValue(const QString& key) const
{
    const auto fields = CommaFields(key, 2);
    return QSize(fields[0], fields[1]);
}

void Preferences::SetSizeValue(const QString& key, const QSize& size)
{
    SetValue(key, QVariant::fromValue(size));
}

QRect Preferences::RectValue(const QString& key) const
{
    const auto fields = CommaFields(key, 4);
    return QRect(fields[0], fields[1], fields[2], fields[3]);
}

void Preferences::SetRectValue(const QString& key, const QRect& rect)
{
    SetValue(key, QVariant::fromValue(rect));
}

// The text names no zone, so DateValue has to read it as UTC. Milliseconds are lost, and an
// invalid date gives an empty text.
QString Preferences::SqlDateTimeUtc(const QDateTime& date)
{
    return date.toUTC().toString(kSqlDateTimeFormat);
}

// Gives the form in which a value is stored. An invalid result means that it cannot be stored:
// SetValueUnsaved then refuses it and RegisterDefaults passes over it.
QVariant Preferences::PrepareForStorage(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QDateTime:
        return SqlDateTimeUtc(value.toDateTime());
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::QString:
    case QMetaType::QColor:
        return value;
    case QMetaType::QPoint: {
        const QPoint point = value.toPoint();
        return QStringLiteral("%1,%2").arg(point.x()).arg(point.y());
    }
    case QMetaType::QSize: {
        const QSize size = value.toSize();
        return QStringLiteral("%1,%2").arg(size.width()).arg(size.height());
    }
    // Width and height, not the right and bottom edges, in the order RectValue reads them: a
    // rectangle at 10,20 of 300 by 200 is "10,20,300,200".
    case QMetaType::QRect: {
        const QRect rect = value.toRect();
        return QStringLiteral("%1,%2,%3,%4")
            .arg(rect.left())
            .arg(rect.top())
            .arg(rect.width())
            .arg(rect.height());
    }
    default:
        break;
    }
    // A folder item is stored as its path. An invalid one gives no value, so it cannot overwrite a
    // path stored before.
    if (const auto item = ToFolderItem(value))
        return item->IsValid() ? QVariant(item->Path()) : QVariant();
    return {};
}

}  // namespace lumo::preferences
