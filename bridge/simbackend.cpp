/*
 * Simulates CP2110 bridges described by the KV4410_SIM environment variable, with all state in one
 * process-wide State under a single mutex that each entry point holds for its whole run. simCount
 * starts the simulated clock on the first enumeration and rebuilds the bridge list whenever the
 * variable's text changes. Index calls then walk only the bridges present at that moment, and
 * those appear, vanish and come back on configured delays. simOpen stores a Session, keyed by a
 * handle id, that owns a SimStream over the bridge's configuration and capture, and simRead draws
 * bytes from it at the tick elapsed since open.
 */
#include "simbackend.h"

#include "handles.h"
#include "simconfig.h"
#include "simstream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kvsim
{

namespace
{

using Clock = std::chrono::steady_clock;

// Only this VID and PID pair finds simulated bridges; presentBridge returns nothing for any other,
// so counts for other pairs are 0.
constexpr uint16_t kVid = 0x10C4;
constexpr uint16_t kPid = 0xEA80;
// When the log reaches this many lines, logLine drops the oldest half in one go.
constexpr std::size_t kMaxLogLines = 100000;
// Largest capture a replay bridge takes: some three days of a 9600-baud line.
constexpr std::size_t kMaxReplayBytes = std::size_t(256) << 20;
constexpr std::size_t kReadPiece = 64 * 1024;

// One configured bridge, shared by State::bridges and every Session opened on it, so a session
// keeps its bridge after a reload or simReset drops it from the list.
struct Bridge {
    BridgeConfig config;
    // Empty for sources other than replay; a replay bridge whose file cannot be read is never
    // built.
    std::shared_ptr<const std::vector<uint8_t>> capture;
    // Set while a session of the current generation is open; simOpen refuses a second open with
    // HIDUART_DEVICE_ACCESS_ERROR.
    bool open = false;
    bool gone = false; // vanished: not enumerated, reads fail
    Clock::time_point vanishedAt;
    unsigned generation = 0; // times it came back after vanishing
};

// One open handle.
struct Session {
    std::shared_ptr<Bridge> bridge;
    SimStream stream;
    Clock::time_point start = Clock::now();
    // Bytes handed out through this session, checked against vanishAfter.
    int64_t delivered = 0;
    unsigned id = 0;
    unsigned generation = 0;

    // stream reads the bridge member, which is declared first and so is already set; b has been
    // moved from by then.
    Session(std::shared_ptr<Bridge> b, unsigned n)
        : bridge(std::move(b)), stream(SimStream::sharing(bridge->config, bridge->capture)), id(n),
          generation(bridge->generation)
    {
    }
    int64_t nowTick() const
    {
        const auto us =
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
        // Multiplies before dividing so fractions of a second survive: 1,500,000 microseconds give
        // 1.5 × kTicksPerSecond ticks.
        return us * kTicksPerSecond / 1000000;
    }
    // False once the bridge went away, also when it has come back since.
    bool attached() const { return !bridge->gone && generation == bridge->generation; }
};

struct State {
    std::mutex mutex;
    bool loaded = false;
    std::string loadedConfig;
    std::vector<std::shared_ptr<Bridge>> bridges;
    std::map<uintptr_t, std::unique_ptr<Session>> sessions;
    unsigned nextSessionId = 1;
    std::deque<std::string> log;
    // The line of the last read: a link reads with the same arguments some 33 times a
    // second, and copying the line costs less than formatting it again.
    std::string readLine;
    // Session id and count of the call readLine was made for; a read that differs in either
    // formats a new line.
    unsigned readSession = 0;
    uint32_t readCount = 0;
    bool enumerated = false;
    Clock::time_point firstEnumeration;
};

State &state()
{
    // Never deleted, so no destructor runs at exit and calls made during static destruction still
    // find a live State.
    static State *s = new State; // lives until the process ends
    return *s;
}

void logLine(State &s, const std::string &line)
{
    // Dropping half at once keeps trimming rare: at 100000 lines the oldest 50000 go, and the next
    // trim comes 50000 lines later.
    if (s.log.size() >= kMaxLogLines)
        s.log.erase(s.log.begin(), s.log.begin() + kMaxLogLines / 2);
    s.log.push_back(line);
}

void logCall(State &s, const char *format, ...) __attribute__((format(printf, 2, 3)));
void logCall(State &s, const char *format, ...)
{
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    logLine(s, line);
}

// Reads a replay capture: a regular file only (never a folder, FIFO or device,
// which could block or never end), in bounded pieces, up to kMaxReplayBytes.
bool readCapture(const std::string &name, std::vector<uint8_t> *bytes, std::string *error)
{
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer, so the S_ISREG check below
    // can refuse it.
    const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        *error = std::strerror(errno);
        return false;
    }
    struct stat info;
    bool ok = false;
    if (::fstat(fd, &info) != 0) {
        *error = std::strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
        *error = "not a regular file";
    } else if (uint64_t(info.st_size) > kMaxReplayBytes) {
        *error = "larger than 256 MiB";
    } else {
        bytes->clear();
        // The fstat size only sizes the reservation; the loop reads until end of file, within the
        // limit.
        bytes->reserve(std::size_t(info.st_size));
        ok = true;
        for (;;) {
            const std::size_t at = bytes->size();
            if (at >= kMaxReplayBytes)
                break; // checked below: one byte more is too many
            // Capping each piece at what is left keeps the vector from ever growing past
            // kMaxReplayBytes.
            const std::size_t piece = std::min(kReadPiece, kMaxReplayBytes - at);
            bytes->resize(at + piece);
            const ssize_t n = ::read(fd, bytes->data() + at, piece);
            if (n < 0 && errno == EINTR) {
                bytes->resize(at);
                continue;
            }
            if (n < 0) {
                *error = std::strerror(errno);
                ok = false;
                break;
            }
            bytes->resize(at + std::size_t(n));
            if (n == 0)
                break;
        }
        // A file that grew past the limit while being read is refused too.
        if (ok && bytes->size() >= kMaxReplayBytes) {
            uint8_t extra;
            // A one-byte probe tells a file of exactly kMaxReplayBytes, which is accepted, from a
            // longer one.
            if (::read(fd, &extra, 1) > 0) {
                *error = "larger than 256 MiB";
                ok = false;
            }
        }
    }
    ::close(fd);
    if (!ok)
        bytes->clear();
    return ok;
}

// Reads KV4410_SIM when it differs from what the bridges were built from.
void loadBridges(State &s)
{
    const char *env = std::getenv("KV4410_SIM");
    const std::string text = env ? env : "";
    // An unset variable reads as empty text, the same as an empty one; unchanged text keeps the
    // bridges and their presence state.
    if (s.loaded && text == s.loadedConfig)
        return;
    s.loaded = true;
    s.loadedConfig = text;
    // Old bridges leave the list here; sessions opened on them keep their own Bridge through the
    // shared pointer.
    s.bridges.clear();
    std::string error;
    for (const BridgeConfig &config : parseSimConfig(text, &error)) {
        auto bridge = std::make_shared<Bridge>();
        bridge->config = config;
        if (config.source == Source::Replay) {
            auto capture = std::make_shared<std::vector<uint8_t>>();
            std::string why;
            if (!readCapture(config.file, capture.get(), &why)) {
                std::fprintf(stderr, "KV4410_SIM: cannot read the replay file %s: %s\n",
                             config.file.c_str(), why.c_str());
                continue;
            }
            bridge->capture = std::move(capture);
        }
        s.bridges.push_back(bridge);
    }
    if (!error.empty())
        std::fprintf(stderr, "KV4410_SIM: %s\n", error.c_str());
}

// Whether `bridge` is plugged in now; a vanished bridge with back= returns here.
bool isPresent(const State &s, Bridge &bridge, Clock::time_point now)
{
    // Nothing is present before the first enumeration; with appearMs 500 a bridge stays hidden for
    // the first 500 ms after it.
    if (!s.enumerated ||
        now < s.firstEnumeration + std::chrono::milliseconds(bridge.config.appearMs))
        return false;
    if (bridge.gone) {
        // A negative backMs means a vanished bridge never returns; otherwise it is back once
        // backMs has passed since vanishedAt.
        if (bridge.config.backMs < 0 ||
            now < bridge.vanishedAt + std::chrono::milliseconds(bridge.config.backMs))
            return false;
        // Coming back happens here, as a side effect of asking: the bridge is free to open again
        // and its new generation detaches older sessions.
        bridge.gone = false;
        bridge.open = false; // handles of before stay stale
        ++bridge.generation;
    }
    return true;
}

// index counts present bridges only: with the first bridge still hidden and the next two present,
// index 0 gives the second bridge.
std::shared_ptr<Bridge> presentBridge(State &s, uint32_t index, uint16_t vid, uint16_t pid)
{
    if (vid != kVid || pid != kPid)
        return nullptr;
    const Clock::time_point now = Clock::now();
    for (const auto &bridge : s.bridges) {
        if (!isPresent(s, *bridge, now))
            continue;
        if (index == 0)
            return bridge;
        --index;
    }
    return nullptr;
}

Session *session(State &s, HidUartDevice device)
{
    const auto it = s.sessions.find(kvbridge::handleId(device));
    return it == s.sessions.end() ? nullptr : it->second.get();
}

unsigned sessionId(State &s, HidUartDevice device)
{
    Session *session = kvsim::session(s, device);
    return session ? session->id : 0;
}

void copyString(const std::string &text, char *buffer, std::size_t size)
{
    // size must be at least 1; text is cut at a byte count, not at a character boundary, and
    // always ends in a NUL.
    const std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

} // namespace

uint32_t simCount(uint16_t vid, uint16_t pid)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    logCall(s, "GetNumDevices(0x%04x,0x%04x)", vid, pid);
    if (!s.enumerated) {
        s.enumerated = true;
        s.firstEnumeration = Clock::now();
    }
    loadBridges(s);
    uint32_t count = 0;
    // Asks for index 0, 1, 2 and so on until one is absent, so count is the number of present
    // bridges.
    while (presentBridge(s, count, vid, pid))
        ++count;
    return count;
}

