// The client's XXTEA and Base64 against the stand-in service's own
// implementation (tools/standin/xxtea.py), which was written separately: the
// two must agree byte for byte, or the client cannot read the service.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/Xxtea.h"
#include "support/TempDir.h"

namespace {

std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string Bytes(const unsigned char* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

std::string RandomBytes(std::mt19937& rng, size_t n) {
    std::string out(n, '\0');
    for (auto& c : out) c = static_cast<char>(rng() & 0xFF);
    return out;
}

// Sends every line to `xxtea.py batch` and returns its answer lines.
std::vector<std::string> RunPython(const std::vector<std::string>& lines) {
    testsupport::TempDir tmp;
    std::string input;
    for (const auto& l : lines) input += l + "\n";
    testsupport::WriteFile(tmp / "in.txt", input);
    std::string out = testsupport::RunOutput("python3 -B '" QUELORA_SOURCE_DIR "/tools/standin/xxtea.py' batch < '" +
                                             (tmp / "in.txt") + "'");
    std::vector<std::string> answers;
    size_t start = 0;
    for (size_t nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1)
        answers.push_back(out.substr(start, nl - start));
    return answers;
}

struct Case {
    std::string line;      // for the Python side
    std::string expected;  // what the C++ side gives, in the same notation
};

std::string CppEncrypt(const std::string& data, const std::string& key) {
    size_t n = 0;
    auto out = XxteaEncrypt(data.data(), data.size(), key.data(), key.size(), n);
    return out ? Hex(Bytes(out.get(), n)) : "-";
}

std::string CppDecrypt(const std::string& data, const std::string& key) {
    size_t n = 0;
    auto out = XxteaDecrypt(data.data(), data.size(), key.data(), key.size(), n);
    return out ? Hex(Bytes(out.get(), n)) : "-";
}

TEST(XxteaCrossTest, ClientAndServiceAgree) {
    std::mt19937 rng(20240611);
    const std::vector<std::string> keys = {
        "", "k3y0!", "h3Jd8sKq2Lm5Nv7P", "Qx7mK2pLw9Rt4ZbN-and-more",  // empty, short, 16, 22+
        std::string("\x00\xff\x80\x7f\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c", 16),
    };
    std::vector<Case> cases;
    auto add = [&](const std::string& op, const std::string& key, const std::string& arg, const std::string& expected) {
        cases.push_back({op + " " + (key.empty() ? "00" : Hex(key)) + " " + Hex(arg), expected});
    };
    // An empty key is written "00" for the Python side: one zero byte pads to the same 16.
    for (const auto& key : keys) {
        for (size_t len : {0, 1, 2, 3, 4, 5, 7, 8, 9, 12, 13, 31, 32, 33, 100, 1000}) {
            std::string data = RandomBytes(rng, len);
            add("encrypt", key, data, CppEncrypt(data, key));
            // Frames that are not valid (and one of a length that is not a multiple of 4).
            std::string garbage = RandomBytes(rng, len + (len % 5 == 0 ? 2 : 0));
            add("decrypt", key, garbage, CppDecrypt(garbage, key));
        }
    }
    for (size_t len : {0, 1, 2, 3, 4, 5, 6, 64, 65}) {
        std::string data = RandomBytes(rng, len);
        add("base64", "", data, Hex(Base64EncodeBytes(reinterpret_cast<const unsigned char*>(data.data()), len)));
    }
    for (std::string text :
         {"", "QUJD", "QUJDRA==", "QUJDRA", "QUJDR", "QUJD\nREVG", "QU-JD", "Q", "4pyTIMOgIGxhIG1vZGU="})
        add("unbase64", "", text, Hex(Base64Decode(text)));

    // What the service sends: 10 digits, then JSON with Chinese text; and a
    // payload with a zero byte in it.
    const std::string key = "h3Jd8sKq2Lm5Nv7P";
    for (std::string payload : {std::string("0123456789{\"name\":\"魔兽世界\",\"id\":12}"),
                                std::string("0123456789ab\0cd", 15)}) {
        add("encrypt64", key, payload, Hex(EncryptToBase64(payload, key)));
        // The service's text deciphered by the client.
        std::vector<std::string> fromService = RunPython({"encrypt64 " + Hex(key) + " " + Hex(payload)});
        ASSERT_EQ(1u, fromService.size());
        std::string text;
        for (size_t i = 0; i + 1 < fromService[0].size(); i += 2)
            text += static_cast<char>(std::stoi(fromService[0].substr(i, 2), nullptr, 16));
        EXPECT_EQ(payload.substr(0, payload.find('\0')), DecryptFromBase64(text, key));
        add("decrypt64", key, text, Hex(DecryptFromBase64(text, key)));
    }

    std::vector<std::string> lines;
    for (const auto& c : cases) lines.push_back(c.line);
    std::vector<std::string> answers = RunPython(lines);
    ASSERT_EQ(cases.size(), answers.size()) << "xxtea.py batch failed";
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(answers[i], cases[i].expected) << cases[i].line;
}

} // namespace
