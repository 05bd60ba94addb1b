// Forced into every translation unit of the fuzz build only. clang 14 cannot build the standard
// library's std::source_location (it lacks __builtin_source_location); the fuzz build then gets a
// stand-in that records no place. Normal builds never see this file.
#pragma once

#include <version>

#if defined(__clang__) && !__has_builtin(__builtin_source_location)
#include <source_location>
namespace std {
struct source_location {
    static constexpr source_location current() noexcept { return {}; }
    constexpr unsigned int line() const noexcept { return 0; }
    constexpr unsigned int column() const noexcept { return 0; }
    constexpr const char* file_name() const noexcept { return ""; }
    constexpr const char* function_name() const noexcept { return ""; }
};
}  // namespace std
#endif
