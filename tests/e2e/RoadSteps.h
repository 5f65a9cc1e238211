#pragma once
// Tests that are the steps of one road, in order, on one client: the road
// is made once for the suite where the machine has what it needs, and once
// a step failed the steps after it do not run. And what the roads share:
// their game, and how a step waits and looks at the add-ons.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "e2e/ClientHarness.h"
#include "e2e/E2ePluginSteps.h"
#include "support/WowFolders.h"

namespace e2e {

template <class Road>
class RoadSteps : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!ClientHarness::MissingToolOrWine()) road = new Road;
    }
    static void TearDownTestSuite() {
        delete road;
        road = nullptr;
    }
    void SetUp() override {
        if (auto missing = ClientHarness::MissingToolOrWine()) GTEST_SKIP() << *missing;
        ASSERT_TRUE(road);
        ASSERT_FALSE(stopped) << "an earlier step of the road failed";
    }
    void TearDown() override { stopped = stopped || HasFailure(); }

    static inline Road* road = nullptr;
    static inline bool stopped = false;
};

// A step of the road as the test of the same name.
#define ROAD_STEP(Suite, Step) \
    TEST_F(Suite, Step) { road->Step(); }

inline bool Until(const std::function<bool()>& done, std::chrono::milliseconds timeout = kStepTimeout) {
    return ClientHarness::Until(done, timeout);
}

// Whether the path is there (a link counts, wherever it points).
inline bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Whether every one of these folders of addOns is there (there) or every
// one is gone (!there).
inline bool AllThere(const std::string& addOns, const std::vector<std::string>& folders, bool there) {
    for (const std::string& f : folders)
        if (Exists(addOns + "/" + f) != there) return false;
    return true;
}

// The road's game: World of Warcraft Classic in the prefix's C: drive, with
// an add-on of the player's own and an older ClassicBar that the catalogue
// of local add-ons knows. Its game folder.
inline std::string MakeRoadGame(const std::string& prefix) {
    const std::string game = MakeClassicGame(prefix);
    testsupport::WriteAddOn(game + "/Interface/AddOns", "MyAddon", "MyAddon.toc", "## Title: MyAddon\n");
    testsupport::WriteAddOn(game + "/Interface/AddOns", "ClassicBar", "ClassicBar.toc", "## Version: 1.15.2\n");
    return game;
}

// The world of the roads that go from a plugin to an accelerator on one
// client: the stand-in's catalogue of accelerators (AcceleratorCatalogue)
// with the deletion lists of the plugin 102 and the pack 101, and the client
// run in the Wine prefix at `prefix`, whose C: drive holds World of Warcraft
// Classic with two add-ons of the player's own (MyAddon, and ClassicBar at
// 1.15.2). Its game folder.
inline std::string MakeRoadWorld(ClientHarness& client, const std::string& prefix, const std::string& programs) {
    ClientHarness::Service().Reset();
    Json::Value data = AcceleratorCatalogue(programs);
    data["catalogue"]["deletion_lists"]["102"] = "addon.json";
    data["catalogue"]["deletion_lists"]["101"] = "pack.json";
    ClientHarness::Service().SetData(data);
    client.SetEnv("WINEPREFIX", prefix);
    client.SetEnv("WINEDEBUG", "-all");
    return MakeRoadGame(prefix);
}

} // namespace e2e
