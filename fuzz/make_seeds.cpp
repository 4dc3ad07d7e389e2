// Writes the decoder fuzzer's seed inputs into FOLDER, every frame built by the
// program's own encoder. An input's first byte picks the fuzzer's chunk length.
//   make_seeds FOLDER

#include "meterframe.h"
#include "samplecapture.h"

#include <cstdio>
#include <string>
#include <vector>

namespace
{

using Stream = std::vector<uint8_t>;

// Joins the given frames in order into one byte stream, so that one seed can hold several frames
// back to back.
Stream frames(std::initializer_list<MeterFrame::Bytes> list)
{
    Stream out;
    for (const auto &f : list)
        out.insert(out.end(), f.begin(), f.end());
    return out;
}

MeterFrame::Bytes shows(uint8_t code, const char *display, uint8_t status = 0)
{
    return SampleCapture::frame(code, display, status);
}

// Writes the chunk byte first and the stream after it. Returns false when the file cannot be
// opened or when any write or the close fails.
bool write(const std::string &path, uint8_t chunk, const Stream &stream)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fputc(chunk, f) != EOF;
    ok = ok && std::fwrite(stream.data(), 1, stream.size(), f) == stream.size();
    // fclose runs even after a failed write, so the file is closed on every path.
    return std::fclose(f) == 0 && ok;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds FOLDER\n");
        return 2;
    }
    const std::string dir = argv[1];
    using namespace MeterFrame;

    // These fields are set by hand rather than taken from a display text, and encode() builds the
    // frame from them.
    Fields nibbles;
    nibbles.code = 0x03;
    nibbles.digits = {12, 15, 14, 11, 10};
    nibbles.point = 5;
    nibbles.aux = 3;
    Fields err;
    // err starts from the fields fromDisplay gives for the text; its err flag is set afterwards.
    fromDisplay(0x24, "000.12", 0, &err);
    err.err = true;
    // A few bytes holding kSync come before a whole frame that has kHold and kRel.
    Stream falseSync = {0x78, 0x78, kSync, 0x00};
    const Stream hold = frames({shows(0x19, " 0.123", kHold | kRel)});
    falseSync.insert(falseSync.end(), hold.begin(), hold.end());

    const struct {
        const char *name;
        uint8_t chunk;
        Stream stream;
    } seeds[] = {
        {"one-frame", 7, frames({shows(0x03, "1.2345")})},
        {"two-frames-split", 2, frames({shows(0x04, "- 2.345"), shows(0x0C, "OL")})},
        {"unknown-code", 8, frames({shows(0x2E, "11111"), shows(0xA3, "11111")})},
        {"nibbles", 1, frames({encode(nibbles)})},
        {"err-and-ol", 16, frames({encode(err), shows(0x05, "-  OL ")})},
        {"false-sync", 5, falseSync},
        {"sample", 15, SampleCapture::bytes()},
    };
    // The first seed that cannot be written ends the run with status 2, the same status as wrong
    // usage; seeds already written stay in the folder.
    for (const auto &s : seeds) {
        if (!write(dir + "/" + s.name, s.chunk, s.stream)) {
            std::fprintf(stderr, "make_seeds: cannot write %s/%s\n", dir.c_str(), s.name);
            return 2;
        }
    }
    return 0;
}
