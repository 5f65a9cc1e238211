#pragma once
// The local stand-in web service (tools/standin/server.py) as a test fixture:
// starts it on free loopback ports, offers its addresses and its control
// calls, and stops it when destroyed.
//
// Most tests share one instance per test program through Standin::Shared(),
// which also exports QUELORA_API_BASE, QUELORA_FALLBACK_BASE and
// QUELORA_CA_FILE. The client reads those once (the HTTP client in
// CHttpClient::GlobalInit or on its first transfer), so call Shared() before
// the first transfer, or call CHttpClient::GlobalInit() after it.
// QUELORA_CA_FILE is set to the test CA at program start already, whenever
// this file is linked in and the variable is not set.
#include <string>

#include <json/value.h>

#include "support/ChildProcess.h"

namespace testsupport {

class Standin {
public:
    // Starts the server serving fixturesDir under /files/, on the given ports
    // (0: any free one). Throws when it cannot be started.
    explicit Standin(const std::string& fixturesDir = DefaultFixturesDir(), int primaryPort = 0,
                     int fallbackPort = 0);
    ~Standin();
    Standin(const Standin&) = delete;
    Standin& operator=(const Standin&) = delete;

    // The instance of this test program, started on first use and exported to
    // the environment; stopped when the program ends.
    static Standin& Shared();

    static std::string DefaultFixturesDir();  // tests/fixtures/service
    static std::string CaFile();              // the CA that signed the server's certificate
    static std::string WrongCaFile();         // an unrelated CA

    pid_t Pid() const { return m_server.Pid(); }
    int PrimaryPort() const { return m_primary; }
    int FallbackPort() const { return m_fallback; }
    std::string PrimaryBase() const;   // https://localhost:PORT
    std::string FallbackBase() const;  // https://127.0.0.1:PORT
    std::string Url(const std::string& path) const { return PrimaryBase() + path; }

    // Sets QUELORA_API_BASE, QUELORA_FALLBACK_BASE and QUELORA_CA_FILE.
    void ExportEnvironment() const;

    // Forgets recorded requests, pending faults, sessions and operation data.
    void Reset();

    // Makes the next calls of path misbehave; params go with the fault
    // ("count": number of calls, default 1, -1 for all; "port": "primary" or
    // "fallback" for one port only; and the kind's own settings). Kinds:
    //   status {"status", "body"}, empty, nonjson, redirect {"location", "status"},
    //   envelope {"code", "message", "data" | "raw_data"}  (/Box/ calls),
    //   cut {"bytes"}, slow {"rate" bytes/s; "hold_at" bytes: waits there until Release(path)},
    //   wrong_digest, ignore_range, no_length,
    //   hold {"seconds"}: answered as usual once Release(path) is called.
    void InjectFault(const std::string& path, const std::string& kind, const Json::Value& params = Json::Value());
    // Lets the held answers of path go (and the next one, when none is held yet).
    void Release(const std::string& path);

    // Every request since the last Reset, oldest first (see tools/standin/README.md).
    Json::Value Requests();
    // Only those whose path is path.
    Json::Value RequestsTo(const std::string& path);

    // A new session for userId; returns its token.
    std::string CreateSession(const std::string& userId, const Json::Value& info = Json::Value());
    // Merges the members of an object into the data operations read.
    void SetData(const Json::Value& object);

    // Any control call: GET when body is null, else POST of body as JSON.
    Json::Value Control(const std::string& name, const Json::Value& body = Json::Value());
    // A file it serves (a GET of path); empty when it has none.
    std::string Get(const std::string& path);

private:
    ChildProcess m_server;
    int m_primary = 0;
    int m_fallback = 0;
};

// The size bytes the stand-in serves under /gen/<size>: word k (4 bytes,
// little-endian) holds k.
std::string Generated(size_t size);

} // namespace testsupport