HidUartStatus simGetString(uint32_t index, uint16_t vid, uint16_t pid, char *text, uint32_t options)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    logCall(s, "GetString(%u,0x%04x,0x%04x,%u)", index, vid, pid, options);
    if (!text)
        return HIDUART_INVALID_PARAMETER;
    const std::shared_ptr<Bridge> bridge = presentBridge(s, index, vid, pid);
    if (!bridge)
        return HIDUART_DEVICE_NOT_FOUND;
    char number[8];
    switch (options) {
    case HIDUART_STRING_VID:
        std::snprintf(number, sizeof number, "%04X", kVid);
        copyString(number, text, HIDUART_SERIAL_BUFFER_SIZE);
        break;
    case HIDUART_STRING_PID:
        std::snprintf(number, sizeof number, "%04X", kPid);
        copyString(number, text, HIDUART_SERIAL_BUFFER_SIZE);
        break;
    case HIDUART_STRING_PATH:
        // Copied before the check, so the caller gets an empty string together with the failure
        // status.
        copyString(bridge->config.path, text, HIDUART_PATH_BUFFER_SIZE);
        // An empty `path=` stands for a string the bridge does not give.
        if (bridge->config.path.empty())
            return HIDUART_DEVICE_IO_FAILED;
        break;
    case HIDUART_STRING_SERIAL:
        copyString(bridge->config.serial, text, HIDUART_SERIAL_BUFFER_SIZE);
        // An empty `serial=` too; `noserial` is a bridge whose serial is empty.
        if (bridge->config.serial.empty() && !bridge->config.noSerial)
            return HIDUART_DEVICE_IO_FAILED;
        break;
    case HIDUART_STRING_MANUFACTURER:
        copyString("kv4410 simulator", text, HIDUART_SERIAL_BUFFER_SIZE);
        break;
    case HIDUART_STRING_PRODUCT:
        copyString("Simulated HID-to-UART bridge", text, HIDUART_SERIAL_BUFFER_SIZE);
        break;
    default:
        return HIDUART_INVALID_PARAMETER;
    }
    return HIDUART_SUCCESS;
}

