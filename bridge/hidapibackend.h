#pragma once

// Real CP2110 bridges through hidapi (hidraw), behind the HidUart_ entry
// points. Enumeration keeps a snapshot that the index-based calls use until
// the next enumeration. Each open bridge has its own lock, so a read on one
// handle never holds up another; a handle is valid from Open until Close.

#include "hiduart.h"

#include <cstdint>

namespace kvbridge
{

// Enumerates the real bridges with this VID and PID (neither may be 0) and
// keeps them as the snapshot; returns how many there are.
uint32_t realEnumerate(uint16_t vid, uint16_t pid);
// Bridges in the snapshot for this VID and PID (0 for others).
uint32_t realCount(uint16_t vid, uint16_t pid);
// True when `device` is an open handle of this backend.
bool realOwns(HidUartDevice device);

HidUartStatus realGetString(uint32_t index, char *text, uint32_t options);
HidUartStatus realGetAttributes(uint32_t index, uint16_t *vid, uint16_t *pid, uint16_t *release);
HidUartStatus realOpen(HidUartDevice *device, uint32_t index);

HidUartStatus realClose(HidUartDevice device);
HidUartStatus realIsOpened(HidUartDevice device, int *opened);
HidUartStatus realGetOpenedString(HidUartDevice device, char *text, uint32_t options);
HidUartStatus realGetOpenedAttributes(HidUartDevice device, uint16_t *vid, uint16_t *pid,
                                      uint16_t *release);
HidUartStatus realSetUartEnable(HidUartDevice device, int enable);
HidUartStatus realGetUartEnable(HidUartDevice device, int *enable);
HidUartStatus realRead(HidUartDevice device, uint8_t *buffer, uint32_t count, uint32_t *read);
HidUartStatus realWrite(HidUartDevice device, const uint8_t *buffer, uint32_t count,
                        uint32_t *written);
HidUartStatus realFlush(HidUartDevice device, int transmit, int receive);
HidUartStatus realSetTimeouts(HidUartDevice device, uint32_t readMs, uint32_t writeMs);
HidUartStatus realGetTimeouts(HidUartDevice device, uint32_t *readMs, uint32_t *writeMs);
HidUartStatus realGetUartStatus(HidUartDevice device, uint16_t *transmitFifo, uint16_t *receiveFifo,
                                uint8_t *errors, uint8_t *lineBreak);
HidUartStatus realSetUartConfig(HidUartDevice device, uint32_t baudRate, uint8_t dataBits,
                                uint8_t parity, uint8_t stopBits, uint8_t flowControl);
HidUartStatus realGetUartConfig(HidUartDevice device, uint32_t *baudRate, uint8_t *dataBits,
                                uint8_t *parity, uint8_t *stopBits, uint8_t *flowControl);
HidUartStatus realStartBreak(HidUartDevice device, uint8_t durationMs);
HidUartStatus realStopBreak(HidUartDevice device);
HidUartStatus realGetPartNumber(HidUartDevice device, uint8_t *partNumber, uint8_t *version);

// Copies `text` NUL-terminated into `buffer` of `size` bytes, cut at a UTF-8
// character boundary when it does not fit.
void copyUtf8(const char *text, std::size_t length, char *buffer, std::size_t size);

} // namespace kvbridge
