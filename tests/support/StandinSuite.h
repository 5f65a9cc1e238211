#pragma once
// A suite whose tests talk to the stand-in through the client's HTTP client:
// the stand-in is started, and its addresses exported, before libcurl is set
// up, once for the suite.
#include <gtest/gtest.h>

#include "core/HttpClient.h"
#include "support/Standin.h"

namespace testsupport {

template <class Base = ::testing::Test>
class StandinSuite : public Base {
protected:
    static void SetUpTestSuite() {
        Standin::Shared();
        CHttpClient::GlobalInit();
    }
    static void TearDownTestSuite() { CHttpClient::GlobalCleanup(); }

    static Standin& standin() { return Standin::Shared(); }
};

} // namespace testsupport
