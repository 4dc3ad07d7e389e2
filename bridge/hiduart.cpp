// libslabhidtouart.so: the HidUart_ interface over simulated bridges chosen by
// KV4410_SIM. Every entry point takes one lock and never waits for data.

#include "hiduart.h"

#include "simconfig.h"
#include "simstream.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

constexpr uint16_t kVid = 0x10C4;
constexpr uint16_t kPid = 0xEA80;
constexpr std::size_t kMaxLogLines = 100000;

struct Bridge {
    kvsim::BridgeConfig config;
    std::vector<uint8_t> capture;
    bool open = false;
    bool gone = false; // vanished: no longer enumerated, reads fail
};

// One open handle.
struct Session {
    std::shared_ptr<Bridge> bridge;
    kvsim::SimStream stream;
    Clock::time_point start = Clock::now();
    int64_t delivered = 0;
    unsigned id = 0;

    Session(std::shared_ptr<Bridge> b, unsigned n)
        : bridge(std::move(b)), stream(bridge->config, bridge->capture), id(n)
    {
    }
    int64_t nowTick() const
    {
        const auto us =
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
        return us * kvsim::kTicksPerSecond / 1000000;
    }
};

struct State {
    std::mutex mutex;
    bool loaded = false;
    std::string loadedConfig;
    std::vector<std::shared_ptr<Bridge>> bridges;
    std::set<Session *> sessions;
    unsigned nextSessionId = 1;
    std::deque<std::string> log;
};

State &state()
{
    static State *s = new State; // lives until the process ends
    return *s;
}

void logCall(State &s, const char *format, ...) __attribute__((format(printf, 2, 3)));
void logCall(State &s, const char *format, ...)
{
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (s.log.size() >= kMaxLogLines)
        s.log.erase(s.log.begin(), s.log.begin() + kMaxLogLines / 2);
    s.log.emplace_back(line);
}

// Reads KV4410_SIM when it differs from what the bridges were built from.
void loadBridges(State &s)
{
    const char *env = std::getenv("KV4410_SIM");
    const std::string text = env ? env : "";
    if (s.loaded && text == s.loadedConfig)
        return;
    s.loaded = true;
    s.loadedConfig = text;
    s.bridges.clear();
    std::string error;
    for (const kvsim::BridgeConfig &config : kvsim::parseSimConfig(text, &error)) {
        auto bridge = std::make_shared<Bridge>();
        bridge->config = config;
        if (config.source == kvsim::Source::Replay) {
            std::ifstream file(config.file, std::ios::binary);
            if (!file) {
                std::fprintf(stderr, "KV4410_SIM: cannot read the replay file %s\n",
                             config.file.c_str());
                continue;
            }
            bridge->capture.assign(std::istreambuf_iterator<char>(file),
                                   std::istreambuf_iterator<char>());
        }
        s.bridges.push_back(bridge);
    }
    if (!error.empty())
        std::fprintf(stderr, "KV4410_SIM: %s\n", error.c_str());
}

std::shared_ptr<Bridge> presentBridge(State &s, uint32_t index, uint16_t vid, uint16_t pid)
{
    if (vid != kVid || pid != kPid)
        return nullptr;
    for (const auto &bridge : s.bridges) {
        if (bridge->gone)
            continue;
        if (index == 0)
            return bridge;
        --index;
    }
    return nullptr;
}

Session *session(State &s, HidUartDevice device)
{
    auto *candidate = static_cast<Session *>(device);
    return s.sessions.count(candidate) ? candidate : nullptr;
}

unsigned sessionId(State &s, HidUartDevice device)
{
    Session *session = ::session(s, device);
    return session ? session->id : 0;
}

void copyString(const std::string &text, char *buffer, std::size_t size)
{
    const std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

HidUartStatus notSupported(const char *name)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    logCall(s, "%s", name);
    return HIDUART_DEVICE_NOT_SUPPORTED;
}

} // namespace

extern "C" {

HidUartStatus HidUart_GetNumDevices(uint32_t *numDevices, uint16_t vid, uint16_t pid)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    logCall(s, "GetNumDevices(0x%04x,0x%04x)", vid, pid);
    if (!numDevices)
        return HIDUART_INVALID_PARAMETER;
    loadBridges(s);
    uint32_t count = 0;
    while (presentBridge(s, count, vid, pid))
        ++count;
    *numDevices = count;
    return HIDUART_SUCCESS;
}

