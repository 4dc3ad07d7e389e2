#pragma once

// The simulated bridges that KV4410_SIM describes, behind the HidUart_ entry
// points. Every function takes the backend's one lock, logs its call and never
// waits for data. Handles come from newHandleId(); one the backend does not
// know is answered with HIDUART_INVALID_HANDLE.

#include "hiduart.h"

#include <cstdint>

namespace kvsim
{

// Number of simulated bridges with this VID and PID present now.
uint32_t simCount(uint16_t vid, uint16_t pid);
HidUartStatus simGetString(uint32_t index, uint16_t vid, uint16_t pid, char *text,
                           uint32_t options);
HidUartStatus simOpen(HidUartDevice *device, uint32_t index, uint16_t vid, uint16_t pid);
HidUartStatus simClose(HidUartDevice device);
HidUartStatus simRead(HidUartDevice device, uint8_t *buffer, uint32_t count, uint32_t *read);
HidUartStatus simFlush(HidUartDevice device, int transmit, int receive);
HidUartStatus simSetTimeouts(HidUartDevice device, uint32_t readMs, uint32_t writeMs);
HidUartStatus simSetUartConfig(HidUartDevice device, uint32_t baudRate, uint8_t dataBits,
                               uint8_t parity, uint8_t stopBits, uint8_t flowControl);
// Logs `name` and reports HIDUART_DEVICE_NOT_SUPPORTED.
HidUartStatus simNotSupported(const char *name);
// The same for a call on a handle; an unknown handle gives HIDUART_INVALID_HANDLE.
HidUartStatus simNotSupported(const char *name, HidUartDevice device);

void simReset();
uint32_t simCallLog(char *buffer, uint32_t size);
void simClearCallLog();

} // namespace kvsim
