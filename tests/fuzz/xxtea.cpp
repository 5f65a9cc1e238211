// XXTEA frames and Base64: what is enciphered deciphers to the same bytes,
// what is encoded decodes to the same bytes, and no input of either decoder
// reads or writes outside its buffers.
#include <cstring>

#include <fuzzer/FuzzedDataProvider.h>

#include "FuzzSupport.h"
#include "core/Xxtea.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const std::string key = in.ConsumeRandomLengthString(24);
    const std::string bytes = in.ConsumeRemainingBytesAsString();

    size_t frameLength = 0;
    auto frame = XxteaEncrypt(bytes.data(), bytes.size(), key.data(), key.size(), frameLength);
    FUZZ_CHECK(frame && frameLength == 4 * ((bytes.size() + 3) / 4 + 1) && frame[frameLength] == 0);
    size_t plainLength = 0;
    auto plain = XxteaDecrypt(frame.get(), frameLength, key.data(), key.size(), plainLength);
    FUZZ_CHECK(plain && plainLength == bytes.size() && plain[plainLength] == 0);
    FUZZ_CHECK(std::memcmp(plain.get(), bytes.data(), bytes.size()) == 0);

    // Any bytes as a frame: a length word out of range is refused, any other
    // names bytes that the frame holds.
    auto any = XxteaDecrypt(bytes.data(), bytes.size(), key.data(), key.size(), plainLength);
    FUZZ_CHECK(!any || (plainLength + 4 <= (bytes.size() + 3) / 4 * 4 && any[plainLength] == 0));

    const std::string encoded = Base64EncodeBytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    FUZZ_CHECK(encoded.size() == (bytes.size() + 2) / 3 * 4);
    FUZZ_CHECK(Base64Decode(encoded) == bytes);
    FUZZ_CHECK(Base64Decode(bytes).size() <= bytes.size() / 4 * 3 + 2);

    // The combined coder gives back the text up to its first zero byte.
    const std::string text = bytes.substr(0, bytes.find('\0'));
    FUZZ_CHECK(DecryptFromBase64(EncryptToBase64(bytes, key), key) == text);
    FUZZ_CHECK(DecryptFromBase64(bytes, key).size() <= bytes.size());
    return 0;
}