HidUartStatus HidUart_GetString(uint32_t deviceNum, uint16_t vid, uint16_t pid, char *deviceString,
                                uint32_t options)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    logCall(s, "GetString(%u,0x%04x,0x%04x,%u)", deviceNum, vid, pid, options);
    if (!deviceString)
        return HIDUART_INVALID_PARAMETER;
    const std::shared_ptr<Bridge> bridge = presentBridge(s, deviceNum, vid, pid);
    if (!bridge)
        return HIDUART_DEVICE_NOT_FOUND;
    char number[8];
    switch (options) {
    case HIDUART_STRING_VID:
        std::snprintf(number, sizeof number, "%04X", kVid);
        copyString(number, deviceString, HIDUART_SERIAL_BUFFER_SIZE);
        break;
    case HIDUART_STRING_PID:
        std::snprintf(number, sizeof number, "%04X", kPid);
        copyString(number, deviceString, HIDUART_SERIAL_BUFFER_SIZE);
        break;
    case HIDUART_STRING_PATH:
        copyString(bridge->config.path, deviceString, HIDUART_PATH_BUFFER_SIZE);
        break;
    case HIDUART_STRING_SERIAL:
        copyString(bridge->config.serial, deviceString, HIDUART_SERIAL_BUFFER_SIZE);
        break;
    case HIDUART_STRING_MANUFACTURER:
        copyString("kv4410 simulator", deviceString, HIDUART_SERIAL_BUFFER_SIZE);
        break;
    case HIDUART_STRING_PRODUCT:
        copyString("Simulated HID-to-UART bridge", deviceString, HIDUART_SERIAL_BUFFER_SIZE);
        break;
    default:
        return HIDUART_INVALID_PARAMETER;
    }
    return HIDUART_SUCCESS;
}

HidUartStatus HidUart_Open(HidUartDevice *device, uint32_t deviceNum, uint16_t vid, uint16_t pid)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    logCall(s, "Open(%u,0x%04x,0x%04x)", deviceNum, vid, pid);
    if (!device)
        return HIDUART_INVALID_PARAMETER;
    *device = nullptr;
    const std::shared_ptr<Bridge> bridge = presentBridge(s, deviceNum, vid, pid);
    if (!bridge)
        return HIDUART_DEVICE_NOT_FOUND;
    if (bridge->config.openFails || bridge->open)
        return HIDUART_DEVICE_ACCESS_ERROR;
    if (bridge->config.nullHandle)
        return HIDUART_SUCCESS;
    auto *session = new Session(bridge, s.nextSessionId++);
    s.sessions.insert(session);
    bridge->open = true;
    *device = session;
    return HIDUART_SUCCESS;
}

HidUartStatus HidUart_Close(HidUartDevice device)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    logCall(s, "Close(h%u)", sessionId(s, device));
    Session *session = ::session(s, device);
    if (!session)
        return HIDUART_INVALID_HANDLE;
    session->bridge->open = false;
    s.sessions.erase(session);
    delete session;
    return HIDUART_SUCCESS;
}

// A test build leaves this entry point out, to show how the driver copes with
// a library that lacks one.
#ifndef KV_BRIDGE_WITHOUT_READ
HidUartStatus HidUart_Read(HidUartDevice device, uint8_t *buffer, uint32_t numBytesToRead,
                           uint32_t *numBytesRead)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    logCall(s, "Read(h%u,%u)", sessionId(s, device), numBytesToRead);
    if (numBytesRead)
        *numBytesRead = 0;
    Session *session = ::session(s, device);
    if (!session)
        return HIDUART_INVALID_HANDLE;
    if (!buffer || !numBytesRead)
        return HIDUART_INVALID_PARAMETER;
    if (numBytesToRead == 0)
        return HIDUART_INVALID_REQUEST_LENGTH;
    Bridge &bridge = *session->bridge;
    if (bridge.gone)
        return HIDUART_DEVICE_IO_FAILED;
    if (bridge.config.readFails)
        return HIDUART_READ_ERROR;

    std::size_t limit = numBytesToRead;
    if (bridge.config.maxRead > 0)
        limit = std::min<std::size_t>(limit, bridge.config.maxRead);
    if (bridge.config.vanishAfter >= 0)
        limit = std::min<std::size_t>(limit,
                                      std::size_t(bridge.config.vanishAfter - session->delivered));
    const std::size_t n = session->stream.read(buffer, limit, session->nowTick());
    session->delivered += int64_t(n);
    *numBytesRead = uint32_t(n);
    if (bridge.config.vanishAfter >= 0 && session->delivered >= bridge.config.vanishAfter)
        bridge.gone = true; // the next read finds the bridge unplugged
    return n == numBytesToRead ? HIDUART_SUCCESS : HIDUART_READ_TIMED_OUT;
}
#endif

HidUartStatus HidUart_FlushBuffers(HidUartDevice device, int flushTransmit, int flushReceive)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    logCall(s, "FlushBuffers(h%u,%d,%d)", sessionId(s, device), flushTransmit, flushReceive);
    Session *session = ::session(s, device);
    if (!session)
        return HIDUART_INVALID_HANDLE;
    if (flushReceive)
        session->stream.discard(session->nowTick());
    return HIDUART_SUCCESS;
}

