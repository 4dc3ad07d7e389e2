// An emulated CP2110 behind hidapi's C interface, for tests: built as
// libhidapi-hidraw.so.0 and loaded in place of the system library, so the
// bridge library's real-bridge code runs unchanged. It behaves as the chip's
// documented protocol says: the UART is off after opening and sends nothing
// until report 0x41 enables it; the stream flows only once report 0x50 sets
// 9600 8N1 without flow control, in interrupt reports [N][N bytes] of at most
// 63 bytes, at 960 bytes a second; malformed feature reports and the
// one-time-programmable ones are rejected.

#include "hidemu.h"

#include <hidapi.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Exports the kvemu_ controls with C names so that tests can look them up with dlsym in the loaded
// library.
#define KV_EMU_API extern "C" __attribute__((visibility("default")))

// The handle hidapi hands out holds only an index into Emulator::devices, so it never points into
// the vector that kvemu_add may grow.
struct hid_device_ {
    std::size_t device;
};

namespace
{

using Clock = std::chrono::steady_clock;

// This is the rate of a 9600-baud 8N1 line at ten bits a byte: after 0.5 s of flow, 480 bytes have
// arrived.
constexpr double kBytesPerSecond = 960.0;
// The largest data count one interrupt report carries after its length byte, and the largest write
// hid_write accepts.
constexpr std::size_t kMaxData = 63;
// The stream flows only under this configuration. The bytes are laid out as in report 0x50 after
// its ID: four big-endian baud bytes (0x2580 is 9600), then parity, flow control, data bits and
// stop bits, where a data-bits code of 3 means eight bits.
constexpr std::array<uint8_t, 8> kMeterConfig{0x00, 0x00, 0x25, 0x80, 0x00, 0x00, 0x03, 0x00};
// After power-on: 115200 8N1, not what the meter needs.
constexpr std::array<uint8_t, 8> kPowerOnConfig{0x00, 0x01, 0xC2, 0x00, 0x00, 0x00, 0x03, 0x00};

// One emulated bridge. The fields up to open are set by kvemu_add and kvemu_unplug; the rest is
// chip state that hid_open_path resets.
struct Device {
    std::string path;
    uint16_t vid = 0x10C4;
    uint16_t pid = 0xEA80;
    std::wstring serial;
    std::vector<uint8_t> stream;
    // After this many bytes have been read the device counts as unplugged; -1 means it never is.
    long long unplugAfter = -1;
    // Makes hid_open_path fail with EACCES.
    bool refuse = false;
    // Makes some reads return malformed reports; see hid_read_timeout.
    bool bad = false;
    // When false, the device is left out of enumeration and every call that checks it fails.
    bool present = true;
    // Set while a handle is open, so a second open fails with EBUSY.
    bool open = false;

    bool uartOn = false;
    std::array<uint8_t, 8> config = kPowerOnConfig;
    bool flowing = false;
    // Start of the current flowing period; it is read only while flowing is true.
    Clock::time_point flowingSince;
    double arrivedBefore = 0; // bytes that arrived before the last stop of the flow
    // Never decreases. A purge may move it past arrived(), which available() then treats as zero.
    std::size_t consumed = 0; // bytes read or purged
    // Counts reads that had data; only the bad option uses it, to pick which reads go wrong.
    unsigned reads = 0;

