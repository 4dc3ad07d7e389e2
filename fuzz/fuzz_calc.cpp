// Definitions of calculated values as a user may type them, compiled and evaluated over a few
// readings: nothing may crash, hang or give inf or nan.
#include "calcengine.h"

#include <QStringList>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096)
        return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    CalcEngine engine;
    engine.addMeter(QStringLiteral("KVA"));
    engine.addMeter(QStringLiteral("KVB"));
    engine.addCalc(QStringLiteral("P [W] = KVA * KVB"));
    CalcError error;
    // Each line one definition, as several --calc options would give them.
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (!engine.addCalc(line, &error) && error.message.isEmpty())
            std::abort(); // a refusal always says why
    }
    const double values[] = {1, 0, -2.5, 1e308, -1e-308, std::nan("")};
    qint64 t = 0;
    for (double v : values) {
        for (int meter = 0; meter < 2; ++meter) {
            t += 7;
            const auto results = engine.addReading(
                meter, t, std::isnan(v) ? std::nullopt : std::optional<double>(v));
            for (const auto &r : results) {
                if (r.value && !std::isfinite(*r.value))
                    std::abort();
            }
        }
    }
    return 0;
}