HidUartStatus HidUart_SetTimeouts(HidUartDevice device, uint32_t readTimeoutMs,
                                  uint32_t writeTimeoutMs)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    logCall(s, "SetTimeouts(h%u,%u,%u)", sessionId(s, device), readTimeoutMs, writeTimeoutMs);
    // Reads never wait here, whatever the time-out.
    return ::session(s, device) ? HIDUART_SUCCESS : HIDUART_INVALID_HANDLE;
}

HidUartStatus HidUart_SetUartConfig(HidUartDevice device, uint32_t baudRate, uint8_t dataBits,
                                    uint8_t parity, uint8_t stopBits, uint8_t flowControl)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    logCall(s, "SetUartConfig(h%u,%u,%u,%u,%u,%u)", sessionId(s, device), baudRate, dataBits,
            parity, stopBits, flowControl);
    return ::session(s, device) ? HIDUART_SUCCESS : HIDUART_INVALID_HANDLE;
}

// What the program never calls: not supported by the simulated bridges.
HidUartStatus HidUart_GetOpenedString(HidUartDevice, char *, uint32_t)
{
    return notSupported("GetOpenedString");
}
HidUartStatus HidUart_GetIndexedString(uint32_t, uint16_t, uint16_t, uint32_t, char *)
{
    return notSupported("GetIndexedString");
}
HidUartStatus HidUart_GetAttributes(uint32_t, uint16_t, uint16_t, uint16_t *, uint16_t *,
                                    uint16_t *)
{
    return notSupported("GetAttributes");
}
HidUartStatus HidUart_GetOpenedAttributes(HidUartDevice, uint16_t *, uint16_t *, uint16_t *)
{
    return notSupported("GetOpenedAttributes");
}
HidUartStatus HidUart_IsOpened(HidUartDevice, int *)
{
    return notSupported("IsOpened");
}
HidUartStatus HidUart_SetUartEnable(HidUartDevice, int)
{
    return notSupported("SetUartEnable");
}
HidUartStatus HidUart_GetUartEnable(HidUartDevice, int *)
{
    return notSupported("GetUartEnable");
}
HidUartStatus HidUart_Write(HidUartDevice, uint8_t *, uint32_t, uint32_t *)
{
    return notSupported("Write");
}
HidUartStatus HidUart_GetTimeouts(HidUartDevice, uint32_t *, uint32_t *)
{
    return notSupported("GetTimeouts");
}
HidUartStatus HidUart_GetUartStatus(HidUartDevice, uint16_t *, uint16_t *, uint8_t *, uint8_t *)
{
    return notSupported("GetUartStatus");
}
HidUartStatus HidUart_GetUartConfig(HidUartDevice, uint32_t *, uint8_t *, uint8_t *, uint8_t *,
                                    uint8_t *)
{
    return notSupported("GetUartConfig");
}
HidUartStatus HidUart_StartBreak(HidUartDevice, uint8_t)
{
    return notSupported("StartBreak");
}
HidUartStatus HidUart_StopBreak(HidUartDevice)
{
    return notSupported("StopBreak");
}
HidUartStatus HidUart_Reset(HidUartDevice)
{
    return notSupported("Reset");
}
HidUartStatus HidUart_ReadLatch(HidUartDevice, uint16_t *)
{
    return notSupported("ReadLatch");
}
HidUartStatus HidUart_WriteLatch(HidUartDevice, uint16_t, uint16_t)
{
    return notSupported("WriteLatch");
}
HidUartStatus HidUart_GetPartNumber_T(HidUartDevice, uint8_t *, uint8_t *)
{
    return notSupported("GetPartNumber_T");
}
HidUartStatus HidUart_GetLibraryVersion(uint8_t *, uint8_t *, int *)
{
    return notSupported("GetLibraryVersion");
}
HidUartStatus HidUart_GetHidLibraryVersion(uint8_t *, uint8_t *, int *)
{
    return notSupported("GetHidLibraryVersion");
}
HidUartStatus HidUart_GetHidGuid(void *)
{
    return notSupported("GetHidGuid");
}

void KvSim_Reset(void)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.loaded = false;
    s.loadedConfig.clear();
    s.bridges.clear();
    s.log.clear();
    s.nextSessionId = 1;
}

uint32_t KvSim_CallLog(char *buffer, uint32_t size)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::string all;
    for (const std::string &line : s.log)
        all += line + '\n';
    if (buffer && size > 0)
        copyString(all, buffer, size);
    return uint32_t(all.size());
}

void KvSim_ClearCallLog(void)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.log.clear();
}

} // extern "C"
