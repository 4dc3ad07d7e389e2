#pragma once

// The HID-to-UART bridge interface that the CP2110 driver loads at run time: the
// 28 HidUart_ entry points with C linkage, their status codes and option values.
// Our own library (libslabhidtouart.so) implements it for real CP2110 bridges
// (through hidapi) and simulated ones; the driver only resolves the names.

#include "bridgeapi.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void *HidUartDevice;
typedef int HidUartStatus;

enum {
    HIDUART_SUCCESS = 0x00,
    HIDUART_DEVICE_NOT_FOUND = 0x01,
    HIDUART_INVALID_HANDLE = 0x02,
    HIDUART_INVALID_DEVICE_OBJECT = 0x03,
    HIDUART_INVALID_PARAMETER = 0x04,
    HIDUART_INVALID_REQUEST_LENGTH = 0x05,
    HIDUART_READ_ERROR = 0x10,
    HIDUART_WRITE_ERROR = 0x11,
    HIDUART_READ_TIMED_OUT = 0x12,
    HIDUART_WRITE_TIMED_OUT = 0x13,
    HIDUART_DEVICE_IO_FAILED = 0x14,
    HIDUART_DEVICE_ACCESS_ERROR = 0x15,
    HIDUART_DEVICE_NOT_SUPPORTED = 0x16,
    HIDUART_UNKNOWN_ERROR = 0xFF
};

// Options of HidUart_GetString.
enum {
    HIDUART_STRING_VID = 1,
    HIDUART_STRING_PID = 2,
    HIDUART_STRING_PATH = 3,
    HIDUART_STRING_SERIAL = 4,
    HIDUART_STRING_MANUFACTURER = 5,
    HIDUART_STRING_PRODUCT = 6
};

// The string buffers the driver hands to HidUart_GetString.
enum { HIDUART_SERIAL_BUFFER_SIZE = 260, HIDUART_PATH_BUFFER_SIZE = 512 };

KV_BRIDGE_API HidUartStatus HidUart_GetNumDevices(uint32_t *numDevices, uint16_t vid, uint16_t pid);
KV_BRIDGE_API HidUartStatus HidUart_GetString(uint32_t deviceNum, uint16_t vid, uint16_t pid,
                                              char *deviceString, uint32_t options);
KV_BRIDGE_API HidUartStatus HidUart_GetOpenedString(HidUartDevice device, char *deviceString,
                                                    uint32_t options);
KV_BRIDGE_API HidUartStatus HidUart_GetIndexedString(uint32_t deviceNum, uint16_t vid, uint16_t pid,
                                                     uint32_t stringIndex, char *deviceString);
KV_BRIDGE_API HidUartStatus HidUart_GetAttributes(uint32_t deviceNum, uint16_t vid, uint16_t pid,
                                                  uint16_t *deviceVid, uint16_t *devicePid,
                                                  uint16_t *releaseNumber);
KV_BRIDGE_API HidUartStatus HidUart_GetOpenedAttributes(HidUartDevice device, uint16_t *deviceVid,
                                                        uint16_t *devicePid,
                                                        uint16_t *releaseNumber);
KV_BRIDGE_API HidUartStatus HidUart_Open(HidUartDevice *device, uint32_t deviceNum, uint16_t vid,
                                         uint16_t pid);
KV_BRIDGE_API HidUartStatus HidUart_Close(HidUartDevice device);
KV_BRIDGE_API HidUartStatus HidUart_IsOpened(HidUartDevice device, int *opened);
KV_BRIDGE_API HidUartStatus HidUart_SetUartEnable(HidUartDevice device, int enable);
KV_BRIDGE_API HidUartStatus HidUart_GetUartEnable(HidUartDevice device, int *enable);
KV_BRIDGE_API HidUartStatus HidUart_Read(HidUartDevice device, uint8_t *buffer,
                                         uint32_t numBytesToRead, uint32_t *numBytesRead);
KV_BRIDGE_API HidUartStatus HidUart_Write(HidUartDevice device, uint8_t *buffer,
                                          uint32_t numBytesToWrite, uint32_t *numBytesWritten);
KV_BRIDGE_API HidUartStatus HidUart_FlushBuffers(HidUartDevice device, int flushTransmit,
                                                 int flushReceive);
KV_BRIDGE_API HidUartStatus HidUart_SetTimeouts(HidUartDevice device, uint32_t readTimeoutMs,
                                                uint32_t writeTimeoutMs);
KV_BRIDGE_API HidUartStatus HidUart_GetTimeouts(HidUartDevice device, uint32_t *readTimeoutMs,
                                                uint32_t *writeTimeoutMs);
KV_BRIDGE_API HidUartStatus HidUart_GetUartStatus(HidUartDevice device, uint16_t *transmitFifo,
                                                  uint16_t *receiveFifo, uint8_t *errorStatus,
                                                  uint8_t *lineBreakStatus);
KV_BRIDGE_API HidUartStatus HidUart_SetUartConfig(HidUartDevice device, uint32_t baudRate,
                                                  uint8_t dataBits, uint8_t parity,
                                                  uint8_t stopBits, uint8_t flowControl);
KV_BRIDGE_API HidUartStatus HidUart_GetUartConfig(HidUartDevice device, uint32_t *baudRate,
                                                  uint8_t *dataBits, uint8_t *parity,
                                                  uint8_t *stopBits, uint8_t *flowControl);
KV_BRIDGE_API HidUartStatus HidUart_StartBreak(HidUartDevice device, uint8_t durationMs);
KV_BRIDGE_API HidUartStatus HidUart_StopBreak(HidUartDevice device);
KV_BRIDGE_API HidUartStatus HidUart_Reset(HidUartDevice device);
KV_BRIDGE_API HidUartStatus HidUart_ReadLatch(HidUartDevice device, uint16_t *latchValue);
KV_BRIDGE_API HidUartStatus HidUart_WriteLatch(HidUartDevice device, uint16_t latchValue,
                                               uint16_t latchMask);
KV_BRIDGE_API HidUartStatus HidUart_GetPartNumber_T(HidUartDevice device, uint8_t *partNumber,
                                                    uint8_t *version);
KV_BRIDGE_API HidUartStatus HidUart_GetLibraryVersion(uint8_t *major, uint8_t *minor, int *release);
KV_BRIDGE_API HidUartStatus HidUart_GetHidLibraryVersion(uint8_t *major, uint8_t *minor,
                                                         int *release);
KV_BRIDGE_API HidUartStatus HidUart_GetHidGuid(void *guid);

// Extras of our simulated bridges, for tests; the driver never calls them.
// Forgets every simulated bridge and the call log; the next enumeration reads
// KV4410_SIM afresh. Open handles stay valid until closed.
KV_BRIDGE_API void KvSim_Reset(void);
// Copies the call log (one line per HidUart_ call, oldest first, each ending in
// '\n') NUL-terminated into `buffer`; returns the length the full log needs,
// without the NUL.
KV_BRIDGE_API uint32_t KvSim_CallLog(char *buffer, uint32_t size);
KV_BRIDGE_API void KvSim_ClearCallLog(void);

#ifdef __cplusplus
}
#endif