HidUartStatus simOpen(HidUartDevice *device, uint32_t index, uint16_t vid, uint16_t pid)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    logCall(s, "Open(%u,0x%04x,0x%04x)", index, vid, pid);
    if (!device)
        return HIDUART_INVALID_PARAMETER;
    *device = nullptr;
    const std::shared_ptr<Bridge> bridge = presentBridge(s, index, vid, pid);
    if (!bridge)
        return HIDUART_DEVICE_NOT_FOUND;
    if (bridge->config.openFails || bridge->open)
        return HIDUART_DEVICE_ACCESS_ERROR;
    if (bridge->config.nullHandle)
        return HIDUART_SUCCESS;
    auto session = std::make_unique<Session>(bridge, s.nextSessionId++);
    const uintptr_t id = kvbridge::newHandleId();
    s.sessions.emplace(id, std::move(session));
    bridge->open = true;
    *device = kvbridge::toHandle(id);
    return HIDUART_SUCCESS;
}

HidUartStatus simClose(HidUartDevice device)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    logCall(s, "Close(h%u)", sessionId(s, device));
    Session *session = kvsim::session(s, device);
    if (!session)
        return HIDUART_INVALID_HANDLE;
    // A session from an earlier generation must not free a bridge that came back and may be open
    // under a newer session.
    if (session->generation == session->bridge->generation)
        session->bridge->open = false;
    s.sessions.erase(kvbridge::handleId(device));
    return HIDUART_SUCCESS;
}

