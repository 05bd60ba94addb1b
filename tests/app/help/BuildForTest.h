#pragma once

#include "app/help/HelpData.h"

#include <QString>

namespace lumo::app::help {

// The help library's build facts for one test: a stage and a version, put back afterwards.
class BuildForTest {
public:
    BuildForTest(int stageCode, const QString& version) : mSaved(Build())
    {
        Build().stageCode = stageCode;
        Build().version = version;
    }
    ~BuildForTest() { Build() = mSaved; }
    BuildForTest(const BuildForTest&) = delete;
    BuildForTest& operator=(const BuildForTest&) = delete;

    // The facts as they were before the test.
    const HelpBuild& Saved() const { return mSaved; }

private:
    HelpBuild mSaved;
};

}  // namespace lumo::app::help
