/*
 * Implements the bridge library's calls on top of hidapi. Enumeration fills a shared snapshot of
 * the bridges found, and the string, attribute and open calls address bridges by their index in
 * that snapshot. Opening copies the snapshot entry into a Session, enables the UART and files the
 * session under a fresh handle number; each later call looks the handle up and runs under that
 * session's mutex through withSession. Reads gather interrupt reports into the session's rx queue
 * until enough bytes arrive or the timeout passes, and writes split data into reports of at most
 * 63 bytes. Configuration, status and version travel as feature reports built and read by the
 * cp2110 functions.
 */
#include "hidapibackend.h"

#include "cp2110reports.h"
#include "handles.h"

#include <hidapi.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kvbridge
{

namespace
{

using Clock = std::chrono::steady_clock;

// Reports a read may discard (empty or malformed) before it gives up.
constexpr int kMaxJunkReports = 64;
// Queued reports a receive purge throws away at most.
constexpr int kMaxDrainedReports = 256;
// Read and write timeout of a new session, in milliseconds, until realSetTimeouts changes them.
constexpr uint32_t kDefaultTimeoutMs = 1000;

// One bridge as enumeration found it.
struct DeviceInfo {
    std::string path;
    uint16_t vid = 0;
    uint16_t pid = 0;
    uint16_t release = 0;
    std::string serial;
    std::string manufacturer;
    std::string product;
};

// One open bridge. Sessions are shared pointers so that realClose can take one out of the table
// while a call already running on another thread keeps it alive; the mutex lets only one call at a
// time use the device and rx.
struct Session {
    std::mutex mutex;
    hid_device *device = nullptr; // null once closed
    DeviceInfo info;
    uint32_t readTimeoutMs = kDefaultTimeoutMs;
    uint32_t writeTimeoutMs = kDefaultTimeoutMs;
    std::deque<uint8_t> rx; // bytes received but not yet read
    // Once set, feature reports and writes fail at once without touching the device, and reads
    // stop waiting.
    bool gone = false;      // a read failed: the bridge was unplugged
};

struct State {
    std::mutex mutex; // guards the snapshot and the session table
    // What the indexes passed to realOpen, realGetString and realGetAttributes refer to; each
    // realEnumerate replaces it whole.
    std::vector<DeviceInfo> snapshot;
    uint16_t snapshotVid = 0;
    uint16_t snapshotPid = 0;
    // A handle is valid only while its number is a key here.
    std::map<uintptr_t, std::shared_ptr<Session>> sessions;
};

State &state()
{
    // The heap object is never deleted, so no destructor runs on it when the process ends.
    static State *s = new State; // lives until the process ends
    return *s;
}

bool initHidapi()
{
    // hid_init runs on the first call only and its result is kept, so a failed init is not
    // retried.
    static const bool ok = hid_init() == 0;
    return ok;
}

// hidapi's wide strings (UTF-32 on Linux) as UTF-8; invalid code points become U+FFFD.
std::string toUtf8(const wchar_t *text)
{
    std::string out;
    if (!text)
        return out;
    for (; *text; ++text) {
        // Example: U+00E9 takes the two-byte branch and becomes C3 A9; a lone surrogate such as
        // 0xD800 is replaced and comes out as EF BF BD.
        uint32_t c = uint32_t(*text);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            c = 0xFFFD;
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::vector<DeviceInfo> enumerate(uint16_t vid, uint16_t pid)
{
    std::vector<DeviceInfo> found;
    if (vid == 0 || pid == 0 || !initHidapi())
        return found; // 0 would match every HID device
    hid_device_info *list = hid_enumerate(vid, pid);
    for (const hid_device_info *d = list; d; d = d->next) {
        // The list is filtered again so only entries with a path and this exact VID and PID are
        // kept.
        if (!d->path || d->vendor_id != vid || d->product_id != pid)
            continue;
        DeviceInfo info;
        info.path = d->path;
        info.vid = d->vendor_id;
        info.pid = d->product_id;
        info.release = d->release_number;
        info.serial = toUtf8(d->serial_number);
        info.manufacturer = toUtf8(d->manufacturer_string);
        info.product = toUtf8(d->product_string);
        found.push_back(std::move(info));
    }
    // Every string was copied into the DeviceInfo before this, so nothing kept points into the
    // freed list.
    hid_free_enumeration(list);
    return found;
}

// Whether the bridge at `info.path` is still plugged in.
bool stillPresent(const DeviceInfo &info)
{
    // Enumerates afresh instead of reading the snapshot, which may predate the unplugging.
    for (const DeviceInfo &d : enumerate(info.vid, info.pid))
        if (d.path == info.path)
            return true;
    return false;
}

HidUartStatus stringOf(const DeviceInfo &info, char *text, uint32_t options)
{
    if (!text)
        return HIDUART_INVALID_PARAMETER;
    char number[8];
    const std::string *value = nullptr;
    std::size_t size = HIDUART_SERIAL_BUFFER_SIZE;
    // VID and PID are written as four upper-case hex digits (0x0ABC gives "0ABC"); the path gets
    // the path buffer size, every other string the serial buffer size.
    switch (options) {
    case HIDUART_STRING_VID:
    case HIDUART_STRING_PID:
        std::snprintf(number, sizeof number, "%04X",
                      unsigned(options == HIDUART_STRING_VID ? info.vid : info.pid));
        copyUtf8(number, std::strlen(number), text, size);
        return HIDUART_SUCCESS;
    case HIDUART_STRING_PATH:
        value = &info.path;
        size = HIDUART_PATH_BUFFER_SIZE;
        break;
    case HIDUART_STRING_SERIAL:
        value = &info.serial;
        break;
    case HIDUART_STRING_MANUFACTURER:
        value = &info.manufacturer;
        break;
    case HIDUART_STRING_PRODUCT:
        value = &info.product;
        break;
    default:
        return HIDUART_INVALID_PARAMETER;
    }
    // copyUtf8 shortens the text to fit, and the call still reports success when it did.
    copyUtf8(value->data(), value->size(), text, size);
    return HIDUART_SUCCESS;
}

std::shared_ptr<Session> lookup(HidUartDevice device)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Handle numbers are not reused, so a closed handle finds nothing here.
    const auto it = s.sessions.find(handleId(device));
    return it == s.sessions.end() ? nullptr : it->second;
}

// Runs `work` on the open session of `device` under its lock; an unknown or
// closed handle is rejected without being touched.
template <typename Work> HidUartStatus withSession(HidUartDevice device, Work work)
{
    const std::shared_ptr<Session> session = lookup(device);
    if (!session)
        return HIDUART_INVALID_HANDLE;
    // The table lock is already released by lookup, so a slow call on one bridge does not hold up
    // lookups of others.
    std::lock_guard<std::mutex> lock(session->mutex);
    // A session that realClose took out of the table while this caller held it has a null device.
    if (!session->device)
        return HIDUART_INVALID_HANDLE;
    return work(*session);
}

HidUartStatus sendFeature(Session &session, const uint8_t *report, std::size_t length)
{
    // Report IDs 0x60 to 0x6F are refused before any I/O, and so is an empty report, which has no
    // byte 0 to check.
    if (length == 0 || cp2110::isOneTimeProgrammable(report[0]))
        return HIDUART_INVALID_PARAMETER; // never programs the chip for good
    if (session.gone)
        return HIDUART_DEVICE_IO_FAILED;
    return hid_send_feature_report(session.device, report, length) < 0 ? HIDUART_DEVICE_IO_FAILED
                                                                       : HIDUART_SUCCESS;
}

template <std::size_t N>
HidUartStatus sendFeature(Session &session, const std::array<uint8_t, N> &report)
{
    return sendFeature(session, report.data(), N);
}

template <std::size_t N> HidUartStatus getFeature(Session &session, std::array<uint8_t, N> *report)
{
    if (session.gone)
        return HIDUART_DEVICE_IO_FAILED;
    // The caller puts the wanted report ID in byte 0; hidapi overwrites the buffer, so the ID is
    // kept to check the reply.
    const uint8_t id = (*report)[0];
    const int n = hid_get_feature_report(session.device, report->data(), N);
    // A short reply or one with another ID counts as an I/O failure, so the decoders only ever see
    // full reports.
    return n < int(N) || (*report)[0] != id ? HIDUART_DEVICE_IO_FAILED : HIDUART_SUCCESS;
}

} // namespace

void copyUtf8(const char *text, std::size_t length, char *buffer, std::size_t size)
{
    if (!buffer || size == 0)
        return;
    // One byte is kept for the terminating zero: 10 bytes into a size of 8 copy at most 7.
    std::size_t n = std::min(length, size - 1);
    if (n < length) {
        // Do not cut a character in two: step back over continuation bytes.
        while (n > 0 && (uint8_t(text[n]) & 0xC0) == 0x80)
            --n;
    }
    // Example of the step back: "aé" (61 C3 A9) into a size of 3 gives n = 2, text[2] is the
    // continuation byte A9, n falls to 1 and only "a" is copied.
    std::memcpy(buffer, text, n);
    buffer[n] = '\0';
}

uint32_t realEnumerate(uint16_t vid, uint16_t pid)
{
    // The slow hidapi scan runs outside the lock; the snapshot is then replaced together with the
    // VID and PID it was taken for, which realCount compares.
    std::vector<DeviceInfo> found = enumerate(vid, pid);
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.snapshot = std::move(found);
    s.snapshotVid = vid;
    s.snapshotPid = pid;
    return uint32_t(s.snapshot.size());
}

uint32_t realCount(uint16_t vid, uint16_t pid)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Any other VID and PID pair gives 0 without enumerating.
    return vid == s.snapshotVid && pid == s.snapshotPid ? uint32_t(s.snapshot.size()) : 0;
}

bool realOwns(HidUartDevice device)
{
    // True only for a handle that was opened and not yet closed.
    return lookup(device) != nullptr;
}

HidUartStatus realGetString(uint32_t index, char *text, uint32_t options)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (index >= s.snapshot.size())
        return HIDUART_DEVICE_NOT_FOUND;
    return stringOf(s.snapshot[index], text, options);
}

