#pragma once

#include "support/LocalHttpServer.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lumo::cloud::test {

// A local HTTPS server that plays the Nimbo gateway and WattVision: each path answers with a
// scripted status and body (after an optional delay); every request is recorded as it arrived.
class FakeGateway {
public:
    struct Reply {
        Reply(int status = 200, std::string body = {}, int delayMs = 0, std::string location = {})
            : Status(status), Body(std::move(body)), DelayMs(delayMs), Location(std::move(location))
        {
        }
        int Status;
        std::string Body;
        int DelayMs;
        std::string Location;  // a redirect's target
    };
    struct Request {
        std::string Method;
        std::string Target;  // path and query as sent (still encoded)
        std::string Path;    // decoded path
        std::multimap<std::string, std::string> Params;  // decoded query
        std::string ContentType;
        std::string Body;
        std::string Host;
    };

    FakeGateway()
    {
        auto handler = [this](const httplib::Request& request, httplib::Response& response) {
            Reply reply;
            {
                std::lock_guard lock(mMutex);
                mRequests.push_back({request.method, request.target, request.path,
                                     request.params,
                                     request.get_header_value("Content-Type"), request.body,
                                     request.get_header_value("Host")});
                auto found = mReplies.find(request.path);
                if (found == mReplies.end()) {
                    reply = Reply(404, R"({"error":"no such path"})");
                } else {
                    // A path with several replies hands them out in turn; the last one stays.
                    reply = found->second.front();
                    if (found->second.size() > 1)
                        found->second.erase(found->second.begin());
                }
            }
            if (reply.DelayMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(reply.DelayMs));
            ++mAnswered;
            response.status = reply.Status;
            if (!reply.Location.empty())
                response.set_header("Location", reply.Location);
            response.set_content(reply.Body, "application/json");
        };
        mServer.Server().Get(".*", handler);
        mServer.Server().Post(".*", handler);
        mServer.Start();
    }

    // Replaces the replies of `path` (handed out in turn, the last one repeated).
    void Answer(const std::string& path, std::vector<Reply> replies)
    {
        std::lock_guard lock(mMutex);
        mReplies[path] = std::move(replies);
    }
    void Answer(const std::string& path, int status, const std::string& body, int delayMs = 0)
    {
        Answer(path, std::vector<Reply>{Reply(status, body, delayMs)});
    }

    std::vector<Request> Requests()
    {
        std::lock_guard lock(mMutex);
        return mRequests;
    }
    // The replies handed to the server to send so far (a delayed one once its delay is over).
    int Answered() const { return mAnswered; }
    void ClearRequests()
    {
        std::lock_guard lock(mMutex);
        mRequests.clear();
    }

    QString Host() const { return QStringLiteral("127.0.0.1:%1").arg(mServer.Port()); }
    QString CaFile() const { return mServer.CaFile(); }

private:
    std::mutex mMutex;
    std::map<std::string, std::vector<Reply>> mReplies;
    std::vector<Request> mRequests;
    std::atomic<int> mAnswered{0};
    // Last, so that it goes first: its handlers' threads end before what they use goes.
    lumo::test::LocalHttpServer mServer{true};
};

}  // namespace lumo::cloud::test