    // Bytes the line has delivered: the total frozen at the last stop plus the time flowed since,
    // capped at the stream's size. For example, 100 frozen bytes plus 0.25 s of flow gives 340.
    std::size_t arrived() const
    {
        double total = arrivedBefore;
        if (flowing)
            total += std::chrono::duration<double>(Clock::now() - flowingSince).count() *
                     kBytesPerSecond;
        return std::min(stream.size(), std::size_t(total));
    }
    // Bytes that have arrived but are neither read nor purged; the min keeps the subtraction from
    // wrapping when a purge has put consumed ahead.
    std::size_t available() const { return arrived() - std::min(consumed, arrived()); }
    // Must run after any change to uartOn or config. It starts or freezes the clock, so time spent
    // with the UART off or misconfigured adds no bytes.
    void updateFlow()
    {
        const bool flow = uartOn && config == kMeterConfig;
        if (flow == flowing)
            return;
        if (flow) {
            flowingSince = Clock::now();
        } else {
            // The count is frozen while flowing is still true, because arrived() adds elapsed time
            // only then.
            arrivedBefore = double(arrived());
        }
        flowing = flow;
    }
};

// All emulator state sits behind one mutex. Every hidapi and kvemu_ entry point takes it, and
// hid_read_timeout drops it while sleeping.
struct Emulator {
    std::mutex mutex;
    std::vector<Device> devices;
    std::string log;
    std::wstring error;
};

// Created once and never destroyed, so calls made while the process exits still find it.
Emulator &emu()
{
    static Emulator *e = new Emulator;
    return *e;
}

void logLine(Emulator &e, const std::string &line)
{
    e.log += line;
    e.log += '\n';
}

// Produces lowercase, space-separated hex, the form that log lines and tests compare against;
// {0x41, 0x01} gives "41 01".
std::string hex(const unsigned char *data, std::size_t length)
{
    std::string text;
    char byte[4];
    for (std::size_t i = 0; i < length; ++i) {
        // A space, two digits and the terminator fit in byte[4].
        std::snprintf(byte, sizeof byte, i ? " %02x" : "%02x", data[i]);
        text += byte;
    }
    return text;
}

// Picks the sequence length from the lead byte's range and yields one wchar_t per character; C3 A9
// gives (0x03 << 6) | 0x29 = 0xE9. A sequence cut off at the end of text uses only the bytes that
// are there.
std::wstring fromUtf8(const std::string &text)
{
    std::wstring out;
    for (std::size_t i = 0; i < text.size();) {
        const uint8_t c = uint8_t(text[i]);
        uint32_t code = c;
        std::size_t extra = 0;
        if (c >= 0xF0) {
            code = c & 0x07;
            extra = 3;
        } else if (c >= 0xE0) {
            code = c & 0x0F;
            extra = 2;
        } else if (c >= 0xC0) {
            code = c & 0x1F;
            extra = 1;
        }
        for (std::size_t k = 1; k <= extra && i + k < text.size(); ++k)
            code = code << 6 | (uint8_t(text[i + k]) & 0x3F);
        out += wchar_t(code);
        i += extra + 1;
    }
    return out;
}

// Returns null for a null handle or for an index past the current list, as after kvemu_reset has
// cleared it.
Device *deviceOf(Emulator &e, hid_device *dev)
{
    return dev && dev->device < e.devices.size() ? &e.devices[dev->device] : nullptr;
}

// Allocated with malloc because hid_free_enumeration releases these strings with free.
wchar_t *copyWide(const std::wstring &text)
{
    auto *copy = static_cast<wchar_t *>(std::malloc((text.size() + 1) * sizeof(wchar_t)));
    std::wmemcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// Accepts only the feature reports the emulator handles, checking each one's exact length and
// field ranges. A false result makes hid_send_feature_report log the report as rejected and fail.
bool validFeature(const unsigned char *data, std::size_t length)
{
    switch (data[0]) {
    case 0x41:
        return length == 2 && data[1] <= 1;
    case 0x43:
        return length == 2 && data[1] >= 1 && data[1] <= 3;
    case 0x50: {
        if (length != 9)
            return false;
        // Big-endian: 00 00 25 80 gives 9600.
        const uint32_t baud =
            uint32_t(data[1]) << 24 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 8 | data[4];
        // Parity up to 4, flow control 0 or 1, data-bits code up to 3 and stop-bits code 0 or 1,
        // in the field order noted at kMeterConfig.
        return baud >= 300 && baud <= 1000000 && data[5] <= 4 && data[6] <= 1 && data[7] <= 3 &&
               data[8] <= 1;
    }
    case 0x51:
        return length == 2;
    case 0x52:
        return length == 2 && data[1] == 0;
    default:
        return false; // reset, one-time-programmable and unknown reports
    }
}

// One interrupt report into `data`; `n` UART bytes from the stream.
int deliver(Device &d, unsigned char *data, std::size_t n)
{
    // Callers bound n by available(), the 63-byte limit and their buffer; consumed advances only
    // by what was copied.
    data[0] = uint8_t(n);
    std::memcpy(data + 1, d.stream.data() + d.consumed, n);
    d.consumed += n;
    return int(n + 1);
}

} // namespace

// Handles still held keep their indexes, which deviceOf then rejects unless new devices fill them.
// The last error text is kept.
KV_EMU_API void kvemu_reset(void)
{
    Emulator &e = emu();
    std::lock_guard<std::mutex> lock(e.mutex);
    e.devices.clear();
    e.log.clear();
}

// The returned number is the device's index; kvemu_unplug takes it, and handles to this device
// carry it.
KV_EMU_API int kvemu_add(const char *options, const unsigned char *stream, size_t length)
{
    Emulator &e = emu();
    std::lock_guard<std::mutex> lock(e.mutex);
    Device d;
    char path[32];
    // Default paths count up from /dev/hidraw20 by device number, so the second device gets
    // /dev/hidraw21 unless path= sets one.
    std::snprintf(path, sizeof path, "/dev/hidraw%zu", 20 + e.devices.size());
    d.path = path;
    // Default serials count from EMU1.
    d.serial = fromUtf8("EMU" + std::to_string(e.devices.size() + 1));
    if (stream)
        d.stream.assign(stream, stream + length);
    // Each comma-separated field is key or key=value, and a key without = gets an empty value, so
    // "serial=" gives an empty serial. Null or empty options leave every default.
    std::string rest = options ? options : "";
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string field = rest.substr(0, comma);
        rest = comma == std::string::npos ? std::string() : rest.substr(comma + 1);
        const std::size_t eq = field.find('=');
        const std::string key = field.substr(0, eq);
        const std::string value = eq == std::string::npos ? std::string() : field.substr(eq + 1);
        if (key == "serial")
            d.serial = fromUtf8(value);
        else if (key == "path")
            d.path = value;
        else if (key == "vid")
            d.vid = uint16_t(std::strtoul(value.c_str(), nullptr, 16));
        else if (key == "pid")
            d.pid = uint16_t(std::strtoul(value.c_str(), nullptr, 16));
        else if (key == "unplug")
            d.unplugAfter = std::atoll(value.c_str());
        else if (key == "refuse")
            d.refuse = true;
        else if (key == "bad")
            d.bad = true;
        else
            std::abort(); // a mistake in the test
    }
    e.devices.push_back(std::move(d));
    return int(e.devices.size() - 1);
}

