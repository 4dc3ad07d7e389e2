#pragma once

// The CP2110's HID reports as plain functions: the feature reports the bridge
// library sends and reads, and the path from interrupt reports to the host-side
// receive buffer. No I/O here; the hidapi backend and the fuzzer call them.

#include "bridgeapi.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>

namespace cp2110
{

// Feature report IDs.
enum ReportId : uint8_t {
    kReset = 0x40,
    kUartEnable = 0x41,
    kUartStatus = 0x42,
    kPurgeFifos = 0x43,
    kVersion = 0x46,
    kUartConfig = 0x50,
    kStartBreak = 0x51,
    kStopBreak = 0x52,
};

// Most UART data bytes in one interrupt report ([N][N bytes]).
constexpr std::size_t kMaxReportData = 63;
// A buffer that holds any interrupt report.
constexpr std::size_t kReportBufferSize = kMaxReportData + 1;
// Baud rates the chip accepts.
constexpr uint32_t kMinBaud = 300;
constexpr uint32_t kMaxBaud = 1000000;

// Whole lengths, report ID included, of the feature reports we use.
constexpr std::size_t kUartEnableLength = 2;
constexpr std::size_t kUartStatusLength = 7;
constexpr std::size_t kPurgeLength = 2;
constexpr std::size_t kVersionLength = 3;
constexpr std::size_t kUartConfigLength = 9;
constexpr std::size_t kBreakLength = 2;

// The one-time-programmable configuration reports; the library never sends them.
constexpr bool isOneTimeProgrammable(uint8_t reportId)
{
    return reportId >= 0x60 && reportId <= 0x6F;
}

// UART settings with the codes of the library interface (data bits 0..3 for
// 5..8, parity 0 none .. 4 space, stop bits 0 short / 1 long, flow 0 none / 1 RTS/CTS).
struct UartConfig {
    uint32_t baudRate = 0;
    uint8_t dataBits = 0;
    uint8_t parity = 0;
    uint8_t stopBits = 0;
    uint8_t flowControl = 0;
};

KV_BRIDGE_API bool isValidUartConfig(const UartConfig &config);

// Report 0x50 for `config`: baud rate big-endian, then parity, flow control,
// data bits, stop bits. False, leaving `report` alone, for values out of range.
KV_BRIDGE_API bool encodeUartConfig(const UartConfig &config,
                                    std::array<uint8_t, kUartConfigLength> *report);
// Reads report 0x50 as the chip returns it; false when it is too short or not 0x50.
KV_BRIDGE_API bool decodeUartConfig(const uint8_t *report, std::size_t length, UartConfig *config);

KV_BRIDGE_API std::array<uint8_t, kUartEnableLength> encodeUartEnable(bool enable);

// Report 0x43 with bit 0x01 for the transmit FIFO and 0x02 for the receive FIFO;
// false when neither is asked for (nothing to send).
KV_BRIDGE_API bool encodePurge(bool transmit, bool receive,
                               std::array<uint8_t, kPurgeLength> *report);

struct UartStatus {
    uint16_t transmitFifo = 0;
    uint16_t receiveFifo = 0;
    uint8_t errors = 0;
    uint8_t lineBreak = 0;
};
KV_BRIDGE_API bool decodeUartStatus(const uint8_t *report, std::size_t length, UartStatus *status);

struct Version {
    uint8_t partNumber = 0;
    uint8_t deviceVersion = 0;
};
KV_BRIDGE_API bool decodeVersion(const uint8_t *report, std::size_t length, Version *version);

// What appendInterruptReport() made of one report.
enum class ReportResult {
    Data,      // every announced byte was appended
    Truncated, // the length byte announced more than was read: the bytes read were appended
    Empty,     // nothing read, or a length byte of 0: nothing appended
    Malformed, // a length byte above 63: the report was dropped
};

// Appends the UART bytes of the interrupt report `report` (the `length` bytes
// one read returned, length byte first) to `rx`. Never reads past `length`.
KV_BRIDGE_API ReportResult appendInterruptReport(const uint8_t *report, std::size_t length,
                                                 std::deque<uint8_t> *rx);

// Moves up to `max` bytes from the front of `rx` to `out`; returns how many.
KV_BRIDGE_API std::size_t takeBytes(std::deque<uint8_t> *rx, uint8_t *out, std::size_t max);

} // namespace cp2110
