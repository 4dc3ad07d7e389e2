// Writes a meter byte stream from readable lines on standard input, every frame
// built by the program's frame encoder; for the scripts of the tests and the
// benchmarks. One line each:
//   frame CODE DISPLAY [STATUS] [aux=N] [err] [badsum]
//       CODE and STATUS in hex ("04", "0x80"); DISPLAY as the meter shows it
//       ("12.345", "-02.345", "OL"); err sets the Err bit, badsum spoils the checksum
//   zeros N        N bytes of 0x00
//   raw HEX        the bytes given in hex ("ac00")
// Blank lines and lines starting with '#' are skipped. Exit 2 on a bad line.

#include "meterframe.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace
{

bool hexByte(const std::string &text, uint8_t *out)
{
    char *end = nullptr;
    const unsigned long v = std::strtoul(text.c_str(), &end, 16);
    if (text.empty() || *end || v > 0xFF)
        return false;
    *out = uint8_t(v);
    return true;
}

bool line(const std::string &text, std::vector<uint8_t> &out)
{
    std::istringstream in(text);
    std::string word;
    if (!(in >> word) || word[0] == '#')
        return true;
    if (word == "zeros") {
        long n = -1;
        in >> n;
        if (n < 0)
            return false;
        out.insert(out.end(), std::size_t(n), 0);
        return true;
    }
    if (word == "raw") {
        std::string hex;
        in >> hex;
        if (hex.size() % 2)
            return false;
        for (std::size_t i = 0; i < hex.size(); i += 2) {
            uint8_t b = 0;
            if (!hexByte(hex.substr(i, 2), &b))
                return false;
            out.push_back(b);
        }
        return true;
    }
    if (word != "frame")
        return false;
    std::string codeText, display;
    uint8_t code = 0;
    if (!(in >> codeText >> display) || !hexByte(codeText, &code))
        return false;
    uint8_t status = 0;
    int aux = 0;
    bool err = false, badSum = false;
    while (in >> word) {
        if (word == "err")
            err = true;
        else if (word == "badsum")
            badSum = true;
        else if (word.rfind("aux=", 0) == 0)
            aux = std::atoi(word.c_str() + 4);
        else if (!hexByte(word, &status))
            return false;
    }
    MeterFrame::Fields f;
    if (!MeterFrame::fromDisplay(code, display, status, &f))
        return false;
    f.aux = uint8_t(aux & 0x03);
    f.err = err;
    MeterFrame::Bytes b = MeterFrame::encode(f);
    if (badSum)
        b[7] ^= 0x01;
    out.insert(out.end(), b.begin(), b.end());
    return true;
}

} // namespace

int main()
{
    std::vector<uint8_t> out;
    std::string text;
    long number = 0;
    while (std::getline(std::cin, text)) {
        ++number;
        if (!line(text, out)) {
            std::fprintf(stderr, "framewriter: line %ld: cannot read \"%s\"\n", number,
                         text.c_str());
            return 2;
        }
        if (out.size() >= 1 << 16) {
            if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size())
                return 2;
            out.clear();
        }
    }
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout))
        return 2;
    return 0;
}
