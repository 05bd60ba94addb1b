/*
 * Keeps a display name, an optional scale with units and a raw flag for each pin, and converts the
 * set to and from one line of text. Construction first fills in the defaults and then lays the
 * stored entries over them, so the text needs to hold only entries that differ. In that text "||"
 * separates entries and "$$" separates the fields of an entry; reading splits at the first, then
 * at the second, and removes escapes last. Lookups by key fall back to the key or value they were
 * given when no entry exists.
 */
#include "ztower/NameAndScaleSubstitution.h"

#include "core/util/StringUtils.h"

#include <QLocale>
#include <QStringList>

namespace lumo::ztower {

namespace {

const QChar kEscape = QLatin1Char('\\');

// Puts a backslash before each special character, so no bare separator is left: "a$$b" becomes
// "a\$\$b".
QString Escaped(const QString& text)
{
    QString out;
    for (QChar c : text) {
        if (c == kEscape || c == QLatin1Char('$') || c == QLatin1Char('|'))
            out += kEscape;
        out += c;
    }
    return out;
}

QString Unescaped(const QString& text);

// A text as the stored form carries it: as it is, unless that would not read back (it holds
// "$$" or "||", ends in "$" or "\\", or holds a "\\" before "\\", "$" or "|"), when it is escaped.
// So every text that the plain form can carry is stored exactly as the plain form has it.
QString Field(const QString& text)
{
    // A trailing "$" would merge with the separator after it, and a trailing backslash would
    // escape that separator. The last test catches a backslash inside the text that reading would
    // take for an escape.
    const bool plainReadsBack = !text.contains(QStringLiteral("$$")) && !text.contains(QStringLiteral("||")) &&
                                !text.endsWith(QLatin1Char('$')) && !text.endsWith(kEscape) &&
                                Unescaped(text) == text;
    return plainReadsBack ? text : Escaped(text);
}

QString Unescaped(const QString& text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A backslash counts as an escape only before a backslash, "$" or "|"; elsewhere it is
        // ordinary text, so "a\b" stays as it is.
        if (c == kEscape && i + 1 < text.size()) {
            const QChar next = text[i + 1];
            if (next == kEscape || next == QLatin1Char('$') || next == QLatin1Char('|')) {
                out += next;
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

// Splits at every unescaped two-character separator, keeping empty pieces and the escapes.
QStringList SplitUnescaped(const QString& text, QChar separator)
{
    QStringList pieces;
    QString piece;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == kEscape && i + 1 < text.size()) {
            // Copies the backslash together with the character after it, so an escaped separator
            // character cannot start a split. The escapes must survive, since an entry cut out at
            // "||" is split again at "$$" and only then unescaped.
            piece += c;
            piece += text[++i];
        } else if (c == separator && i + 1 < text.size() && text[i + 1] == separator) {
            pieces << piece;
            piece.clear();
            // Steps over the second separator character. "a$$$b" therefore splits into "a" and
            // "$b".
            ++i;
        } else {
            piece += c;
        }
    }
    // The last piece is added even when empty, so the result has at least one element.
    pieces << piece;
    return pieces;
}

QString Number(double value)
{
    return core::StringUtils::DoubleToString(value, -5, false);
}

// A number as the stored form holds it: written with the user's decimal point (a comma under many
// locales), so a point, a comma or this user's decimal point all read as one; 0 for no number.
double ReadNumber(const QString& text)
{
    QString number = text.trimmed();
    const QString point = QLocale().decimalPoint();
    if (point != QLatin1String("."))
        number.replace(point, QStringLiteral("."));
    if (!number.contains(QLatin1Char('.')) && number.count(QLatin1Char(',')) == 1)
        number.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = number.toDouble(&ok);
    return ok ? value : 0.0;
}

}  // namespace

Substitution::Substitution(const QString& keyName_, const QString& translatedName_, bool scaled_, double multiplier_,
                           double offset_, const QString& units_, bool showRaw_)
    : keyName(keyName_), scaled(scaled_), showRaw(showRaw_), translatedName(translatedName_)
{
    // Without scaling, the multiplier, offset and units passed in are ignored.
    if (scaled) {
        multiplier = multiplier_;
        offset = offset_;
        units = units_;
    }
}

// Decides what serialised() of the whole set leaves out, so it has to agree with the defaults
// built in the NameAndScaleSubstitution constructor: "Vdd" for analog inputs, empty units for
// lifetime counts.
bool Substitution::isDefault() const
{
    if (translatedName != keyName || showRaw)
        return false;
    return !scaled || (multiplier == 1 && offset == 0 && (units == QLatin1String("Vdd") || units.isEmpty()));
}

QString Substitution::serialised() const
{
    // Writes three fields without scaling and six with it, and the reader tells the two forms
    // apart by that count. Digital Input 1 shown as Door gives "Digital Input 1$$Door$$0".
    QStringList fields{Field(keyName), Field(translatedName)};
    if (scaled)
        fields << Number(multiplier) << Number(offset) << Field(units);
    fields << (showRaw ? QStringLiteral("1") : QStringLiteral("0"));
    return fields.join(QStringLiteral("$$"));
}

void Substitution::setSerialised(const QString& text)
{
    const QStringList fields = SplitUnescaped(text, QLatin1Char('$'));
    const qsizetype n = fields.size();
    // Fewer than two fields hold no usable entry, and the object stays as it was.
    if (n < 2)
        return;
    keyName = Unescaped(fields[0]);
    translatedName = Unescaped(fields[1]);
    if (n == 2)
        return;
    qsizetype rawField = 2;
    // Three fields are key, name and raw flag; four or more mean a scaled entry.
    if (n == 3) {
        scaled = false;
    } else {
        scaled = true;
        multiplier = ReadNumber(fields[2]);
        // ReadNumber gives 0 for text that is no number; a multiplier of 1 then leaves the size of
        // the value alone.
        if (multiplier == 0)
            multiplier = 1;
        offset = ReadNumber(fields[3]);
        if (n >= 5)
            units = Unescaped(fields[4]);
        rawField = 5;
    }
    // A scaled entry cut short before its sixth field leaves showRaw unchanged.
    if (rawField < n)
        showRaw = fields[rawField] == QLatin1String("1");
}

NameAndScaleSubstitution::NameAndScaleSubstitution(const QString& text)
{
    auto add = [this](const QString& key, bool scaled, const QString& units) {
        names[key] = std::make_shared<Substitution>(key, key, scaled, 1, 0, units, false);
    };
    for (int i = 1; i <= 8; ++i)
        add(QStringLiteral("Analog Input %1").arg(i), true, QStringLiteral("Vdd"));
    for (int i = 1; i <= 4; ++i) {
        add(QStringLiteral("Digital Input %1").arg(i), false, {});
        add(QStringLiteral("Digital Output %1").arg(i), false, {});
        add(QStringLiteral("Din[%1] Lifetime count").arg(i), true, {});
    }
    // Pairs the end of a reading's key with the words shown for it. These keys get no entry of
    // their own but borrow the name of their digital input, so renaming the input renames them
    // too.
    const std::pair<const char*, const char*> compound[] = {
        {"at current level", "at current level"},   {"Previous High", "previous pulse High"},
        {"Previous Low", "previous pulse Low"},     {"Resettable count", "resettable count"},
        {"Total High", "total pulse High"},         {"Total Low", "total pulse Low"}};
    for (int i = 1; i <= 4; ++i)
        for (const auto& [key, suffix] : compound)
            suffixes[QStringLiteral("Din[%1] %2").arg(i).arg(QLatin1String(key))] = {
                QStringLiteral("Digital Input %1").arg(i), QLatin1String(suffix)};
    // Runs after the defaults are in place, because stored entries replace those with the same
    // key.
    if (!text.isEmpty())
        setSerialised(text);
}

// Copies each entry, not just its pointer, so that editing the copy leaves the original untouched.
// The delegated constructor supplies the suffixes.
NameAndScaleSubstitution::NameAndScaleSubstitution(const NameAndScaleSubstitution& other)
    : NameAndScaleSubstitution(QString())
{
    for (const auto& [key, entry] : other.names)
        names[key] = std::make_shared<Substitution>(*entry);
}

std::shared_ptr<Substitution> NameAndScaleSubstitution::Entry(const QString& key) const
{
    const auto found = names.find(key);
    return found == names.end() ? nullptr : found->second;
}

QString NameAndScaleSubstitution::TitleForKey(const QString& key) const
{
    if (const auto entry = Entry(key))
        return entry->translatedName;
    const auto compound = suffixes.find(key);
    // With Digital Input 2 named Door, "Din[2] Total High" becomes "Door total pulse High". The
    // recursion ends after one step, since the constructor gives every digital input an entry.
    if (compound != suffixes.end())
        return TitleForKey(compound->second.first) + QLatin1Char(' ') + compound->second.second;
    return key;
}

// Searches the entries one by one; if two share a title, the first one met wins.
QString NameAndScaleSubstitution::KeyForTitle(const QString& title) const
{
    for (const auto& [key, entry] : names)
        if (entry->translatedName == title)
            return key;
    return title;
}

double NameAndScaleSubstitution::ScaleForKey(const QString& key, double value, quint32 raw) const
{
    const auto entry = Entry(key);
    if (!entry)
        return value;
    // The raw flag takes precedence over scaling, and UnitsForKey answers "Raw" to match.
    if (entry->showRaw)
        return raw;
    return entry->scaled ? entry->scale(value) : value;
}

// Reverses the scale alone and ignores showRaw, so the value passed in must be a scaled one.
double NameAndScaleSubstitution::UnScaleForKey(const QString& key, double value) const
{
    const auto entry = Entry(key);
    return entry && entry->scaled ? entry->unscale(value) : value;
}

bool NameAndScaleSubstitution::IsScaledForKey(const QString& key) const
{
    const auto entry = Entry(key);
    return entry && entry->scaled;
}

bool NameAndScaleSubstitution::ShowRawForKey(const QString& key) const
{
    const auto entry = Entry(key);
    return entry && entry->showRaw;
}

QString NameAndScaleSubstitution::UnitsForKey(const QString& key) const
{
    const auto entry = Entry(key);
    if (!entry)
        return {};
    return entry->showRaw ? QStringLiteral("Raw") : entry->units;
}

QString NameAndScaleSubstitution::FormattedForKey(const QString& key, double value, quint32 raw, int decimals,
                                                  core::NumberPattern::SeparatorMode mode) const
{
    const double v = ScaleForKey(key, value, raw);
    // -999 is a marker that is replaced by -3 before formatting. Raw counts ignore the requested
    // decimals and use 0.
    if (decimals == -999)
        decimals = -3;
    if (ShowRawForKey(key))
        return core::StringUtils::DoubleToString(v, 0, false, mode);
    return core::StringUtils::DoubleToString(v, decimals, false, mode);
}

// Hands out the live entries, not copies: changing one changes this set.
QList<std::shared_ptr<Substitution>> NameAndScaleSubstitution::substitutions() const
{
    QList<std::shared_ptr<Substitution>> out;
    for (const auto& [key, entry] : names)
        out << entry;
    return out;
}

// Merges instead of replacing: keys not listed keep their entries, null pointers are skipped, and
// the last of several entries with one key wins. Entries are copied, so the caller's objects stay
// independent.
void NameAndScaleSubstitution::setSubstitutions(const QList<std::shared_ptr<Substitution>>& entries)
{
    for (const auto& entry : entries)
        if (entry)
            names[entry->keyName] = std::make_shared<Substitution>(*entry);
}

QString NameAndScaleSubstitution::serialised() const
{
    QStringList pieces;
    // A set with nothing but defaults gives an empty text, which the constructor reads back as
    // defaults.
    for (const auto& [key, entry] : names)
        if (!entry->isDefault())
            pieces << entry->serialised();
    return pieces.join(QStringLiteral("||"));
}

// Lays the entries over those already present. A key absent from the text is not reset to its
// default, so a clean load needs a newly built set.
void NameAndScaleSubstitution::setSerialised(const QString& text)
{
    for (const QString& piece : SplitUnescaped(text, QLatin1Char('|'))) {
        if (piece.trimmed().isEmpty())
            continue;
        auto entry = std::make_shared<Substitution>(piece);
        // The key comes from the text itself, so one outside the built-in pins is added as a new
        // entry.
        names[entry->keyName] = entry;
    }
}

}  // namespace lumo::ztower