HidUartStatus realGetAttributes(uint32_t index, uint16_t *vid, uint16_t *pid, uint16_t *release)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The pointers are checked before the index, so null pointers give INVALID_PARAMETER even for
    // an index out of range.
    if (!vid || !pid || !release)
        return HIDUART_INVALID_PARAMETER;
    if (index >= s.snapshot.size())
        return HIDUART_DEVICE_NOT_FOUND;
    *vid = s.snapshot[index].vid;
    *pid = s.snapshot[index].pid;
    *release = s.snapshot[index].release;
    return HIDUART_SUCCESS;
}

HidUartStatus realOpen(HidUartDevice *device, uint32_t index)
{
    if (!device)
        return HIDUART_INVALID_PARAMETER;
    *device = nullptr;
    // The snapshot entry is copied, so the session keeps its path and strings after a later
    // enumeration replaces the snapshot.
    auto session = std::make_shared<Session>();
    {
        State &s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        if (index >= s.snapshot.size())
            return HIDUART_DEVICE_NOT_FOUND;
        session->info = s.snapshot[index];
    }
    if (!initHidapi())
        return HIDUART_DEVICE_NOT_FOUND;
    // Opened outside the table lock, so calls on other handles go on while this one opens.
    session->device = hid_open_path(session->info.path.c_str());
    // A bridge that is still listed but does not open lacks permission (or is busy).
    if (!session->device)
        return stillPresent(session->info) ? HIDUART_DEVICE_ACCESS_ERROR : HIDUART_DEVICE_NOT_FOUND;
    // The UART starts disabled.
    if (sendFeature(*session, cp2110::encodeUartEnable(true)) != HIDUART_SUCCESS) {
        // The session is not in the table yet, so no handle exists to close it later.
        hid_close(session->device);
        // Enumerating again tells an unplugged bridge (NOT_FOUND) from one still present that
        // refused the report (IO_FAILED).
        return stillPresent(session->info) ? HIDUART_DEVICE_IO_FAILED : HIDUART_DEVICE_NOT_FOUND;
    }
    // The caller gets a handle only after the UART is enabled; on every earlier failure *device
    // stays null.
    const uintptr_t id = newHandleId();
    {
        State &s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.sessions.emplace(id, std::move(session));
    }
    *device = toHandle(id);
    return HIDUART_SUCCESS;
}

