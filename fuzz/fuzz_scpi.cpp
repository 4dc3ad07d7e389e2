// libFuzzer target: the SCPI command parser and the instrument's answers. Every line of the
// input runs as a client's line against a meter with readings; a query that waits gets a
// reading or its time-out, as the input's bytes decide. Nothing may crash; every answer is
// one line within its bound; the error queue stays within its size and answers in form.

#include "dmmdata.h"
#include "scpimeter.h"
#include "scpiparser.h"
#include "scpisession.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

namespace
{

void addReading(ScpiMeter &meter, uint8_t seed)
{
    DMMData data;
    const bool ohms = seed & 1;
    data.setCode(ohms ? 0x1B : 0x01);
    data.setFunction(ohms ? QStringLiteral("RES") : QStringLiteral("DC"));
    data.setUnit(ohms ? QStringLiteral("k\u03A9") : QStringLiteral("mV"));
    data.setRange(ohms ? 20 : 200);
    data.setStatus(quint16(seed & 0x40 ? 0x40 : 0));
    data.setValueText(QString::number(seed) + QStringLiteral(".25"));
    meter.add(data);
}

void checkAnswer(const QByteArray &answer)
{
    if (answer.isEmpty())
        return;
    if (!answer.endsWith('\n') || answer.indexOf('\n') != answer.size() - 1 ||
        answer.size() > ScpiSession::kMaxAnswerBytes)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static ScpiMeter meter(QStringLiteral("KVFUZZ"), QStringLiteral("1.0"), 64);
    ScpiSession session(meter);
    const QByteArray input =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    for (const QByteArray &line : input.split('\n')) {
        for (const Scpi::Command &command : Scpi::parseLine(line)) {
            if (command.error == Scpi::NoError &&
                (command.mnemonics.isEmpty() || command.mnemonics.contains(QByteArray())))
                std::abort();
        }
        bool done = session.execute(line);
        int turns = 0;
        while (!done) {
            // A waiting query gets a reading, or its time-out, as the line's length says.
            const uint8_t seed = uint8_t(line.size() + turns++);
            if (seed % 3 == 0) {
                done = session.timeOut();
            } else {
                addReading(meter, seed);
                done = session.resume();
            }
        }
        checkAnswer(session.takeAnswer());
        if (session.errorCount() > ScpiSession::kErrorQueueSize)
            std::abort();
    }
    if (!session.execute("SYST:ERR?"))
        std::abort();
    const QByteArray error = session.takeAnswer();
    checkAnswer(error);
    if (!error.startsWith('0') && !error.startsWith('-'))
        std::abort();
    return 0;
}
