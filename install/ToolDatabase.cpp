// A tool's SQLite database (Lutris's pga.db), read from bytes in memory.
#include <sqlite3.h>

#include <cstring>
#include <string>
#include <vector>

#include "install/ToolRecords.h"

namespace install {

namespace {

// A real library's query takes a few thousand steps of SQLite's machine; a
// database made to make it loop stops here (counted in thousands).
constexpr int kProgressStep = 1000;
constexpr int kMostSteps = 20000;
// More games than anybody keeps.
constexpr size_t kMostRows = 100000;

// Serves one query: Open loads the bytes into an in-memory SQLite, then Query reads rows from it.
// Both draw on the same m_steps budget.
class Database {
public:
    // sqlite3_open_v2 can leave a handle to close even when it fails, and sqlite3_close ignores a
    // null one, so this covers every way out of Open.
    ~Database() { sqlite3_close(m_db); }

    bool Open(const std::string& bytes, std::string& why) {
        if (sqlite3_open_v2(":memory:", &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            return Fail(why, "cannot start SQLite");
        // Nothing in the file may run code of its own, write, or reach outside it.
        sqlite3_db_config(m_db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
        sqlite3_db_config(m_db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
        sqlite3_db_config(m_db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
        sqlite3_db_config(m_db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
        sqlite3_limit(m_db, SQLITE_LIMIT_ATTACHED, 0);
        // Caps a single text, blob or row, not the database, which may be larger.
        sqlite3_limit(m_db, SQLITE_LIMIT_LENGTH, static_cast<int>(kToolRecordLimit));
        sqlite3_progress_handler(m_db, kProgressStep, &Database::TooLong, this);
        // SQLite will release this buffer with sqlite3_free, so it must come from SQLite's
        // allocator. A request for zero bytes would return null and look like exhausted memory,
        // hence at least one.
        auto* copy = static_cast<unsigned char*>(sqlite3_malloc64(bytes.size() ? bytes.size() : 1));
        if (!copy) return Fail(why, "out of memory");
        std::memcpy(copy, bytes.data(), bytes.size());
        const int flags = SQLITE_DESERIALIZE_READONLY | SQLITE_DESERIALIZE_FREEONCLOSE;
        // With FREEONCLOSE the copy belongs to SQLite from here on, and is freed even if this call
        // fails; freeing it here would be a double free.
        if (sqlite3_deserialize(m_db, "main", copy, static_cast<sqlite3_int64>(bytes.size()),
                                static_cast<sqlite3_int64>(bytes.size()), flags) != SQLITE_OK)
            return Fail(why, sqlite3_errmsg(m_db));
        Exec("PRAGMA cell_size_check = ON");
        return true;
    }

    bool Query(const char* query, std::vector<std::vector<std::string>>& rows, std::string& why) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(m_db, query, -1, &statement, nullptr) != SQLITE_OK) return Fail(why, Error());
        int step;
        while ((step = sqlite3_step(statement)) == SQLITE_ROW && rows.size() < kMostRows) {
            std::vector<std::string>& row = rows.emplace_back();
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                // The text is fetched before its byte count, because fetching may convert the
                // value and change its length.
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
                row.emplace_back(text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(statement, i)))
                                      : std::string());
            }
        }
        // SQLITE_ROW here means the loop stopped at kMostRows: the first 100000 rows are kept and
        // the query counts as successful. After any other error the partial rows are dropped.
        const bool done = step == SQLITE_DONE || step == SQLITE_ROW;
        if (!done) why = Error();
        sqlite3_finalize(statement);
        if (!done) rows.clear();
        return done;
    }

private:
    // SQLite calls this every kProgressStep steps. 20000 calls, about 20 million steps, pass; the
    // next returns nonzero and aborts the statement, and Error recognises that by the count.
    static int TooLong(void* self) { return ++static_cast<Database*>(self)->m_steps > kMostSteps; }

    static bool Fail(std::string& why, const std::string& reason) {
        why = reason;
        return false;
    }

    std::string Error() const {
        return m_steps > kMostSteps ? std::string("a query that runs too long")
                                    : std::string("not a readable database: ") + sqlite3_errmsg(m_db);
    }

    void Exec(const char* sql) { sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr); }

    sqlite3* m_db = nullptr;
    int m_steps = 0;
};

} // namespace

bool QueryToolDatabase(const std::string& bytes, const char* query, std::vector<std::vector<std::string>>& rows,
                       std::string& why) {
    rows.clear();
    Database database;
    return database.Open(bytes, why) && database.Query(query, rows, why);
}

} // namespace install