HidUartStatus realClose(HidUartDevice device)
{
    std::shared_ptr<Session> session;
    {
        State &s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        const auto it = s.sessions.find(handleId(device));
        if (it == s.sessions.end())
            return HIDUART_INVALID_HANDLE;
        // Taken out of the table first, so new calls with this handle get INVALID_HANDLE while
        // calls already running finish.
        session = std::move(it->second);
        s.sessions.erase(it);
    }
    // Waits for a read in progress on another thread.
    std::lock_guard<std::mutex> lock(session->mutex);
    hid_close(session->device);
    // The null device marks the session closed for callers that looked it up before the erase;
    // withSession turns them away.
    session->device = nullptr;
    return HIDUART_SUCCESS;
}

HidUartStatus realIsOpened(HidUartDevice device, int *opened)
{
    if (!opened)
        return HIDUART_INVALID_PARAMETER;
    *opened = 0;
    // *opened stays 0 for an unknown or closed handle, and the status is INVALID_HANDLE.
    return withSession(device, [&](Session &) -> HidUartStatus {
        *opened = 1;
        return HIDUART_SUCCESS;
    });
}

HidUartStatus realGetOpenedString(HidUartDevice device, char *text, uint32_t options)
{
    return withSession(device, [&](Session &session) -> HidUartStatus {
        // The strings come from the info copied at open, not from the device.
        return stringOf(session.info, text, options);
    });
}

