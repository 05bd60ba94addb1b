#pragma once

#include <QString>
#include <QStringList>

#include <array>

namespace lumo::ui::controls::CalendarLanguageTables {

// The calendar's own names in ten languages, never the system's: 0 English, 1 French, 2 Swedish,
// 3 Italian, 4 Spanish, 5 Dutch, 6 German, 7 Afrikaans, 8 Polish, 9 Portuguese.
constexpr int kLanguageCount = 10;
bool IsLanguage(qint64 code);
// Full weekday names, Sunday first (index 0 Sunday .. 6 Saturday).
std::array<QString, 7> WeekdayNames(qint64 code);
// Short weekday headings, Sunday first.
std::array<QString, 7> ShortWeekdayNames(qint64 code);
// Month names, January first.
std::array<QString, 12> MonthNames(qint64 code);

}  // namespace lumo::ui::controls::CalendarLanguageTables
