#pragma once
// The skin: layout files and images that windows are built from. The program
// hands the kit a zip archive held in memory (or, for tools and tests, a
// folder); the kit reads entries by their skin-relative path.
#include <map>
#include <memory>
#include <string>
#include <string_view>

class CSkinStore {
public:
    CSkinStore();
    ~CSkinStore();
    CSkinStore(const CSkinStore&) = delete;
    CSkinStore& operator=(const CSkinStore&) = delete;

    // Takes a copy of the archive bytes. False when they are not a zip archive.
    bool OpenZip(const void* data, size_t size);
    // Reads entries from files under a folder instead.
    void OpenFolder(const std::string& folder);
    void Close();
    bool IsOpen() const;

    // Reads one entry. The path may use "/" or "\\" and may start with "/";
    // an exact match wins over one that differs only in letter case.
    bool Read(std::string_view path, std::string& bytes) const;
    bool Contains(std::string_view path) const;

    // The skin every paint manager reads from.
    static CSkinStore& Global();

private:
    struct Entry {
        unsigned long posInDir = 0;
        unsigned long numFile = 0;
    };
    const Entry* Find(const std::string& normalized) const;

    std::string m_zip;
    std::string m_folder;
    std::map<std::string, Entry> m_entries;
    std::map<std::string, std::string> m_lowerNames;
    bool m_isZip = false;
};