HidUartStatus realGetOpenedAttributes(HidUartDevice device, uint16_t *vid, uint16_t *pid,
                                      uint16_t *release)
{
    return withSession(device, [&](Session &session) -> HidUartStatus {
        if (!vid || !pid || !release)
            return HIDUART_INVALID_PARAMETER;
        *vid = session.info.vid;
        *pid = session.info.pid;
        *release = session.info.release;
        return HIDUART_SUCCESS;
    });
}

HidUartStatus realSetUartEnable(HidUartDevice device, int enable)
{
    return withSession(device, [&](Session &session) -> HidUartStatus {
        // Any nonzero enable means on.
        return sendFeature(session, cp2110::encodeUartEnable(enable != 0));
    });
}

HidUartStatus realGetUartEnable(HidUartDevice device, int *enable)
{
    return withSession(device, [&](Session &session) -> HidUartStatus {
        if (!enable)
            return HIDUART_INVALID_PARAMETER;
        std::array<uint8_t, cp2110::kUartEnableLength> report{cp2110::kUartEnable};
        const HidUartStatus status = getFeature(session, &report);
        // Any nonzero byte after the report ID reads as enabled.
        if (status == HIDUART_SUCCESS)
            *enable = report[1] ? 1 : 0;
        return status;
    });
}

HidUartStatus realRead(HidUartDevice device, uint8_t *buffer, uint32_t count, uint32_t *read)
{
    // Zeroed before the handle is checked, so every failing call reports 0 bytes.
    if (read)
        *read = 0;
    return withSession(device, [&](Session &session) -> HidUartStatus {
        if (!buffer || !read)
            return HIDUART_INVALID_PARAMETER;
        if (count == 0)
            return HIDUART_INVALID_REQUEST_LENGTH;
        // One deadline for the whole call, not one per report; each wait is what is left of it.
        const Clock::time_point deadline =
            Clock::now() + std::chrono::milliseconds(session.readTimeoutMs);
        uint8_t report[cp2110::kReportBufferSize];
        int junk = 0;
        // Bytes left in rx by an earlier read count toward count; the loop ends on enough bytes,
        // an unplugged bridge, 64 empty or malformed reports, or an empty read once the deadline
        // has passed.
        while (session.rx.size() < count && !session.gone && junk < kMaxJunkReports) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                    .count();
            // A deadline already past gives a wait of 0, which only polls: with readTimeoutMs = 0
            // a read takes just what is already waiting.
            const int wait = int(std::clamp<long long>(left, 0, INT_MAX));
            const int n = hid_read_timeout(session.device, report, sizeof report, wait);
            if (n < 0) {
                session.gone = true; // unplugged
                break;
            }
            if (n == 0) {
                // After a positive wait comes back empty, the next pass computes a wait of about
                // 0, polls once more and ends here.
                if (wait == 0)
                    break;
                continue; // the deadline is checked on the next pass
            }
            const cp2110::ReportResult result =
                cp2110::appendInterruptReport(report, std::size_t(n), &session.rx);
            // Truncated reports are not junk: their bytes were kept.
            if (result == cp2110::ReportResult::Empty || result == cp2110::ReportResult::Malformed)
                ++junk;
        }
        // At most count bytes leave rx; any surplus stays queued for the next read.
        const std::size_t n = cp2110::takeBytes(&session.rx, buffer, count);
        *read = uint32_t(n);
        // Part of the data comes back with READ_TIMED_OUT and *read set; IO_FAILED needs an empty
        // rx and a lost bridge. Example: 5 of 10 bytes, then unplugging, gives 5 bytes and
        // READ_TIMED_OUT, and the next read gives IO_FAILED.
        if (n == count)
            return HIDUART_SUCCESS;
        // Bytes that came before the bridge went away are delivered first.
        return n == 0 && session.gone ? HIDUART_DEVICE_IO_FAILED : HIDUART_READ_TIMED_OUT;
    });
}

