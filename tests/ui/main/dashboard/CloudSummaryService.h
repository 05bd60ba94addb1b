#pragma once

// A local HTTPS server that plays the cloud summary service for the comparison chart's tests,
// and the summary rows it answers with.
#include "support/LocalHttpServer.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <deque>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lumo::test {

// Each GET of /summary takes the reply scripted for its start_date if there is one, else the next
// scripted reply (the last one repeats); every request target is recorded as it arrived.
class SummaryService {
public:
    struct Reply {
        int Status = 200;
        std::string Body = "[]";
        int DelayMs = 0;
    };

    SummaryService() : mServer(true)
    {
        mServer.Server().Get(
            "/summary", [this](const httplib::Request& request, httplib::Response& response) {
                Reply reply;
                {
                    std::lock_guard lock(mMutex);
                    mTargets.push_back(request.target);
                    mKeys.push_back(request.get_param_value("key"));
                    const auto dated = mByStartDate.find(request.get_param_value("start_date"));
                    if (dated != mByStartDate.end()) {
                        reply = dated->second;
                    } else if (!mReplies.empty()) {
                        reply = mReplies.front();
                        if (mReplies.size() > 1)
                            mReplies.pop_front();
                    }
                }
                if (reply.DelayMs > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(reply.DelayMs));
                ++mAnswered;
                response.status = reply.Status;
                response.set_content(reply.Body, "application/json");
            });
        mServer.Start();
    }

    void Script(std::deque<Reply> replies)
    {
        std::lock_guard lock(mMutex);
        mReplies = std::move(replies);
    }
    // Replies by the request's start_date ("202402010000"), whatever order the requests come in.
    void ScriptByStartDate(std::map<std::string, Reply> replies)
    {
        std::lock_guard lock(mMutex);
        mByStartDate = std::move(replies);
    }
    std::vector<std::string> Targets() const
    {
        std::lock_guard lock(mMutex);
        return mTargets;
    }
    std::vector<std::string> Keys() const
    {
        std::lock_guard lock(mMutex);
        return mKeys;
    }
    // The replies handed to the server to send so far (a delayed one once its delay is over).
    int Answered() const { return mAnswered; }
    QString Host() const { return QStringLiteral("127.0.0.1:%1").arg(mServer.Port()); }
    QString CaFile() const { return mServer.CaFile(); }

private:
    mutable std::mutex mMutex;
    std::deque<Reply> mReplies;
    std::map<std::string, Reply> mByStartDate;
    std::vector<std::string> mTargets;
    std::vector<std::string> mKeys;
    std::atomic<int> mAnswered{0};
    // Last, so that it goes first: its handlers' threads end before what they use goes.
    LocalHttpServer mServer;
};

// One summary row as the service writes it.
inline std::string Row(const char* start, double kwh, double rev, double pulse2 = 0, double ratio2 = 0)
{
    return QStringLiteral(
               R"({"Start_Date":"%1","kWh_Tot_Diff":%2,"Rev_kWh_Tot_Diff":%3,"Pulse_Cnt_1_Diff":0,)"
               R"("Pulse_Cnt_2_Diff":%4,"Pulse_Cnt_3_Diff":0,"Pulse_Ratio_1_Average":1,)"
               R"("Pulse_Ratio_2_Average":%5,"Pulse_Ratio_3_Average":1})")
        .arg(QString::fromLatin1(start))
        .arg(kwh)
        .arg(rev)
        .arg(pulse2)
        .arg(ratio2)
        .toStdString();
}

inline std::string Rows(std::initializer_list<std::string> rows)
{
    std::string text = "[";
    for (const std::string& row : rows)
        text += (text.size() > 1 ? "," : "") + row;
    return text + "]";
}

} // namespace lumo::test
