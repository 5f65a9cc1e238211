#include "support/Standin.h"

#include <curl/curl.h>

#include <memory>
#include <stdexcept>

#include <json/reader.h>
#include <json/writer.h>

namespace testsupport {

namespace {

const std::string kSourceDir = QUELORA_SOURCE_DIR;

// The client under test trusts the stand-in's CA from the very first transfer.
const bool g_caExported = [] {
    // The final 0 keeps a value that is already in the environment; ExportEnvironment overwrites
    // it.
    setenv("QUELORA_CA_FILE", (kSourceDir + "/tools/standin/certs/ca.pem").c_str(), 0);
    return true;
}();

Json::Value ParseJson(const std::string& text) {
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    std::string errors;
    if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors))
        throw std::runtime_error("stand-in answered no JSON: " + text.substr(0, 200));
    return value;
}

size_t AppendBody(char* data, size_t size, size_t count, void* out) {
    // libcurl may deliver a body in several pieces, so each is appended. Returning any other count
    // would make it abort the transfer.
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

} // namespace

std::string Standin::DefaultFixturesDir() { return kSourceDir + "/tests/fixtures/service"; }
std::string Standin::CaFile() { return kSourceDir + "/tools/standin/certs/ca.pem"; }
std::string Standin::WrongCaFile() { return kSourceDir + "/tools/standin/certs/wrong-ca.pem"; }

Standin::Standin(const std::string& fixturesDir, int primaryPort, int fallbackPort) {
    (void)g_caExported;
    ChildProcess::Options options;
    options.pipeInput = true;  // --watch-stdin: the server ends when its input closes
    options.outputFd = 1;
    // -B: no bytecode files in the source tree.
    m_server = ChildProcess({"python3", "-B", kSourceDir + "/tools/standin/server.py", "--port",
                             std::to_string(primaryPort), "--fallback-port", std::to_string(fallbackPort),
                             "--fixtures", fixturesDir, "--watch-stdin"},
                            options);
    if (!m_server.Started()) throw std::runtime_error("cannot start python3 for the stand-in service");
    // The ports come from the server's first line, a JSON object, not from the arguments. A line
    // that does not parse ends up in the error text below.
    std::string first = m_server.ReadLine(std::chrono::seconds(60));
    try {
        Json::Value ports = ParseJson(first);
        m_primary = ports["primary"].asInt();
        m_fallback = ports["fallback"].asInt();
    } catch (const std::exception&) {
        m_server.Stop();
        throw std::runtime_error("the stand-in service did not start: '" + first + "'");
    }
}

Standin::~Standin() = default;

Standin& Standin::Shared() {
    static Standin instance;
    // The comma expression makes the export the initializer of a static, so it happens once, after
    // the server is up, even when several threads call Shared.
    static const bool exported = (instance.ExportEnvironment(), true);
    (void)exported;
    return instance;
}

std::string Standin::PrimaryBase() const { return "https://localhost:" + std::to_string(m_primary); }
std::string Standin::FallbackBase() const { return "https://127.0.0.1:" + std::to_string(m_fallback); }

void Standin::ExportEnvironment() const {
    setenv("QUELORA_API_BASE", PrimaryBase().c_str(), 1);
    setenv("QUELORA_FALLBACK_BASE", FallbackBase().c_str(), 1);
    setenv("QUELORA_CA_FILE", CaFile().c_str(), 1);
}

namespace {

// One request to the stand-in: a GET, or a POST of payload; the answer's body.
CURLcode Perform(const std::string& url, const std::string* payload, std::string& answer, long& status) {
    CURL* h = curl_easy_init();
    if (!h) throw std::runtime_error("curl_easy_init failed");
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_CAINFO, Standin::CaFile().c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &AppendBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &answer);
    // Keeps libcurl from using signals for its timeouts, which matters in a program with threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, 30L);
    if (payload) {
        // Setting the fields turns the request into a POST. libcurl does not copy the payload, so
        // the string must live until the transfer is done.
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(payload->size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, payload->c_str());
    }
    CURLcode code = curl_easy_perform(h);
    // An HTTP error such as 404 still gives CURLE_OK, so callers check the status too.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(h);
    return code;
}

} // namespace

Json::Value Standin::Control(const std::string& name, const Json::Value& body) {
    std::string answer;
    std::string payload;
    if (!body.isNull()) payload = Json::writeString(Json::StreamWriterBuilder(), body);
    long status = 0;
    // A null body sends a GET; anything else, even an empty object, is posted as JSON.
    CURLcode code = Perform(PrimaryBase() + "/__control/" + name, body.isNull() ? nullptr : &payload, answer, status);
    if (code != CURLE_OK || status != 200)
        throw std::runtime_error("stand-in control " + name + " failed: " + curl_easy_strerror(code) + " " + answer);
    return ParseJson(answer);
}

std::string Standin::Get(const std::string& path) {
    std::string answer;
    long status = 0;
    // Unlike Control this does not throw: a failed transfer and a status other than 200 both give
    // an empty string, the same as an empty answer.
    return Perform(Url(path), nullptr, answer, status) == CURLE_OK && status == 200 ? answer : std::string();
}

// An empty object, not null, so that Control sends a POST.
void Standin::Reset() { Control("reset", Json::Value(Json::objectValue)); }

void Standin::InjectFault(const std::string& path, const std::string& kind, const Json::Value& params) {
    // The params are copied first, so a path or kind among them is replaced by the arguments.
    Json::Value fault = params.isObject() ? params : Json::Value(Json::objectValue);
    fault["path"] = path;
    fault["kind"] = kind;
    Control("fault", fault);
}

void Standin::Release(const std::string& path) {
    Json::Value body(Json::objectValue);
    body["path"] = path;
    Control("release", body);
}

Json::Value Standin::Requests() { return Control("requests"); }

Json::Value Standin::RequestsTo(const std::string& path) {
    // A null value turns into an object at the first assignment by key.
    Json::Value only;
    only["path"] = path;
    return Control("requests", only);
}

std::string Standin::CreateSession(const std::string& userId, const Json::Value& info) {
    Json::Value body = info.isObject() ? info : Json::Value(Json::objectValue);
    body["user_id"] = userId;
    return Control("session", body)["token"].asString();
}

void Standin::SetData(const Json::Value& object) { Control("data", object); }

std::string Generated(size_t size) {
    std::string out(size, '\0');
    // Each group of four bytes holds its own index, lowest byte first, so lost or moved data
    // shows. Bytes 4 to 7 are 01 00 00 00, and bytes 1024 to 1027, index 256, are 00 01 00 00.
    for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i / 4) >> (8 * (i % 4)));
    return out;
}

} // namespace testsupport