HidUartStatus realWrite(HidUartDevice device, const uint8_t *buffer, uint32_t count,
                        uint32_t *written)
{
    if (written)
        *written = 0;
    return withSession(device, [&](Session &session) -> HidUartStatus {
        if (!buffer || !written)
            return HIDUART_INVALID_PARAMETER;
        if (count == 0)
            return HIDUART_INVALID_REQUEST_LENGTH;
        if (session.gone)
            return HIDUART_DEVICE_IO_FAILED;
        uint8_t report[cp2110::kReportBufferSize];
        uint32_t done = 0;
        while (done < count) {
            // Example: 150 bytes go out as reports of 63, 63 and 24 data bytes, each led by its
            // count byte.
            const std::size_t n = std::min<std::size_t>(cp2110::kMaxReportData, count - done);
            report[0] = uint8_t(n);
            std::memcpy(report + 1, buffer + done, n);
            // On failure *written holds the bytes of the reports already sent and the rest of the
            // data is not sent.
            if (hid_write(session.device, report, n + 1) < 0)
                return HIDUART_WRITE_ERROR;
            done += uint32_t(n);
            *written = done;
        }
        return HIDUART_SUCCESS;
    });
}

HidUartStatus realFlush(HidUartDevice device, int transmit, int receive)
{
    return withSession(device, [&](Session &session) -> HidUartStatus {
        std::array<uint8_t, cp2110::kPurgeLength> report;
        // Asking for neither FIFO sends nothing and succeeds.
        if (!cp2110::encodePurge(transmit != 0, receive != 0, &report))
            return HIDUART_SUCCESS;
        const HidUartStatus status = sendFeature(session, report);
        // A transmit-only purge leaves rx and the host queue alone.
        if (status != HIDUART_SUCCESS || !receive)
            return status;
        session.rx.clear();
        // Reports already queued on the host belong to the purged data too.
        uint8_t queued[cp2110::kReportBufferSize];
        // Reads without waiting until nothing is queued, at most 256 reports, so data that keeps
        // arriving cannot hold the call here.
        for (int i = 0; i < kMaxDrainedReports; ++i)
            if (hid_read_timeout(session.device, queued, sizeof queued, 0) <= 0)
                break;
        return HIDUART_SUCCESS;
    });
}

HidUartStatus realSetTimeouts(HidUartDevice device, uint32_t readMs, uint32_t writeMs)
{
    return withSession(device, [&](Session &session) -> HidUartStatus {
        // Stored without checks; the next realRead builds its deadline from readTimeoutMs.
        session.readTimeoutMs = readMs;
        session.writeTimeoutMs = writeMs;
        return HIDUART_SUCCESS;
    });
}

HidUartStatus realGetTimeouts(HidUartDevice device, uint32_t *readMs, uint32_t *writeMs)
{
    return withSession(device, [&](Session &session) -> HidUartStatus {
        if (!readMs || !writeMs)
            return HIDUART_INVALID_PARAMETER;
        *readMs = session.readTimeoutMs;
        *writeMs = session.writeTimeoutMs;
        return HIDUART_SUCCESS;
    });
}

