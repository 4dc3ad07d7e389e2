/*
 * Turns the CP2110 feature reports into fixed byte arrays and back, and moves UART bytes from
 * interrupt reports into a host-side queue and out of it again. The encoders check their input
 * first and leave the output array untouched when it fails; the decoders check the pointer, the
 * length and the report ID before reading any byte.
 */
#include "cp2110reports.h"

#include <algorithm>

namespace cp2110
{

bool isValidUartConfig(const UartConfig &config)
{
    // The four small fields are unsigned, so only their upper bound needs checking: their codes
    // start at 0.
    return config.baudRate >= kMinBaud && config.baudRate <= kMaxBaud && config.dataBits <= 3 &&
           config.parity <= 4 && config.stopBits <= 1 && config.flowControl <= 1;
}

bool encodeUartConfig(const UartConfig &config, std::array<uint8_t, kUartConfigLength> *report)
{
    if (!isValidUartConfig(config))
        return false;
    *report = {kUartConfig,
               uint8_t(config.baudRate >> 24),
               uint8_t(config.baudRate >> 16),
               uint8_t(config.baudRate >> 8),
               uint8_t(config.baudRate),
               config.parity,
               config.flowControl,
               config.dataBits,
               config.stopBits};
    return true;
}

bool decodeUartConfig(const uint8_t *report, std::size_t length, UartConfig *config)
{
    if (!report || length < kUartConfigLength || report[0] != kUartConfig)
        return false;
    // Big-endian, as encodeUartConfig writes it: bytes 00 01 C2 00 give 0x0001C200, that is 115200
    // baud.
    config->baudRate = uint32_t(report[1]) << 24 | uint32_t(report[2]) << 16 |
                       uint32_t(report[3]) << 8 | uint32_t(report[4]);
    config->parity = report[5];
    config->flowControl = report[6];
    config->dataBits = report[7];
    config->stopBits = report[8];
    return true;
}

std::array<uint8_t, kUartEnableLength> encodeUartEnable(bool enable)
{
    return {kUartEnable, uint8_t(enable ? 1 : 0)};
}

bool encodePurge(bool transmit, bool receive, std::array<uint8_t, kPurgeLength> *report)
{
    // Transmit alone gives 0x01, receive alone 0x02, both 0x03.
    const uint8_t bits = uint8_t((transmit ? 0x01 : 0) | (receive ? 0x02 : 0));
    if (bits == 0)
        return false;
    *report = {kPurgeFifos, bits};
    return true;
}

bool decodeUartStatus(const uint8_t *report, std::size_t length, UartStatus *status)
{
    if (!report || length < kUartStatusLength || report[0] != kUartStatus)
        return false;
    status->transmitFifo = uint16_t(report[1] << 8 | report[2]);
    status->receiveFifo = uint16_t(report[3] << 8 | report[4]);
    status->errors = report[5];
    status->lineBreak = report[6];
    return true;
}

bool decodeVersion(const uint8_t *report, std::size_t length, Version *version)
{
    if (!report || length < kVersionLength || report[0] != kVersion)
        return false;
    version->partNumber = report[1];
    version->deviceVersion = report[2];
    return true;
}

ReportResult appendInterruptReport(const uint8_t *report, std::size_t length,
                                   std::deque<uint8_t> *rx)
{
    if (!report || length == 0 || report[0] == 0)
        return ReportResult::Empty;
    // Byte 0 is the count of UART bytes that follow it, so a full 64-byte read with a count of 63
    // carries all of them.
    const std::size_t announced = report[0];
    if (announced > kMaxReportData)
        return ReportResult::Malformed;
    // Example: a count of 10 in a read of 6 bytes appends the 5 bytes present and returns
    // Truncated.
    const std::size_t present = std::min(announced, length - 1);
    rx->insert(rx->end(), report + 1, report + 1 + present);
    return present == announced ? ReportResult::Data : ReportResult::Truncated;
}

std::size_t takeBytes(std::deque<uint8_t> *rx, uint8_t *out, std::size_t max)
{
    // Asking for more than is queued takes only what is there, and 0 when rx is empty.
    const std::size_t n = std::min(max, rx->size());
    std::copy_n(rx->begin(), n, out);
    rx->erase(rx->begin(), rx->begin() + std::ptrdiff_t(n));
    return n;
}

} // namespace cp2110