KV_EMU_API void kvemu_unplug(int number)
{
    Emulator &e = emu();
    std::lock_guard<std::mutex> lock(e.mutex);
    if (number >= 0 && std::size_t(number) < e.devices.size())
        e.devices[std::size_t(number)].present = false;
}

// Returns the full log length even when buffer is null or too small, so a caller can ask with
// (nullptr, 0) and then pass that length plus one.
KV_EMU_API size_t kvemu_log(char *buffer, size_t size)
{
    Emulator &e = emu();
    std::lock_guard<std::mutex> lock(e.mutex);
    if (buffer && size > 0) {
        // Keeps the last byte for the terminator; size 5 copies four characters.
        const std::size_t n = std::min(size - 1, e.log.size());
        std::memcpy(buffer, e.log.data(), n);
        buffer[n] = '\0';
    }
    return e.log.size();
}

extern "C" {

int hid_init(void)
{
    return 0;
}

int hid_exit(void)
{
    return 0;
}

// A zero vendor_id or product_id matches any. Devices come out in the order they were added,
// skipping unplugged ones.
hid_device_info *hid_enumerate(unsigned short vendor_id, unsigned short product_id)
{
    Emulator &e = emu();
    std::lock_guard<std::mutex> lock(e.mutex);
    hid_device_info *first = nullptr;
    // Points at the next link to fill, so each node is appended without walking to the tail.
    hid_device_info **link = &first;
    for (const Device &d : e.devices) {
        if (!d.present || (vendor_id && vendor_id != d.vid) || (product_id && product_id != d.pid))
            continue;
        // calloc leaves next and every field not set below null.
        auto *info = static_cast<hid_device_info *>(std::calloc(1, sizeof(hid_device_info)));
        info->path = strdup(d.path.c_str());
        info->vendor_id = d.vid;
        info->product_id = d.pid;
        info->serial_number = copyWide(d.serial);
        info->release_number = 0x0100;
        info->manufacturer_string = copyWide(L"Emulated maker");
        info->product_string = copyWide(L"Emulated CP2110 bridge");
        info->usage_page = 0xFF00;
        info->usage = 1;
        info->interface_number = 0;
        info->bus_type = HID_API_BUS_USB;
        *link = info;
        link = &info->next;
    }
    return first;
}

// Frees exactly what hid_enumerate allocated for each node.
void hid_free_enumeration(hid_device_info *devs)
{
    while (devs) {
        hid_device_info *next = devs->next;
        std::free(devs->path);
        std::free(devs->serial_number);
        std::free(devs->manufacturer_string);
        std::free(devs->product_string);
        std::free(devs);
        devs = next;
    }
}

// Matches by path among present devices. Each open resets the chip as after power-on: UART off,
// the 115200 configuration, and the stream back at its first byte, so a reopened device replays
// it.
hid_device *hid_open_path(const char *path)
{
    Emulator &e = emu();
    std::lock_guard<std::mutex> lock(e.mutex);
    for (std::size_t i = 0; i < e.devices.size(); ++i) {
        Device &d = e.devices[i];
        if (!d.present || d.path != path)
            continue;
        // Refused and busy opens are logged, unknown paths are not; errno and the error text tell
        // the cases apart.
        if (d.refuse || d.open) {
            e.error = d.refuse ? L"Permission denied" : L"Device or resource busy";
            errno = d.refuse ? EACCES : EBUSY;
            logLine(e, std::string("refused ") + path);
            return nullptr;
        }
        d.open = true;
        d.uartOn = false;
        d.config = kPowerOnConfig;
        d.flowing = false;
        d.arrivedBefore = 0;
        d.consumed = 0;
        d.reads = 0;
        logLine(e, std::string("open ") + path);
        // The caller owns the handle until hid_close deletes it.
        return new hid_device_{i};
    }
    e.error = L"No such device";
    errno = ENOENT;
    return nullptr;
}

hid_device *hid_open(unsigned short, unsigned short, const wchar_t *)
{
    return nullptr; // the bridge library opens by path only
}

// Stopping the flow freezes the bytes arrived so far. The handle is deleted even when its index no
// longer names a device.
void hid_close(hid_device *dev)
{
    Emulator &e = emu();
    std::lock_guard<std::mutex> lock(e.mutex);
    if (Device *d = deviceOf(e, dev)) {
        d->open = false;
        d->uartOn = false;
        d->updateFlow();
        logLine(e, "close " + d->path);
    }
    delete dev;
}

// The report is logged before its fate is known, with " rejected" appended when it is malformed,
// one-time-programmable, unknown or sent to an unplugged device; a rejected report changes no
// state.
int hid_send_feature_report(hid_device *dev, const unsigned char *data, size_t length)
{
    Emulator &e = emu();
    std::lock_guard<std::mutex> lock(e.mutex);
    Device *d = deviceOf(e, dev);
    if (!d || !data || length == 0)
        return -1;
    const bool valid = d->present && validFeature(data, length);
    logLine(e, "set " + hex(data, length) + (valid ? "" : " rejected"));
    if (!valid)
        return -1;
    // Only 0x41, 0x50 and a purge with bit 0x02 change state; 0x51, 0x52 and a purge of 0x01 alone
    // are accepted and have no effect.
    if (data[0] == 0x41) {
        d->uartOn = data[1] == 1;
    } else if (data[0] == 0x50) {
        std::copy(data + 1, data + 9, d->config.begin());
    } else if (data[0] == 0x43 && (data[1] & 0x02)) {
        // A receive purge discards what has arrived; bytes still to come are untouched. With 150
        // arrived and 40 read, consumed becomes 150.
        d->consumed = std::max(d->consumed, d->arrived());
    }
    // Runs for every accepted report, so the flow starts once both the UART is enabled and the
    // meter configuration is set, in either order.
    d->updateFlow();
    return int(length);
}

// Logs only the report ID, since data holds just the ID on entry. Only 0x41, 0x42, 0x46 and 0x50
// are answered.
int hid_get_feature_report(hid_device *dev, unsigned char *data, size_t length)
{
    Emulator &e = emu();
    std::lock_guard<std::mutex> lock(e.mutex);
    Device *d = deviceOf(e, dev);
    if (!d || !data || length == 0)
        return -1;
    logLine(e, "get " + hex(data, 1));
    if (!d->present)
        return -1;
    switch (data[0]) {
    case 0x41:
        if (length < 2)
            return -1;
        data[1] = d->uartOn ? 1 : 0;
        return 2;
    case 0x42: {
        if (length < 7)
            return -1;
        // Bytes waiting to be read, capped to the 16-bit field.
        const std::size_t rx = std::min<std::size_t>(d->available(), 0xFFFF);
        // The receive count is big-endian in bytes 3 and 4. The transmit count, error byte and
        // line-break byte stay zero, since writes are not queued.
        const unsigned char status[7] = {0x42, 0, 0, uint8_t(rx >> 8), uint8_t(rx), 0, 0};
        std::memcpy(data, status, sizeof status);
        return 7;
    }
    case 0x46:
        if (length < 3)
            return -1;
        // Part number 0x0A and version 1.
        data[1] = 0x0A;
        data[2] = 0x01;
        return 3;
    case 0x50:
        if (length < 9)
            return -1;
        std::copy(d->config.begin(), d->config.end(), data + 1);
        return 9;
    default:
        return -1;
    }
}

// Always fails; data comes only through interrupt reports.
int hid_get_input_report(hid_device *, unsigned char *, size_t)
{
    return -1;
}

// Accepts only [N][N bytes] with N from 1 to 63 and length exactly N + 1. Accepted writes are
// logged and go nowhere.
int hid_write(hid_device *dev, const unsigned char *data, size_t length)
{
    Emulator &e = emu();
    std::lock_guard<std::mutex> lock(e.mutex);
    Device *d = deviceOf(e, dev);
    if (!d || !data || length < 2 || !d->present || data[0] == 0 || data[0] > kMaxData ||
        std::size_t(data[0]) + 1 != length)
        return -1;
    logLine(e, "write " + hex(data, length));
    return int(length);
}

int hid_read_timeout(hid_device *dev, unsigned char *data, size_t length, int milliseconds)
{
    Emulator &e = emu();
    // The deadline is taken before locking; a negative timeout never expires.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    std::unique_lock<std::mutex> lock(e.mutex);
    // The handle is looked up on every pass, because the lock is released between passes and
    // kvemu_reset may clear the list.
    for (;;) {
        Device *d = deviceOf(e, dev);
        if (!d || !data)
            return -1;
        // Reaching the unplug count marks the device gone, so the read after the last allowed byte
        // fails.
        if (d->unplugAfter >= 0 && d->consumed >= std::size_t(d->unplugAfter))
            d->present = false;
        if (!d->present) {
            e.error = L"No such device";
            return -1;
        }
        // Limited by what has arrived, by 63 data bytes, and by the caller's buffer less the
        // length byte; a 0- or 1-byte buffer gets none.
        std::size_t n = std::min({d->available(), kMaxData, length ? length - 1 : 0});
        // Never past the unplug count: unplug=300 delivers bytes 0 to 299 only.
        if (d->unplugAfter >= 0)
            n = std::min(n, std::size_t(d->unplugAfter) - d->consumed);
        if (n > 0) {
            // With bad, every third read that has data and a 64-byte buffer goes wrong, cycling by
            // reads / 3. Read 3 gets a length byte of 0x40, read 6 announces more than it holds,
            // read 9 gets all zeros, and the cycle repeats.
            if (d->bad && length >= 64 && ++d->reads % 3 == 0) {
                // The first two kinds consume nothing, so the data they displaced comes in a later
                // read.
                switch ((d->reads / 3) % 3) {
                case 0: // a length byte of 0
                    std::memset(data, 0, 64);
                    return 64;
                case 1: // a length byte above 63, with junk behind it
                    data[0] = 0x40;
                    std::memset(data + 1, 0xA5, 63);
                    return 64;
                default: // announces more than the transfer holds
                    // Delivers n / 2 bytes but announces n: for n = 63, it returns 32 bytes with a
                    // length byte of 63. consumed moves by only 31, so nothing is lost. Below 2
                    // bytes the read falls through to an ordinary report.
                    if (n >= 2) {
                        const int got = deliver(*d, data, n / 2);
                        data[0] = uint8_t(n);
                        return got;
                    }
                }
            }
            return deliver(*d, data, n);
        }
        // Zero returns at once, a positive timeout returns once the deadline passes, and a
        // negative one never does.
        if (milliseconds == 0 || (milliseconds > 0 && Clock::now() >= deadline))
            return 0;
        // The lock is released during the 2 ms sleep so that other threads can send reports,
        // unplug or reset while a read waits.
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        lock.lock();
    }
}

// Waits until data arrives, the device is gone, or the handle is invalid.
int hid_read(hid_device *dev, unsigned char *data, size_t length)
{
    return hid_read_timeout(dev, data, length, -1);
}

int hid_set_nonblocking(hid_device *, int)
{
    return 0;
}

// Returns the same text for every handle. wcsncpy returns its destination, whose last element is
// then set to the terminator in case the text was cut.
int hid_get_manufacturer_string(hid_device *, wchar_t *string, size_t maxlen)
{
    if (string && maxlen)
        std::wcsncpy(string, L"Emulated maker", maxlen - 1)[maxlen - 1] = L'\0';
    return 0;
}

int hid_get_product_string(hid_device *, wchar_t *string, size_t maxlen)
{
    if (string && maxlen)
        std::wcsncpy(string, L"Emulated CP2110 bridge", maxlen - 1)[maxlen - 1] = L'\0';
    return 0;
}

// Fails for an unknown handle; maxlen 3 gives "EM" from the default EMU1.
int hid_get_serial_number_string(hid_device *dev, wchar_t *string, size_t maxlen)
{
    Emulator &e = emu();
    std::lock_guard<std::mutex> lock(e.mutex);
    Device *d = deviceOf(e, dev);
    if (!d || !string || !maxlen)
        return -1;
    std::wcsncpy(string, d->serial.c_str(), maxlen - 1)[maxlen - 1] = L'\0';
    return 0;
}

int hid_get_indexed_string(hid_device *, int, wchar_t *, size_t)
{
    return -1;
}

// One error text is shared by all devices: whichever was set last. It is copied into a
// thread-local string so the pointer stays valid after the lock is released, until this thread
// calls again.
const wchar_t *hid_error(hid_device *)
{
    Emulator &e = emu();
    std::lock_guard<std::mutex> lock(e.mutex);
    static thread_local std::wstring copy;
    copy = e.error;
    return copy.c_str();
}

const struct hid_api_version *hid_version(void)
{
    static const hid_api_version version{0, 13, 1};
    return &version;
}

const char *hid_version_str(void)
{
    return "0.13.1";
}

} // extern "C"
