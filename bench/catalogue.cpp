// A plugin list answer of 2,000 plugins, as the service sends it: deciphered
// on the worker (as ThreadGetGamesPluginsList does) and read into records (as
// the plugin list page does before it fills its rows).
//   build/bench/bench/bench_catalogue
#include <benchmark/benchmark.h>

#include <string>

#include <json/writer.h>

#include "core/Data.h"
#include "core/ServiceConfig.h"
#include "core/Xxtea.h"

namespace {

// Both the generated answer and the record check in BM_ReadPluginList use this count, so changing
// it here keeps them in step.
constexpr int kPlugins = 2000;

// The answer's payload: every member the page reads, Chinese texts included.
std::string PluginListText() {
    Json::Value list(Json::arrayValue);
    for (int i = 1; i <= kPlugins; ++i) {
        Json::Value p(Json::objectValue);
        std::string id = std::to_string(i);
        p["plugins_id"] = id;
        p["server"] = "怀旧服";
        // The last two parts cycle at different lengths, so versions vary between neighbours:
        // plugin 25 gets 1.5.4.
        p["version"] = "1." + std::to_string(i % 10) + "." + std::to_string(i % 7);
        p["icon"] = "https://localhost:4443/files/pictures/0123456789abcdef0123456789abcd" + id + ".png";
        p["name"] = "团队框架增强插件" + id;
        p["install_folder"] = "Addon" + id;
        p["detail"] = "更清晰的团队血条与减益提示，支持自定义布局、颜色与字体，适配全部职业";
        p["size"] = std::to_string(150000 + i * 7919);
        p["file_url"] = "https://localhost:4443/files/packages/plugin" + id + ".zip";
        p["file_md5"] = "0123456789abcdef0123456789abcdef";
        p["zip_pwd"] = "";
        p["help_url"] = "";
        p["file_url_type"] = "1";
        p["cdn_url_type"] = "0";
        p["labels"] = "界面美化,团队副本";
        p["help_title"] = "";
        p["del_file_url"] = "";
        p["install_type"] = "0";
        // Every tenth plugin differs here, 200 of the 2,000.
        p["charge_type"] = i % 10 ? "0" : "1";
        p["residue_time"] = "3";
        list.append(p);
    }
    Json::StreamWriterBuilder writer;
    // Empty indentation puts the whole array on one line, without whitespace that would add to the
    // bytes parsed.
    writer["indentation"] = "";
    return Json::writeString(writer, list);
}

const std::string& Text() {
    // Built on the first call and kept until exit, so both benchmarks work on the same text and
    // later calls cost next to nothing.
    static const std::string text = PluginListText();
    return text;
}

void BM_DecipherPluginList(benchmark::State& state) {
    // Encrypted once ahead of the loop, so only deciphering is timed. The ten digits stand in
    // front of the JSON inside the encrypted data.
    const std::string data = EncryptToBase64("0123456789" + Text(), service::kResponseKey);
    for (auto _ : state) benchmark::DoNotOptimize(DecryptResponseData(data));
    // The rate counts the JSON text alone, without the ten leading characters or the growth from
    // Base64.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(Text().size()));
}
BENCHMARK(BM_DecipherPluginList)->Unit(benchmark::kMillisecond);

void BM_ReadPluginList(benchmark::State& state) {
    PluginInfo blank;
    blank.category_id = L"1";
    for (auto _ : state) {
        // A fresh root for each pass, so no parse reuses an earlier tree; freeing the tree and the
        // records is part of the measured time.
        Json::Value root;
        ParseAnswer(Text(), root);
        std::deque<PluginInfo> plugins = ReadRecordList(root, blank);
        // A list read only in part would look fast, so a wrong count marks the run as failed.
        if (plugins.size() != kPlugins) state.SkipWithError("records missing");
        benchmark::DoNotOptimize(plugins);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(Text().size()));
}
BENCHMARK(BM_ReadPluginList)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