HidUartStatus realGetUartStatus(HidUartDevice device, uint16_t *transmitFifo, uint16_t *receiveFifo,
                                uint8_t *errors, uint8_t *lineBreak)
{
    return withSession(device, [&](Session &session) -> HidUartStatus {
        if (!transmitFifo || !receiveFifo || !errors || !lineBreak)
            return HIDUART_INVALID_PARAMETER;
        // Byte 0 carries the status report ID and the rest starts at zero until getFeature fills
        // it.
        std::array<uint8_t, cp2110::kUartStatusLength> report{cp2110::kUartStatus};
        HidUartStatus status = getFeature(session, &report);
        cp2110::UartStatus decoded;
        // Decoded only after getFeature has returned a full report with the right ID.
        if (status == HIDUART_SUCCESS &&
            !cp2110::decodeUartStatus(report.data(), report.size(), &decoded))
            status = HIDUART_DEVICE_IO_FAILED;
        if (status != HIDUART_SUCCESS)
            return status;
        *transmitFifo = decoded.transmitFifo;
        *receiveFifo = decoded.receiveFifo;
        *errors = decoded.errors;
        *lineBreak = decoded.lineBreak;
        return HIDUART_SUCCESS;
    });
}

HidUartStatus realSetUartConfig(HidUartDevice device, uint32_t baudRate, uint8_t dataBits,
                                uint8_t parity, uint8_t stopBits, uint8_t flowControl)
{
    return withSession(device, [&](Session &session) -> HidUartStatus {
        // Aggregate order follows UartConfig's fields: baud rate, data bits, parity, stop bits,
        // flow control.
        const cp2110::UartConfig config{baudRate, dataBits, parity, stopBits, flowControl};
        std::array<uint8_t, cp2110::kUartConfigLength> report;
        // Values out of range are refused before any report goes out: a baud rate of 200 is below
        // kMinBaud (300).
        if (!cp2110::encodeUartConfig(config, &report))
            return HIDUART_INVALID_PARAMETER;
        return sendFeature(session, report);
    });
}

HidUartStatus realGetUartConfig(HidUartDevice device, uint32_t *baudRate, uint8_t *dataBits,
                                uint8_t *parity, uint8_t *stopBits, uint8_t *flowControl)
{
    return withSession(device, [&](Session &session) -> HidUartStatus {
        if (!baudRate || !dataBits || !parity || !stopBits || !flowControl)
            return HIDUART_INVALID_PARAMETER;
        // Only byte 0 is set, to ask for report 0x50; getFeature overwrites the whole array.
        std::array<uint8_t, cp2110::kUartConfigLength> report{cp2110::kUartConfig};
        HidUartStatus status = getFeature(session, &report);
        cp2110::UartConfig config;
        if (status == HIDUART_SUCCESS &&
            !cp2110::decodeUartConfig(report.data(), report.size(), &config))
            status = HIDUART_DEVICE_IO_FAILED;
        if (status != HIDUART_SUCCESS)
            return status;
        *baudRate = config.baudRate;
        *dataBits = config.dataBits;
        *parity = config.parity;
        *stopBits = config.stopBits;
        *flowControl = config.flowControl;
        return HIDUART_SUCCESS;
    });
}

HidUartStatus realStartBreak(HidUartDevice device, uint8_t durationMs)
{
    return withSession(device, [&](Session &session) -> HidUartStatus {
        // The duration is the report's one payload byte, so its type limits it to 0..255 ms.
        const std::array<uint8_t, cp2110::kBreakLength> report{cp2110::kStartBreak, durationMs};
        return sendFeature(session, report);
    });
}

HidUartStatus realStopBreak(HidUartDevice device)
{
    return withSession(device, [&](Session &session) -> HidUartStatus {
        // One payload byte: an empty report may not go out on Linux.
        const std::array<uint8_t, cp2110::kBreakLength> report{cp2110::kStopBreak, 0};
        return sendFeature(session, report);
    });
}

HidUartStatus realGetPartNumber(HidUartDevice device, uint8_t *partNumber, uint8_t *version)
{
    return withSession(device, [&](Session &session) -> HidUartStatus {
        if (!partNumber || !version)
            return HIDUART_INVALID_PARAMETER;
        // Byte 0 asks for the version report; the two bytes after it are the part number and the
        // device version.
        std::array<uint8_t, cp2110::kVersionLength> report{cp2110::kVersion};
        HidUartStatus status = getFeature(session, &report);
        cp2110::Version decoded;
        if (status == HIDUART_SUCCESS &&
            !cp2110::decodeVersion(report.data(), report.size(), &decoded))
            status = HIDUART_DEVICE_IO_FAILED;
        if (status != HIDUART_SUCCESS)
            return status;
        *partNumber = decoded.partNumber;
        *version = decoded.deviceVersion;
        return HIDUART_SUCCESS;
    });
}

} // namespace kvbridge
