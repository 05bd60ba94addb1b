/*
 * Ties a table of group and category names to an array of tracers by position: an accessor returns
 * the tracer at its fixed index, and that index picks the names too. The array is built on the
 * first access, whoever makes it. InitTracers later writes the names and the Info level back into
 * the same objects. A new channel needs a table row, a larger size in each array type and an
 * accessor whose index matches the row.
 */
#include "core/trace/LogTracers.h"

#include <array>

namespace lumo::core::LogTracers {

namespace {
struct Channel {
    const char* group;
    const char* category;
};

// In the order InitTracers creates them.
constexpr std::array<Channel, 21> kChannels{{
    {"App", "Root"}, {"App", "Startup"}, {"LogMsgItem", "Thrd"}, {"DB", "Ops"}, {"Comm", "Serial"},
    {"Comm", "DataAvail"}, {"Comm", "NimboRd"}, {"UI", "WinMain"}, {"UI", "PopupMenuBase"},
    {"UI", "DataTrigMgr"}, {"UI", "EvtMgrTrigMgr"}, {"UI", "MtrTouCfg"}, {"UI", "MtrCfg"},
    {"UI", "NimboMtrCfg"}, {"UI", "SerialMtrCfg"}, {"UI", "MtrReads"}, {"DashBrd", "CompChartOrg"},
    {"Data", "MtrData"}, {"Data", "Date"}, {"XML", "LoadSave"}, {"App", "CrashRpt"},
}};

// The tracers live for the whole run; InitTracers resets them in place, so references stay valid.
class Tracer final : public Logog::GroupTracer {
public:
    using GroupTracer::GroupTracer;
    // Writes the protected base fields directly, as the base has a setter for the level only. A
    // level set earlier through SetTraceLevel goes back to Info.
    void Reset(const Channel& channel)
    {
        mGroupName = QString::fromLatin1(channel.group);
        mCategoryName = QString::fromLatin1(channel.category);
        mTraceLevel = Logog::Info;
    }
};

Tracer& At(size_t index)
{
    // The lambda runs once; other threads arriving during that first call wait for it to finish.
    // The tracers are never deleted, so code that traces while static objects are destroyed still
    // finds them.
    static std::array<Tracer*, 21> tracers = [] {
        std::array<Tracer*, 21> made{};
        for (size_t i = 0; i < made.size(); ++i)
            made[i] = new Tracer(QString::fromLatin1(kChannels[i].group), QString::fromLatin1(kChannels[i].category),
                                 Logog::Info);
        return made;
    }();
    return *tracers[index];
}
}  // namespace

void InitTracers()
{
    for (size_t i = 0; i < kChannels.size(); ++i)
        At(i).Reset(kChannels[i]);
}

// The number is the row in kChannels: DBOpsGrpTrc takes 3, the row {"DB", "Ops"}. A row inserted
// in the middle would shift each later accessor to a wrong channel.
Logog::GroupTracer& AppGrpTrc() { return At(0); }
Logog::GroupTracer& AppStartupGrpTrc() { return At(1); }
Logog::GroupTracer& LogMsgItemGrpTrc() { return At(2); }
Logog::GroupTracer& DBOpsGrpTrc() { return At(3); }
Logog::GroupTracer& CommsSerialGrpTrc() { return At(4); }
Logog::GroupTracer& CommsDataAvailGrpTrc() { return At(5); }
Logog::GroupTracer& CommsNimboReadGrpTrc() { return At(6); }
Logog::GroupTracer& WinMainGrpTrc() { return At(7); }
Logog::GroupTracer& PopupMenuBaseGrpTrc() { return At(8); }
Logog::GroupTracer& DataTrgMgrGrpTrc() { return At(9); }
Logog::GroupTracer& EvtMgrTrgGrpTrc() { return At(10); }
Logog::GroupTracer& MeterTouCfgGrpTrc() { return At(11); }
Logog::GroupTracer& MtrCfgGrpTrc() { return At(12); }
Logog::GroupTracer& NimboMtrCfgGrpTrc() { return At(13); }
Logog::GroupTracer& SerialMtrCfgGrpTrc() { return At(14); }
Logog::GroupTracer& DashBrdMtrRdsGrpTrc() { return At(15); }
Logog::GroupTracer& DashBrdCompChartOrgGrpTrc() { return At(16); }
Logog::GroupTracer& MeterDataGrpTrc() { return At(17); }
Logog::GroupTracer& DateGrpTrc() { return At(18); }
Logog::GroupTracer& XmlLoadSaveGrpTrc() { return At(19); }
Logog::GroupTracer& AppCrashRptGrpTrc() { return At(20); }

}  // namespace lumo::core::LogTracers
