// libslabhidtouart.so: the HidUart_ interface over real CP2110 bridges (hidapi)
// and the simulated bridges chosen by KV4410_SIM. Enumeration lists the real
// bridges first, then the simulated ones; every call on a handle goes to the
// backend that opened it. No exception leaves the library.

#include "hiduart.h"

#include "hidapibackend.h"
#include "simbackend.h"

#include <exception>

using namespace kvbridge;
using namespace kvsim;

namespace
{

// Runs `call`, turning any exception into HIDUART_UNKNOWN_ERROR.
template <typename Call> HidUartStatus guarded(Call call) noexcept
{
    // guarded is noexcept, so an exception thrown by a backend, such as std::bad_alloc, would end
    // the process if it were not caught here and turned into a status the C caller can read.
    try {
        return call();
    } catch (...) {
        return HIDUART_UNKNOWN_ERROR;
    }
}

} // namespace

extern "C" {

// Enumerates both backends before checking numDevices, so even a call with a null pointer
// refreshes the real snapshot and, on the first call, starts the simulated clock that appear
// delays count from.
HidUartStatus HidUart_GetNumDevices(uint32_t *numDevices, uint16_t vid, uint16_t pid)
{
    return guarded([&]() -> HidUartStatus {
        const uint32_t real = realEnumerate(vid, pid);
        const uint32_t simulated = simCount(vid, pid);
        if (!numDevices)
            return HIDUART_INVALID_PARAMETER;
        *numDevices = real + simulated;
        return HIDUART_SUCCESS;
    });
}

// Indices are split by realCount, which reads the snapshot of the last enumeration without
// enumerating again; with 2 real bridges, deviceNum 3 becomes simulated index 1.
HidUartStatus HidUart_GetString(uint32_t deviceNum, uint16_t vid, uint16_t pid, char *deviceString,
                                uint32_t options)
{
    return guarded([&]() -> HidUartStatus {
        const uint32_t real = realCount(vid, pid);
        if (deviceNum < real)
            return realGetString(deviceNum, deviceString, options);
        return simGetString(deviceNum - real, vid, pid, deviceString, options);
    });
}

HidUartStatus HidUart_GetAttributes(uint32_t deviceNum, uint16_t vid, uint16_t pid,
                                    uint16_t *deviceVid, uint16_t *devicePid,
                                    uint16_t *releaseNumber)
{
    return guarded([&]() -> HidUartStatus {
        // Simulated bridges have no attributes: the one-argument simNotSupported answers
        // HIDUART_DEVICE_NOT_SUPPORTED for any index past the real ones, even one with no bridge
        // behind it.
        if (deviceNum < realCount(vid, pid))
            return realGetAttributes(deviceNum, deviceVid, devicePid, releaseNumber);
        return simNotSupported("GetAttributes");
    });
}

// Uses the same split as HidUart_GetString, so the index must come from the same enumeration;
// later calls on the handle are routed by realOwns.
HidUartStatus HidUart_Open(HidUartDevice *device, uint32_t deviceNum, uint16_t vid, uint16_t pid)
{
    return guarded([&]() -> HidUartStatus {
        const uint32_t real = realCount(vid, pid);
        if (deviceNum < real)
            return realOpen(device, deviceNum);
        return simOpen(device, deviceNum - real, vid, pid);
    });
}

HidUartStatus HidUart_Close(HidUartDevice device)
{
    // Any handle the real backend does not own goes to the simulated backend, which answers
    // HIDUART_INVALID_HANDLE when no session is stored under it.
    return guarded([&] { return realOwns(device) ? realClose(device) : simClose(device); });
}

// A test build leaves this entry point out, to show how the driver copes with
// a library that lacks one.
#ifndef KV_BRIDGE_WITHOUT_READ
HidUartStatus HidUart_Read(HidUartDevice device, uint8_t *buffer, uint32_t numBytesToRead,
                           uint32_t *numBytesRead)
{
    // Reads are the one data call both backends serve; simulated reads never wait and report a
    // short read as HIDUART_READ_TIMED_OUT.
    return guarded([&] {
        return realOwns(device) ? realRead(device, buffer, numBytesToRead, numBytesRead)
                                : simRead(device, buffer, numBytesToRead, numBytesRead);
    });
}
#endif

HidUartStatus HidUart_FlushBuffers(HidUartDevice device, int flushTransmit, int flushReceive)
{
    return guarded([&] {
        // Simulated bridges act only on the receive flag.
        return realOwns(device) ? realFlush(device, flushTransmit, flushReceive)
                                : simFlush(device, flushTransmit, flushReceive);
    });
}

HidUartStatus HidUart_SetTimeouts(HidUartDevice device, uint32_t readTimeoutMs,
                                  uint32_t writeTimeoutMs)
{
    return guarded([&] {
        return realOwns(device) ? realSetTimeouts(device, readTimeoutMs, writeTimeoutMs)
                                : simSetTimeouts(device, readTimeoutMs, writeTimeoutMs);
    });
}

HidUartStatus HidUart_SetUartConfig(HidUartDevice device, uint32_t baudRate, uint8_t dataBits,
                                    uint8_t parity, uint8_t stopBits, uint8_t flowControl)
{
    // The simulated backend checks only the handle and logs the values, so any configuration
    // succeeds there.
    return guarded([&] {
        return realOwns(device)
                   ? realSetUartConfig(device, baudRate, dataBits, parity, stopBits, flowControl)
                   : simSetUartConfig(device, baudRate, dataBits, parity, stopBits, flowControl);
    });
}

// Calls on a handle that real bridges answer and simulated ones do not support.
#define KV_REAL_ONLY(name, ...)                                                                    \
    guarded([&] {                                                                                  \
        return realOwns(device) ? real##name(device, __VA_ARGS__)                                  \
                                : simNotSupported(#name, device);                                  \
    })

// KV_REAL_ONLY pastes real before the name, so this calls realGetOpenedString; on a simulated
// handle the log gets the name and the status is HIDUART_DEVICE_NOT_SUPPORTED, or
// HIDUART_INVALID_HANDLE for a handle with no session.
HidUartStatus HidUart_GetOpenedString(HidUartDevice device, char *deviceString, uint32_t options)
{
    return KV_REAL_ONLY(GetOpenedString, deviceString, options);
}
HidUartStatus HidUart_GetOpenedAttributes(HidUartDevice device, uint16_t *deviceVid,
                                          uint16_t *devicePid, uint16_t *releaseNumber)
{
    return KV_REAL_ONLY(GetOpenedAttributes, deviceVid, devicePid, releaseNumber);
}
HidUartStatus HidUart_IsOpened(HidUartDevice device, int *opened)
{
    return KV_REAL_ONLY(IsOpened, opened);
}
HidUartStatus HidUart_SetUartEnable(HidUartDevice device, int enable)
{
    return KV_REAL_ONLY(SetUartEnable, enable);
}
HidUartStatus HidUart_GetUartEnable(HidUartDevice device, int *enable)
{
    return KV_REAL_ONLY(GetUartEnable, enable);
}
// Simulated bridges take no writes and leave numBytesWritten as it is; the driver's buffer goes on
// to realWrite as a const pointer.
HidUartStatus HidUart_Write(HidUartDevice device, uint8_t *buffer, uint32_t numBytesToWrite,
                            uint32_t *numBytesWritten)
{
    return KV_REAL_ONLY(Write, buffer, numBytesToWrite, numBytesWritten);
}
HidUartStatus HidUart_GetTimeouts(HidUartDevice device, uint32_t *readTimeoutMs,
                                  uint32_t *writeTimeoutMs)
{
    return KV_REAL_ONLY(GetTimeouts, readTimeoutMs, writeTimeoutMs);
}
HidUartStatus HidUart_GetUartStatus(HidUartDevice device, uint16_t *transmitFifo,
                                    uint16_t *receiveFifo, uint8_t *errorStatus,
                                    uint8_t *lineBreakStatus)
{
    return KV_REAL_ONLY(GetUartStatus, transmitFifo, receiveFifo, errorStatus, lineBreakStatus);
}
HidUartStatus HidUart_GetUartConfig(HidUartDevice device, uint32_t *baudRate, uint8_t *dataBits,
                                    uint8_t *parity, uint8_t *stopBits, uint8_t *flowControl)
{
    return KV_REAL_ONLY(GetUartConfig, baudRate, dataBits, parity, stopBits, flowControl);
}
HidUartStatus HidUart_StartBreak(HidUartDevice device, uint8_t durationMs)
{
    return KV_REAL_ONLY(StartBreak, durationMs);
}
HidUartStatus HidUart_StopBreak(HidUartDevice device)
{
    // Written out because KV_REAL_ONLY needs at least one argument after device; with none, the
    // expansion would be a call with a trailing comma.
    return guarded([&] {
        return realOwns(device) ? realStopBreak(device) : simNotSupported("StopBreak", device);
    });
}
HidUartStatus HidUart_GetPartNumber_T(HidUartDevice device, uint8_t *partNumber, uint8_t *version)
{
    // Also written out: the macro would paste the name into realGetPartNumber_T, while the real
    // backend's function is realGetPartNumber.
    return guarded([&] {
        return realOwns(device) ? realGetPartNumber(device, partNumber, version)
                                : simNotSupported("GetPartNumber_T", device);
    });
}

#undef KV_REAL_ONLY

// Not supported: a reset re-enumerates the chip (handles go stale), and the
// latch (GPIO) and the rest are not used by the program.
HidUartStatus HidUart_Reset(HidUartDevice device)
{
    // A real handle gets HIDUART_DEVICE_NOT_SUPPORTED straight away, without the backend checking
    // that the handle is still open.
    return guarded([&] {
        return realOwns(device) ? HidUartStatus(HIDUART_DEVICE_NOT_SUPPORTED)
                                : simNotSupported("Reset", device);
    });
}
HidUartStatus HidUart_ReadLatch(HidUartDevice device, uint16_t *)
{
    return guarded([&] {
        return realOwns(device) ? HidUartStatus(HIDUART_DEVICE_NOT_SUPPORTED)
                                : simNotSupported("ReadLatch", device);
    });
}
HidUartStatus HidUart_WriteLatch(HidUartDevice device, uint16_t, uint16_t)
{
    return guarded([&] {
        return realOwns(device) ? HidUartStatus(HIDUART_DEVICE_NOT_SUPPORTED)
                                : simNotSupported("WriteLatch", device);
    });
}
HidUartStatus HidUart_GetIndexedString(uint32_t, uint16_t, uint16_t, uint32_t, char *)
{
    // No handle here, so the one-argument simNotSupported logs the name and answers
    // HIDUART_DEVICE_NOT_SUPPORTED whatever the arguments.
    return guarded([] { return simNotSupported("GetIndexedString"); });
}
HidUartStatus HidUart_GetLibraryVersion(uint8_t *, uint8_t *, int *)
{
    return guarded([] { return simNotSupported("GetLibraryVersion"); });
}
HidUartStatus HidUart_GetHidLibraryVersion(uint8_t *, uint8_t *, int *)
{
    return guarded([] { return simNotSupported("GetHidLibraryVersion"); });
}
HidUartStatus HidUart_GetHidGuid(void *)
{
    return guarded([] { return simNotSupported("GetHidGuid"); });
}

void KvSim_Reset(void)
{
    // The status is thrown away; guarded only keeps an exception from reaching the C caller.
    guarded([] {
        simReset();
        return HIDUART_SUCCESS;
    });
}

uint32_t KvSim_CallLog(char *buffer, uint32_t size)
{
    // Stays 0 when simCallLog throws, so a failed call reports an empty log.
    uint32_t length = 0;
    guarded([&] {
        length = simCallLog(buffer, size);
        return HIDUART_SUCCESS;
    });
    return length;
}

void KvSim_ClearCallLog(void)
{
    guarded([] {
        simClearCallLog();
        return HIDUART_SUCCESS;
    });
}

} // extern "C"
