/*
 * Gets an object's dynamic class name by demangling its type_info name.
 */
#include "storage/PersistentObjectInterface.h"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

namespace lumo::storage {

QString ClassName(const PersistentObjectInterface& object)
{
    const char* mangled = typeid(object).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    QString name = QString::fromLatin1(status == 0 && demangled ? demangled : mangled);
    // __cxa_demangle allocates with malloc; freeing null is harmless.
    std::free(demangled);
    const qsizetype colons = name.lastIndexOf(QLatin1String("::"));
    // "lumo::storage::DatabaseVersion" has its last "::" at 13, so mid(15) gives
    // "DatabaseVersion".
    return colons < 0 ? name : name.mid(colons + 2);
}

}  // namespace lumo::storage
