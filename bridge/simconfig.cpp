/*
 * Turns the KV4410_SIM text into a list of BridgeConfig values. parseSimConfig splits the text at
 * ';', skips blank parts and passes each other part to parseBridge. parseBridge splits its part at
 * ',', takes the source from the first field and applies the remaining fields as options on top of
 * the defaults. A bridge's default serial and path come from its position among the accepted
 * bridges. The first bad part ends the parse with no bridges, and the error names that part by its
 * one-based position among all parts, blank ones included.
 */
#include "simconfig.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace kvsim
{

namespace
{

// Longest delay of appear= and back=: a day.
constexpr long long kMaxDelayMs = 24LL * 3600 * 1000;

// Empty pieces are kept: "a,,b" gives three parts and "" gives one empty part, so a caller may
// always read the first part.
std::vector<std::string> split(const std::string &text, char separator)
{
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        const auto end = text.find(separator, start);
        // A length of npos makes substr take the rest of the text.
        parts.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

std::string trimmed(const std::string &text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    // A text of only whitespace gives an empty string.
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// A whole decimal number in [low, high].
bool toNumber(const std::string &text, long long low, long long high, long long *value)
{
    // Only digits pass, so a sign, a space or a decimal point is refused before strtoll runs.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // strtoll sets errno only on failure, so it is cleared first; ERANGE then catches a value too
    // large for long long, such as twenty nines.
    errno = 0;
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (errno != 0 || v < low || v > high)
        return false;
    *value = v;
    return true;
}

bool parseBridge(const std::string &text, int index, BridgeConfig *bridge, std::string *error)
{
    const std::vector<std::string> fields = split(text, ',');
    const std::string source = trimmed(fields[0]);
    const std::string replayPrefix = "replay:";
    if (source == "demo") {
        bridge->source = Source::Demo;
    } else if (source == "silent") {
        bridge->source = Source::Silent;
    } else if (source.compare(0, replayPrefix.size(), replayPrefix) == 0 &&
               source.size() > replayPrefix.size()) {
        bridge->source = Source::Replay;
        bridge->file = source.substr(replayPrefix.size());
    } else {
        *error = "unknown source '" + source + "' (demo, silent or replay:FILE)";
        return false;
    }
    // The defaults are set before the options are read, so serial= and path= can replace them; for
    // the first bridge (index 0) they are KVSIM0001 and /dev/hidraw-sim0.
    char name[32];
    std::snprintf(name, sizeof name, "KVSIM%04d", index + 1);
    bridge->serial = name;
    std::snprintf(name, sizeof name, "/dev/hidraw-sim%d", index);
    bridge->path = name;

    for (std::size_t i = 1; i < fields.size(); ++i) {
        const std::string field = trimmed(fields[i]);
        const auto eq = field.find('=');
        // Without '=', substr(0, npos) makes the whole field the key.
        const std::string key = field.substr(0, eq);
        const bool hasValue = eq != std::string::npos;
        const std::string value = hasValue ? field.substr(eq + 1) : std::string();
        long long number = 0;
        // An empty value is accepted here, and serial= cancels an earlier noserial; for any
        // repeated option, the later one wins.
        if (key == "serial" && hasValue) {
            bridge->serial = value;
            bridge->noSerial = false;
        } else if (key == "path" && hasValue) {
            bridge->path = value;
        } else if (hasValue) {
            if (key == "vanish" && toNumber(value, 0, INT64_MAX, &number)) {
                bridge->vanishAfter = number;
            } else if (key == "noise" && toNumber(value, 0, 100, &number)) {
                bridge->noisePercent = int(number);
            } else if (key == "maxread" && toNumber(value, 1, UINT32_MAX, &number)) {
                bridge->maxRead = uint32_t(number);
            } else if (key == "period" && toNumber(value, 30, 60000, &number)) {
                bridge->periodMs = uint32_t(number);
            } else if (key == "appear" && toNumber(value, 0, kMaxDelayMs, &number)) {
                bridge->appearMs = number;
            } else if (key == "back" && toNumber(value, 0, kMaxDelayMs, &number)) {
                bridge->backMs = number;
            } else {
                *error = "bad option '" + field + "'";
                return false;
            }
        } else if (key == "loop") {
            bridge->loop = true;
        } else if (key == "fast") {
            bridge->fast = true;
        } else if (key == "openfail") {
            bridge->openFails = true;
        } else if (key == "nullhandle") {
            bridge->nullHandle = true;
        } else if (key == "readfail") {
            bridge->readFails = true;
        } else if (key == "noserial") {
            bridge->serial.clear();
            bridge->noSerial = true;
        } else {
            *error = "unknown option '" + field + "'";
            return false;
        }
    }
    // back counts from the moment of vanishing, so it is refused without vanish; the check comes
    // after all options, so their order does not matter.
    if (bridge->backMs >= 0 && bridge->vanishAfter < 0) {
        *error = "'back' needs 'vanish'";
        return false;
    }
    return true;
}

} // namespace

std::vector<BridgeConfig> parseSimConfig(const std::string &text, std::string *error)
{
    std::vector<BridgeConfig> bridges;
    // Cleared so that a successful parse leaves no earlier message behind.
    error->clear();
    if (trimmed(text).empty())
        return bridges;
    const std::vector<std::string> parts = split(text, ';');
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (trimmed(parts[i]).empty())
            continue;
        BridgeConfig bridge;
        // Each part starts from a default-constructed BridgeConfig, so options never carry over
        // from one bridge to the next.
        if (!parseBridge(parts[i], int(bridges.size()), &bridge, error)) {
            *error = "bridge " + std::to_string(i + 1) + ": " + *error;
            return {};
        }
        bridges.push_back(bridge);
    }
    return bridges;
}

} // namespace kvsim
