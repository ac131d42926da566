// 16-bit PCM WAV files.
#include <cstdio>
#include <cstring>

#include "tools/probe-support/probe.h"

namespace probe {

namespace {

void put16(Bytes &b, uint32_t v)
{
    // Low byte first, as WAV requires: 48000 is 0xBB80 and is stored as 80 BB.
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void put32(Bytes &b, uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
uint32_t get16(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t get32(const uint8_t *p) { return get16(p) | get16(p + 2) << 16; }

} // namespace

bool write_wav(const std::string &path, const std::vector<int16_t> &interleaved, std::string &message)
{
    uint64_t dataBytes = uint64_t(interleaved.size()) * 2;
    // The RIFF size field holds 36 plus the data size in 32 bits, so the data must leave room for
    // those 36 bytes.
    if (dataBytes > 0xFFFFFFFFull - 36) {
        message = "too much audio for a WAV file";
        return false;
    }
    Bytes header;
    header.insert(header.end(), {'R', 'I', 'F', 'F'});
    put32(header, uint32_t(36 + dataBytes));
    header.insert(header.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(header, 16);
    put16(header, 1);             // PCM
    put16(header, 2);             // stereo
    put32(header, 48000);         // frames per second
    put32(header, 48000 * 4);     // bytes per second
    put16(header, 4);             // bytes per frame
    put16(header, 16);            // bits per sample
    header.insert(header.end(), {'d', 'a', 't', 'a'});
    put32(header, uint32_t(dataBytes));
    Bytes body;
    body.reserve(size_t(dataBytes));
    for (int16_t v : interleaved)
        put16(body, uint16_t(v));

    // The audio goes to a temporary name and is renamed once complete, so a failed write does not
    // leave a partial file under 'path'.
    std::string temp = path + ".tmp";
    std::FILE *f = std::fopen(temp.c_str(), "wb");
    bool ok = f && std::fwrite(header.data(), 1, header.size(), f) == header.size() &&
              std::fwrite(body.data(), 1, body.size(), f) == body.size();
    // Closing flushes what is still buffered, so a full disk may show up only here. It is done
    // even if a write has failed.
    if (f && std::fclose(f) != 0)
        ok = false;
    if (ok && std::rename(temp.c_str(), path.c_str()) != 0)
        ok = false;
    if (!ok) {
        std::remove(temp.c_str());
        message = "cannot write " + path;
    }
    return ok;
}

bool read_wav(const std::string &path, std::vector<int16_t> &interleaved, uint32_t &rate, std::string &message)
{
    interleaved.clear();
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) {
        message = "cannot open " + path;
        return false;
    }
    Bytes data;
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && data.size() < (1ull << 31))
        data.insert(data.end(), buffer, buffer + n);
    std::fclose(f);
    if (data.size() < 12 || std::memcmp(data.data(), "RIFF", 4) != 0 || std::memcmp(data.data() + 8, "WAVE", 4) != 0) {
        message = "not a WAV file";
        return false;
    }
    uint32_t channels = 0, bits = 0;
    rate = 0;
    size_t pos = 12;
    while (pos + 8 <= data.size()) {
        const uint8_t *chunk = data.data() + pos;
        uint64_t length = get32(chunk + 4);
        size_t body = pos + 8;
        uint64_t avail = data.size() - body;
        // The fields read below end 16 bytes into the chunk body, hence the minimum length. A
        // shorter or cut format chunk is passed over, and a data chunk after it is then refused.
        if (std::memcmp(chunk, "fmt ", 4) == 0 && length >= 16 && length <= avail) {
            uint32_t format = get16(chunk + 8);
            channels = get16(chunk + 10);
            rate = get32(chunk + 12);
            bits = get16(chunk + 22);
            if (format != 1 || bits != 16 || channels < 1 || channels > 2 || rate == 0) {
                message = "only 16-bit PCM WAV files of one or two channels are read";
                return false;
            }
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // 'channels' stays 0 until a format chunk has been accepted, so it also records
            // whether one was seen.
            if (!channels) {
                message = "the WAV file's data comes before its format";
                return false;
            }
            uint64_t bytes = length < avail ? length : avail; // a cut file keeps what it has
            size_t samples = size_t(bytes / 2);
            // 'i' counts samples, not frames. In stereo a left sample without its right is
            // dropped: 5 samples give the frames at 0 and 2. Mono samples are doubled, so the
            // output is stereo in both cases.
            for (size_t i = 0; i + (channels == 1 ? 0 : 1) < samples; i += channels) {
                int16_t l = int16_t(get16(data.data() + body + 2 * i));
                int16_t r = channels == 2 ? int16_t(get16(data.data() + body + 2 * i + 2)) : l;
                interleaved.push_back(l);
                interleaved.push_back(r);
            }
            return true;
        }
        // Chunks are padded to an even size: a body of 5 bytes moves the position by 6. The length
        // is capped at what is left, so a false one just ends the loop.
        pos = body + size_t(length < avail ? length : avail) + (length & 1);
    }
    message = "the WAV file has no data";
    return false;
}

} // namespace probe
