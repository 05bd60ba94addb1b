#include "core/http/CurlLibrary.h"

#include "core/http/CURLConnection.h"

#include "support/ChildProcess.h"
#include "support/LocalHttpServer.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <curl/curl.h>

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <thread>

namespace lumo::core {
namespace {

bool LibcurlMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libcurl.so");
}

// The loader's stand-in for libcurl, opened by the test too for its controls of a held call.
struct StandIn {
    StandIn() : library(dlopen(LUMO_CURL_STANDIN, RTLD_NOW | RTLD_LOCAL))
    {
        if (library) {
            waitHeld = reinterpret_cast<void (*)()>(dlsym(library, "standin_wait_held"));
            release = reinterpret_cast<void (*)()>(dlsym(library, "standin_release"));
        }
    }
    ~StandIn()
    {
        if (library)
            dlclose(library);
    }
    StandIn(const StandIn&) = delete;
    StandIn& operator=(const StandIn&) = delete;
    bool Opened() const { return library && waitHeld && release; }

    void* library;
    void (*waitHeld)() = nullptr;
    void (*release)() = nullptr;
};

class CurlLibraryTest : public testing::Test {
protected:
    void SetUp() override
    {
        server.Server().Get("/hello", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("hi", "text/plain");
        });
        server.Start();
        CurlLibrary::SetUnloadAfterIdle(std::chrono::milliseconds(20));
    }
    void TearDown() override { CurlLibrary::SetUnloadAfterIdle(std::chrono::seconds(2)); }

    static bool LetGo()
    {
        return test::WaitUntil([] { return !CurlLibrary::Loaded(); }) && !LibcurlMapped();
    }

    test::LocalHttpServer server;
};

// The library is there while a transfer needs it and gone once transfers have been idle; a live
// handle keeps it however long it is idle, and the next transfer loads it again.
TEST_F(CurlLibraryTest, LoadedWhileTransfersNeedItAndLetGoWhenIdle)
{
    CURLConnection connection;
    ASSERT_TRUE(LetGo()); // made by a connection, and by transfers before this test
    EXPECT_EQ(connection.Get(server.BaseUrl() + "/hello", 5), "hi");
    EXPECT_TRUE(LibcurlMapped());
    ASSERT_TRUE(LetGo());

    CURL* handle = curl_easy_init();
    ASSERT_NE(handle, nullptr);
    // Idle far longer than the unload's 20 ms (a short wait, which a busy machine can only make pass).
    EXPECT_TRUE(test::StaysFalse([] { return !CurlLibrary::Loaded(); }, 300));
    curl_slist* list = curl_slist_append(nullptr, "X-Kept: 1");
    EXPECT_EQ(curl_easy_setopt(handle, CURLOPT_HTTPHEADER, list), CURLE_OK);
    curl_easy_cleanup(handle);
    curl_slist_free_all(list);
    ASSERT_TRUE(LetGo());

    // libcurl's texts of its codes stay when it is gone.
    EXPECT_EQ(CURLConnection::ErrorText(CURLE_OPERATION_TIMEDOUT), "Timeout was reached");
    EXPECT_FALSE(CurlLibrary::Loaded());

    EXPECT_EQ(connection.Get(server.BaseUrl() + "/hello", 5), "hi");
    EXPECT_TRUE(CurlLibrary::LoadError().isEmpty());
    ASSERT_TRUE(LetGo());
}

// A call made with no transfer alive (a header list made before its handle) keeps the library
// loaded until it returns, though the library is idle and no easy handle lives: the stand-in
// holds the call inside itself while the test tries to let the library go.
TEST(CurlLibraryCalls, ACallWithNoTransferAliveKeepsTheLibraryUntilItReturns)
{
    curl_easy_strerror(CURLE_OK); // the code texts come from the real library, as in the program
    CurlLibrary::SetUnloadAfterIdle(std::chrono::milliseconds(0));
    ASSERT_TRUE(CurlLibrary::UnloadIfIdle());
    CurlLibrary::SetLibraryFile(QStringLiteral(LUMO_CURL_STANDIN));
    const StandIn standin;
    ASSERT_TRUE(standin.Opened()) << dlerror();

    curl_slist* appended = reinterpret_cast<curl_slist*>(1);
    std::thread caller([&appended] { appended = curl_slist_append(nullptr, "hold"); });
    standin.waitHeld();
    EXPECT_FALSE(CurlLibrary::UnloadIfIdle());
    EXPECT_TRUE(CurlLibrary::Loaded());
    standin.release();
    caller.join();
    EXPECT_EQ(appended, nullptr); // the stand-in's answer: the call ran in it
    EXPECT_TRUE(CurlLibrary::UnloadIfIdle());
    EXPECT_FALSE(CurlLibrary::Loaded());

    CurlLibrary::SetLibraryFile(QStringLiteral("libcurl.so.4"));
    CurlLibrary::SetUnloadAfterIdle(std::chrono::seconds(2));
}

// A try to let the library go that meets a call with no transfer alive leaves it to that call:
// once the call has returned, the library goes without any other call or handle. In a process of
// its own, so that no try that earlier tests scheduled is still to come; the try that the load
// schedules waits an hour, and the one that meets the call is the test's own.
TEST(CurlLibraryCalls, TheLibraryGoesAfterTheLastCallThatATryToLetItGoMet)
{
    if (!test::RunsInAChild("LUMO_TEST_CURL_LAST_CALL"))
        return;
    CurlLibrary::SetUnloadAfterIdle(std::chrono::hours(1));
    CurlLibrary::SetLibraryFile(QStringLiteral(LUMO_CURL_STANDIN));
    const StandIn standin;
    ASSERT_TRUE(standin.Opened()) << dlerror();

    std::thread caller([] { curl_slist_append(nullptr, "hold"); });
    standin.waitHeld();
    CurlLibrary::SetUnloadAfterIdle(std::chrono::milliseconds(0));
    EXPECT_FALSE(CurlLibrary::UnloadIfIdle());
    standin.release();
    caller.join();
    EXPECT_TRUE(test::WaitUntil([] { return !CurlLibrary::Loaded(); }));
}

}  // namespace
}  // namespace lumo::core
