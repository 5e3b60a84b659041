// The .btlog writer recording 1,000,000 transitions, against a bare buffered
// write of the same bytes, 9 at a time, through stdio. Target: Write / BareWrite <= 2.
#include <benchmark/benchmark.h>

#include <cstdio>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include "bench_support.h"
#include "btlog_writer.h"

namespace {

// BareWrite also uses this to find where the records begin, so it must equal the number of
// transitions that Record appends.
constexpr int Count = 1'000'000;
const QString Xml = "<root><BehaviorTree ID=\"Main\"/></root>";

void Record(BtlogWriter& writer, const QString& path)
{
  // A failed start returns without a report; in main it shows up when the recording can't be
  // opened for reading.
  if (!writer.startLogging(path, Xml, "1700000000000000")) {
    return;
  }
  // Times step by 10 from 0 to 9,999,990, statuses cycle through 0 to 3 and uids through 1 to
  // 5000, so each run gets the same input.
  for (int i = 0; i < Count; i++) {
    (void)writer.appendTransition(Microseconds(int64_t(i) * 10), BT::NodeStatus(i % 4), uint16_t(i % 5000 + 1));
  }
  (void)writer.stopLogging();
}

void Write(benchmark::State& state, const QString& path)
{
  BtlogWriter writer;
  for (auto _ : state) {
    Record(writer, path);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * QFile(path).size());
}

// The recording's own bytes: the header in one write, then 9 bytes per call.
void BareWrite(benchmark::State& state, const QByteArray& bytes, const QString& path)
{
  // Counted back from the end, so the header's length needn't be known: a file of 9,000,100 bytes
  // would give 100. This holds only if the file ends in exactly Count records of 9 bytes.
  const qsizetype records_start = bytes.size() - qsizetype(Count) * 9;
  for (auto _ : state) {
    std::FILE* file = std::fopen(qPrintable(path), "wb");
    if (!file) {
      state.SkipWithError("cannot open");
      break;
    }
    std::fwrite(bytes.constData(), 1, size_t(records_start), file);
    for (qsizetype at = records_start; at < bytes.size(); at += 9) {
      std::fwrite(bytes.constData() + at, 1, 9, file);
    }
    // Closing inside the timed loop charges the flush of stdio's buffer to the baseline, as
    // stopLogging is charged to Write.
    std::fclose(file);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}

}  // namespace

int main(int argc, char** argv)
{
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  const QString path = dir.filePath("recording.btlog");
  BtlogWriter writer;
  // This untimed recording supplies the bytes that BareWrite replays.
  Record(writer, path);
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    return 1;
  }
  const QByteArray bytes = file.readAll();
  file.close();

  benchmark::RegisterBenchmark("Write/1000000", Write, path)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BareWrite/1000000", BareWrite, bytes, dir.filePath("bare.btlog"))
      ->Unit(benchmark::kMillisecond);
  return RunBenchmarks(argc, argv, [](const TimesReporter& reporter) {
    // Both names must match the registered ones.
    reporter.printRatio("Write / BareWrite", "Write/1000000", "BareWrite/1000000", "target <= 2");
  });
}
