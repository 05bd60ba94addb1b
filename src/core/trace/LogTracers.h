#pragma once

#include "core/trace/Logog.h"

#include <memory>

// The 21 shared trace channels, one per area. InitTracers creates them (the application calls it
// first thing in its Open event). Until then each accessor gives a tracer that the first use
// creates, so code traced before start-up (tests, tools) does not fail.
namespace lumo::core::LogTracers {

void InitTracers();

Logog::GroupTracer& AppGrpTrc();
Logog::GroupTracer& AppStartupGrpTrc();
Logog::GroupTracer& LogMsgItemGrpTrc();
Logog::GroupTracer& DBOpsGrpTrc();
Logog::GroupTracer& CommsSerialGrpTrc();
Logog::GroupTracer& CommsDataAvailGrpTrc();
Logog::GroupTracer& CommsNimboReadGrpTrc();
Logog::GroupTracer& WinMainGrpTrc();
Logog::GroupTracer& PopupMenuBaseGrpTrc();
Logog::GroupTracer& DataTrgMgrGrpTrc();
Logog::GroupTracer& EvtMgrTrgGrpTrc();
Logog::GroupTracer& MeterTouCfgGrpTrc();
Logog::GroupTracer& MtrCfgGrpTrc();
Logog::GroupTracer& NimboMtrCfgGrpTrc();
Logog::GroupTracer& SerialMtrCfgGrpTrc();
Logog::GroupTracer& DashBrdMtrRdsGrpTrc();
Logog::GroupTracer& DashBrdCompChartOrgGrpTrc();
Logog::GroupTracer& MeterDataGrpTrc();
Logog::GroupTracer& DateGrpTrc();
Logog::GroupTracer& XmlLoadSaveGrpTrc();
Logog::GroupTracer& AppCrashRptGrpTrc();

}  // namespace lumo::core::LogTracers