HidUartStatus simRead(HidUartDevice device, uint8_t *buffer, uint32_t count, uint32_t *read)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const unsigned id = sessionId(s, device);
    // Logging comes before any check, so invalid reads appear in the log too; a repeat of the
    // previous read's handle and count reuses its line.
    if (s.readLine.empty() || id != s.readSession || count != s.readCount) {
        logCall(s, "Read(h%u,%u)", id, count);
        s.readLine = s.log.back();
        s.readSession = id;
        s.readCount = count;
    } else {
        logLine(s, s.readLine);
    }
    // Zeroed first, so each error below leaves *read at 0 when read is not null.
    if (read)
        *read = 0;
    Session *session = kvsim::session(s, device);
    if (!session)
        return HIDUART_INVALID_HANDLE;
    if (!buffer || !read)
        return HIDUART_INVALID_PARAMETER;
    if (count == 0)
        return HIDUART_INVALID_REQUEST_LENGTH;
    Bridge &bridge = *session->bridge;
    if (!session->attached())
        return HIDUART_DEVICE_IO_FAILED;
    if (bridge.config.readFails)
        return HIDUART_READ_ERROR;

    std::size_t limit = count;
    if (bridge.config.maxRead > 0)
        limit = std::min<std::size_t>(limit, bridge.config.maxRead);
    // Reads stop exactly at vanishAfter: with vanishAfter 1000, 990 bytes delivered and count 64,
    // the limit is 10.
    if (bridge.config.vanishAfter >= 0)
        limit = std::min<std::size_t>(limit,
                                      std::size_t(bridge.config.vanishAfter - session->delivered));
    const std::size_t n = session->stream.read(buffer, limit, session->nowTick());
    session->delivered += int64_t(n);
    *read = uint32_t(n);
    // Reaching the limit marks the bridge gone, so the next read on this session returns
    // HIDUART_DEVICE_IO_FAILED and enumeration hides the bridge until it comes back, if ever.
    if (bridge.config.vanishAfter >= 0 && session->delivered >= bridge.config.vanishAfter) {
        bridge.gone = true; // the next read finds the bridge unplugged
        bridge.vanishedAt = Clock::now();
    }
    // A short read is a time-out: 10 bytes for a count of 64 returns HIDUART_READ_TIMED_OUT with
    // *read set to 10.
    return n == count ? HIDUART_SUCCESS : HIDUART_READ_TIMED_OUT;
}

HidUartStatus simFlush(HidUartDevice device, int transmit, int receive)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    logCall(s, "FlushBuffers(h%u,%d,%d)", sessionId(s, device), transmit, receive);
    Session *session = kvsim::session(s, device);
    if (!session)
        return HIDUART_INVALID_HANDLE;
    if (receive)
        session->stream.discard(session->nowTick());
    return HIDUART_SUCCESS;
}

HidUartStatus simSetTimeouts(HidUartDevice device, uint32_t readMs, uint32_t writeMs)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    logCall(s, "SetTimeouts(h%u,%u,%u)", sessionId(s, device), readMs, writeMs);
    // Reads never wait here, whatever the time-out.
    return session(s, device) ? HIDUART_SUCCESS : HIDUART_INVALID_HANDLE;
}

HidUartStatus simSetUartConfig(HidUartDevice device, uint32_t baudRate, uint8_t dataBits,
                               uint8_t parity, uint8_t stopBits, uint8_t flowControl)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    logCall(s, "SetUartConfig(h%u,%u,%u,%u,%u,%u)", sessionId(s, device), baudRate, dataBits,
            parity, stopBits, flowControl);
    return session(s, device) ? HIDUART_SUCCESS : HIDUART_INVALID_HANDLE;
}

HidUartStatus simNotSupported(const char *name)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    logCall(s, "%s", name);
    return HIDUART_DEVICE_NOT_SUPPORTED;
}

HidUartStatus simNotSupported(const char *name, HidUartDevice device)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    logCall(s, "%s", name);
    return session(s, device) ? HIDUART_DEVICE_NOT_SUPPORTED : HIDUART_INVALID_HANDLE;
}

void simReset()
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Sessions are left alone, so open handles keep their bridges and streams; clearing enumerated
    // makes appear delays count from the next simCount.
    s.loaded = false;
    s.loadedConfig.clear();
    s.bridges.clear();
    s.log.clear();
    s.nextSessionId = 1;
    s.enumerated = false;
}

uint32_t simCallLog(char *buffer, uint32_t size)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::string all;
    for (const std::string &line : s.log)
        all += line + '\n';
    // Returns the full length even when cut: a 5-byte log copied into a 4-byte buffer leaves 3
    // bytes and the NUL, and returns 5.
    if (buffer && size > 0)
        copyString(all, buffer, size);
    return uint32_t(all.size());
}

void simClearCallLog()
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.log.clear();
}

} // namespace kvsim
